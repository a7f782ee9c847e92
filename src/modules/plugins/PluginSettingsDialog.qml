import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Providers

// One plugin's client-side settings, over 90 % of the window: its header, then one section
// chosen by the panel's controller (a text, the Tuya or container-engine setup in compact form,
// or the settings form that writes the plugin's own entry of kestruned.yaml).
T.Popup {
    id: dialog

    // PluginsPanelController.settingsOf(pluginId).
    property var info: ({})

    objectName: "pluginSettingsDialog"
    parent: T.Overlay.overlay
    x: parent ? Math.round(parent.width * 0.05) : 0
    y: parent ? Math.round(parent.height * 0.05) : 0
    width: parent ? Math.round(parent.width * 0.9) : 0
    height: parent ? Math.round(parent.height * 0.9) : 0
    padding: 24
    topPadding: 16
    modal: true
    focus: true
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus { popup: dialog }
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 28
        color: KestruneTheme.colorScheme.surfaceContainerHigh
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    contentItem: ColumnLayout {
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "dialogTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Plugin settings"
                font: KestruneTheme.textTheme.headlineSmall
                color: KestruneTheme.colorScheme.onSurface
            }
            KestruneIconButton {
                objectName: "closeDialog"
                iconName: "close"
                tooltip: "Close"
                onClicked: dialog.close()
            }
        }

        PluginListHeader {
            Layout.fillWidth: true
            iconName: dialog.info.iconName || ""
            name: dialog.info.name || ""
            subtitle: dialog.info.subtitle || ""
            metadataLine: dialog.info.metadataLine || ""
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: section.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            T.ScrollBar.vertical: T.ScrollBar {
                id: bar
                policy: T.ScrollBar.AsNeeded
                implicitWidth: 6
                contentItem: Rectangle {
                    radius: 3
                    color: KestruneTheme.colorScheme.outline
                    opacity: bar.active ? 0.8 : 0
                }
            }

            KestruneCard {
                id: section
                objectName: "pluginSettingsSection"
                width: body.width
                title: dialog.info.sectionTitle || ""
                Loader {
                    objectName: "sectionBody"
                    sourceComponent: {
                        switch (dialog.info.body) {
                        case "tuya": return tuyaBody
                        case "docker": return dockerBody
                        case "form": return formBody
                        default: return textBody
                        }
                    }
                }
            }
        }
    }

    Component {
        id: textBody
        Text {
            objectName: "sectionText"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: dialog.info.text || ""
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurface
        }
    }
    Component { id: tuyaBody; TuyaConnectSetup { compact: true } }
    Component { id: dockerBody; DockerConnectSetup { compact: true } }
    Component {
        id: formBody
        YamlPluginConnectSetup {
            Component.onCompleted: controller.openDiscoveredPlugin(dialog.info.pluginId,
                                                                   dialog.info.name,
                                                                   dialog.info.providerType)
        }
    }
}
