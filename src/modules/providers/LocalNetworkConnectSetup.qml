import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Providers

// The local network scan's setup view: what a scan does and starting it, or, while a scan
// runs, its progress. It fills the space it is given and has no title of its own. With
// `canContinueInBackground` the scanning view offers "Continue in background", after which
// `continuedInBackground` tells the host to leave.
Item {
    id: setup

    property bool canContinueInBackground: false
    signal continuedInBackground
    readonly property LocalNetworkConnectSetupController controller:
        LocalNetworkConnectSetupController {
            onContinuedInBackground: setup.continuedInBackground()
        }

    objectName: "localNetworkConnectSetup"
    implicitHeight: setup.controller.showScanning ? 480 : config.contentHeight

    // After the first frame: a scan sent to the background shows again. The controller's own
    // method: Qt drops the call once the controller has gone.
    Component.onCompleted: Qt.callLater(setup.controller.resumeIfInBackground)

    Flickable {
        id: config
        objectName: "localNetworkConfiguration"
        anchors.fill: parent
        visible: !setup.controller.showScanning
        clip: true
        contentWidth: width
        contentHeight: configColumn.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: configColumn
            width: config.width
            spacing: 12

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Scan the local LAN for hosts, gateways, routers, switches, and services. "
                      + "Leave subnets blank to auto-detect from active network interfaces."
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            CopyableErrorMessage {
                objectName: "localNetworkError"
                Layout.fillWidth: true
                visible: setup.controller.error.length > 0
                message: setup.controller.error
                minLines: 2
                maxLines: 8
            }
            KestruneTextField {
                objectName: "subnetsField"
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                label: "Subnets (optional)"
                supportingText: "Example: 192.168.1.0/24, 10.0.0.0/24"
                enabled: setup.controller.inputsEnabled
                text: setup.controller.subnets
                onTextEdited: setup.controller.subnets = text
            }
            Repeater {
                model: [
                    { key: "pingSweep", title: "Ping sweep",
                      subtitle: "Probe hosts that are not already in the ARP table." },
                    { key: "mdnsDiscovery", title: "mDNS discovery",
                      subtitle: "Find advertised services such as printers, HomeKit, and HTTP endpoints." },
                    { key: "portScan", title: "Port scan",
                      subtitle: "Probe common ports to classify routers, switches, and services." },
                    { key: "applicationDiscovery", title: "Application discovery",
                      subtitle: "Identify common apps on the LAN such as Home Assistant, Plex, Grafana, and Portainer." },
                    { key: "continuousScanning", title: "Continuous scanning",
                      subtitle: "Rescan periodically while connected. When off, only a single scan runs. Scans with no hosts, services, or apps stop after 120 seconds." }
                ]
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: modelData.title
                            font: KestruneTheme.textTheme.bodyLarge
                            color: KestruneTheme.colorScheme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: modelData.subtitle
                            wrapMode: Text.Wrap
                            font: KestruneTheme.textTheme.bodyMedium
                            color: KestruneTheme.colorScheme.onSurfaceVariant
                        }
                    }
                    KestruneSwitch {
                        objectName: "switch_" + modelData.key
                        checked: setup.controller[modelData.key]
                        enabled: setup.controller.inputsEnabled
                        onToggled: setup.controller[modelData.key] = checked
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 12
                KestruneButton {
                    objectName: "stopScanning"
                    visible: setup.controller.connected
                    variant: "outlined"
                    text: "Stop scanning"
                    iconName: "stop"
                    enabled: !setup.controller.busy
                    onClicked: setup.controller.stopClicked()
                }
                KestruneChip {
                    objectName: "monitoringChip"
                    visible: setup.controller.connected
                    text: setup.controller.monitoringText
                    iconName: "check_circle"
                    iconColor: KestruneTheme.colorScheme.primary
                }
                KestruneButton {
                    id: startButton
                    objectName: "startScanning"
                    visible: !setup.controller.connected
                    text: setup.controller.busy ? "Starting scan\u2026" : "Start scanning"
                    iconName: "radar"
                    enabled: setup.controller.startEnabled
                    contentItem: RowLayout {
                        spacing: 8
                        KestruneCircularProgress {
                            visible: setup.controller.busy
                            size: 18
                            running: visible
                            color: KestruneTheme.colorScheme.onPrimary
                        }
                        KestruneIcon {
                            visible: !setup.controller.busy
                            name: "radar"
                            size: 18
                            color: startButton.contentColor
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: startButton.text
                            font: KestruneTheme.textTheme.labelLarge
                            color: startButton.contentColor
                        }
                    }
                    onClicked: setup.controller.startClicked()
                }
            }
        }
    }

    // The running scan.
    Item {
        id: scanning
        objectName: "localNetworkScanning"
        anchors.fill: parent
        visible: setup.controller.showScanning
        readonly property var layout: setup.controller.scanLayout(width, height)

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 2 * scanning.layout.sideMargin
            spacing: 0

            RadarScanLoader {
                Layout.alignment: Qt.AlignHCenter
                size: scanning.layout.radarSide
                blipCount: setup.controller.devicesFound
            }
            Item { implicitHeight: scanning.layout.gap }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Scanning network"
                font: KestruneTheme.textTheme.titleLarge
                color: KestruneTheme.colorScheme.onSurface
            }
            Item { implicitHeight: 8 }
            Text {
                objectName: "scanMessage"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: setup.controller.progressMessage
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            Item { implicitHeight: scanning.layout.gap }
            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                spacing: scanning.layout.statSpacing
                Repeater {
                    model: [
                        { count: setup.controller.devicesFound, one: "resource found", many: "resources found" },
                        { count: setup.controller.otherFindings, one: "service found", many: "services found" },
                        { count: setup.controller.applicationsFound, one: "application found", many: "applications found" }
                    ]
                    ColumnLayout {
                        required property var modelData
                        width: scanning.layout.statWidth
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.count
                            font.family: KestruneTheme.textTheme.headlineMedium.family
                            font.pixelSize: KestruneTheme.textTheme.headlineMedium.pixelSize
                            font.weight: Font.DemiBold
                            color: KestruneTheme.colorScheme.primary
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: setup.controller.statLabel(modelData.count, modelData.one, modelData.many)
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: KestruneTheme.textTheme.bodySmall
                            color: KestruneTheme.colorScheme.onSurfaceVariant
                        }
                    }
                }
            }
            Item { implicitHeight: scanning.layout.buttonGap }
            Flow {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                KestruneButton {
                    objectName: "continueInBackground"
                    visible: setup.canContinueInBackground
                    variant: "tonal"
                    text: "Continue in background"
                    iconName: "layers"
                    enabled: !setup.controller.cancelling
                    onClicked: setup.controller.continueInBackground()
                }
                KestruneButton {
                    objectName: "cancelScan"
                    variant: "outlined"
                    text: setup.controller.cancelling ? "Cancelling\u2026" : "Cancel scan"
                    iconName: setup.controller.cancelling ? "" : "close"
                    enabled: !setup.controller.cancelling
                    onClicked: setup.controller.cancelClicked()
                }
            }
        }
    }
}
