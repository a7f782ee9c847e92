import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The settings page: a header line above eight tabs. Only the shown tab exists: each tab is a
// Loader that is active while its tab is shown, so panels that load on creation load when
// they appear. During the kiosk preview everything is shown read-only.
Item {
    id: page

    property var router
    property var arguments: ({})
    readonly property SettingsPageController controller: SettingsPageController {
        tab: page.arguments && page.arguments.tab ? page.arguments.tab : "general"
    }
    property int currentTab: controller.initialTab

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    readonly property var tabTitles: ["General", "Sharing", "Providers", "Plugins", "Events",
                                      "Audit", "AI", "Advanced"]

    objectName: "settingsPage"

    KioskReadOnlyScope {
        objectName: "settingsReadOnlyScope"
        anchors.fill: parent
        readOnly: page.controller.kioskReadOnly
        banner: "Kiosk mode — configuration is visible but cannot be changed."
        bannerIcon: "visibility_off"
        bannerMargin: page.gutter

        Item {
            anchors.fill: parent

            ColumnLayout {
                id: header
                x: page.gutter
                y: page.gutter
                width: parent.width - 2 * page.gutter
                spacing: 0

                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Configure Kestrune runtime, integrations, and connected providers."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }

                Flickable {
                    id: tabStrip
                    objectName: "settingsTabBar"
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    implicitHeight: 48
                    contentWidth: tabRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Row {
                        id: tabRow
                        Repeater {
                            model: page.tabTitles
                            delegate: KestruneTabButton {
                                required property int index
                                required property string modelData
                                objectName: "settingsTab_" + modelData
                                text: modelData
                                selected: page.currentTab === index
                                onClicked: page.currentTab = index
                            }
                        }
                    }
                }
                KestruneDivider {
                    Layout.fillWidth: true
                    // Until the stored settings are read (Save and Apply wait for them).
                    KestruneLinearProgress {
                        objectName: "settingsLoading"
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !page.controller.configLoaded
                        Accessible.name: "Loading settings"
                    }
                }
            }

            Item {
                id: views
                objectName: "settingsTabViews"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                Loader {
                    objectName: "tabView_general"
                    anchors.fill: parent
                    active: page.currentTab === 0
                    sourceComponent: SettingsGeneralTab { controller: page.controller }
                }
                Loader {
                    objectName: "tabView_sharing"
                    anchors.fill: parent
                    active: page.currentTab === 1
                    sourceComponent: SharesSettingsPanel {}
                }
                HostedTab {
                    objectName: "tabView_providers"
                    // The panel brings no gutter of its own, unlike the settings' own tabs.
                    anchors.fill: parent
                    anchors.leftMargin: page.gutter
                    anchors.rightMargin: page.gutter
                    anchors.bottomMargin: page.gutter
                    active: page.currentTab === 2
                    panelUrl: "qrc:/qt/qml/Kestrune/Providers/ProvidersPage.qml"
                    panelProperties: ({embedded: true})
                }
                HostedTab {
                    objectName: "tabView_plugins"
                    anchors.fill: parent
                    active: page.currentTab === 3
                    panelUrl: "qrc:/qt/qml/Kestrune/Plugins/PluginsSettingsPanel.qml"
                }
                HostedTab {
                    objectName: "tabView_events"
                    anchors.fill: parent
                    active: page.currentTab === 4
                    panelUrl: "qrc:/qt/qml/Kestrune/Events/EventsSettingsPanel.qml"
                }
                Loader {
                    objectName: "tabView_audit"
                    anchors.fill: parent
                    active: page.currentTab === 5
                    sourceComponent: AuditSettingsPanel {}
                }
                HostedTab {
                    objectName: "tabView_ai"
                    anchors.fill: parent
                    active: page.currentTab === 6
                    panelUrl: "qrc:/qt/qml/Kestrune/Assistant/AiSettingsPanel.qml"
                }
                Loader {
                    objectName: "tabView_advanced"
                    anchors.fill: parent
                    active: page.currentTab === 7
                    sourceComponent: SettingsAdvancedTab { controller: page.controller }
                }
            }
        }
    }
}
