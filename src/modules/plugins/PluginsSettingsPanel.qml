import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Providers
import Kestrune.Plugins

// The settings page's Plugins tab: the notification, capability and custom provider plugins
// found on disk, enabled or disabled here (the daemon restarts), each with its settings
// dialog; the custom plugin directories and a short development guide under "Developers ·
// advanced". Pull down to discover again.
Item {
    id: panel

    readonly property PluginsPanelController controller: PluginsPanelController {}
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    property bool developersOpen: false

    objectName: "pluginsSettingsPanel"

    // Opens a listed plugin's settings dialog over the window.
    function showPluginSettingsDialog(pluginId) {
        const info = controller.settingsOf(pluginId)
        if (!info.pluginId)
            return null
        const dialog = dialogComponent.createObject(panel, {info: info})
        dialog.closed.connect(() => dialog.destroy())
        dialog.open()
        return dialog
    }

    Component {
        id: dialogComponent
        PluginSettingsDialog {}
    }

    Flickable {
        id: list
        objectName: "pluginsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * panel.gutter
        boundsBehavior: Flickable.DragOverBounds
        clip: true

        property bool refreshing: false
        onDragEnded: {
            if (contentY < -64 && !refreshing) {
                refreshing = true
                panel.controller.refreshList()
            }
        }
        Connections {
            target: panel.controller
            function onRefreshed() { list.refreshing = false }
        }

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            policy: T.ScrollBar.AsNeeded
            implicitWidth: 6
            contentItem: Rectangle {
                radius: 3
                color: KestruneTheme.colorScheme.outline
                opacity: scrollBar.active ? 0.8 : 0
            }
        }

        KestruneCircularProgress {
            objectName: "pluginsRefreshing"
            x: (list.width - width) / 2
            y: -40
            size: 24
            visible: list.refreshing || list.contentY < -24
            running: visible
        }

        ColumnLayout {
            id: column
            x: panel.gutter
            y: panel.gutter
            width: list.width - 2 * panel.gutter
            spacing: 8

            KestruneCard {
                Layout.fillWidth: true
                title: "Plugins"
                Text {
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: "Notification plugins and custom extensions. Enable or disable them below; disabled plugins are not loaded by kestruned. Smart home and infra integrations are managed under Settings → Providers. Custom plugin directories and development docs are under Developers · advanced."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }

            KestruneCard {
                objectName: "pluginsLoading"
                Layout.fillWidth: true
                visible: panel.controller.discoveryState === "loading"
                Item {
                    implicitHeight: 72
                    KestruneCircularProgress {
                        anchors.centerIn: parent
                        running: parent.visible
                    }
                }
            }

            CopyableErrorMessage {
                objectName: "pluginsError"
                Layout.fillWidth: true
                visible: panel.controller.discoveryState === "error"
                message: panel.controller.discoveryError
                minLines: 2
                maxLines: 8
            }

            KestruneCard {
                objectName: "installedPluginsCard"
                Layout.fillWidth: true
                visible: panel.controller.discoveryState === "data"
                title: "Notifications & extensions"
                ColumnLayout {
                    spacing: 8
                    Text {
                        objectName: "pluginsSummary"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: panel.controller.summaryText
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                    KestruneFilterSelector {
                        objectName: "pluginsFilter"
                        Layout.fillWidth: true
                        visible: panel.controller.pluginCount > 0
                        availableWidth: width
                        tooltip: "Filters"
                        icon: "filter_list"
                        options: [{ value: 0, label: "All" }, { value: 1, label: "Enabled" },
                                  { value: 2, label: "Disabled" }]
                        selected: panel.controller.filterIndex
                        onOptionSelected: (value) => panel.controller.filterIndex = value
                    }
                    Repeater {
                        model: panel.controller.plugins
                        delegate: PluginTile {
                            Layout.fillWidth: true
                            leftMargin: 0
                            rightMargin: 0
                            busy: panel.controller.busy
                            onSettingsRequested: panel.showPluginSettingsDialog(pluginId)
                            onEnabledToggled: (enabled) =>
                                panel.controller.setPluginEnabledClicked(pluginId, enabled)
                        }
                    }
                    Text {
                        objectName: "pluginsFilterEmpty"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        visible: panel.controller.pluginCount > 0
                                 && panel.controller.shownCount === 0
                        horizontalAlignment: Text.AlignHCenter
                        text: panel.controller.filterEmptyText
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }

            T.AbstractButton {
                id: developersLink
                objectName: "developersLink"
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 4
                implicitWidth: linkText.implicitWidth + 16
                implicitHeight: 40
                onClicked: panel.developersOpen = !panel.developersOpen
                Keys.onReturnPressed: KestruneKeys.press(developersLink)
                Keys.onEnterPressed: KestruneKeys.press(developersLink)
                KestruneFocusRing {
                    control: developersLink
                    controlRadius: 4
                }
                contentItem: Text {
                    id: linkText
                    textFormat: Text.PlainText
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                    text: panel.developersOpen ? "Hide developers · advanced"
                                               : "Developers · advanced"
                    font.family: KestruneTheme.textTheme.labelLarge.family
                    font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
                    font.weight: KestruneTheme.textTheme.labelLarge.weight
                    font.underline: true
                    color: KestruneTheme.colorScheme.primary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }

            Item {
                id: developers
                objectName: "developersSection"
                Layout.fillWidth: true
                implicitHeight: panel.developersOpen ? developersColumn.implicitHeight : 0
                clip: true
                visible: implicitHeight > 0
                Behavior on implicitHeight {
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }

                ColumnLayout {
                    id: developersColumn
                    width: parent.width
                    spacing: 8

                    CopyableErrorMessage {
                        objectName: "directoriesError"
                        Layout.fillWidth: true
                        visible: panel.controller.directoriesState === "error"
                        message: panel.controller.directoriesError
                    }
                    PluginDirectoriesCard {
                        Layout.fillWidth: true
                        visible: panel.controller.directoriesState === "data"
                        controller: panel.controller
                    }
                    PluginGuideCard {
                        Layout.fillWidth: true
                        controller: panel.controller
                    }
                }
            }
        }
    }
}
