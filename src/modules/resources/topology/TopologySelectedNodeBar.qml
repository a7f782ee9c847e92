import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Topology

// Details of the selected node: icon, name and type, its first connections, its nested
// services, "Open" (resources only) and "Close".
Rectangle {
    id: bar

    required property TopologyGraphViewController controller
    readonly property var scheme: KestruneTheme.colorScheme

    objectName: "topologySelectedBar"
    radius: 12
    color: scheme.surfaceContainerHighest
    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        x: 12
        y: 8
        width: bar.width - 24
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            KestruneIcon {
                name: bar.controller.selectedIcon
                outlined: true
                size: 20
                color: bar.scheme.onSurfaceVariant
            }
            Item { implicitWidth: 10 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "selectedLabel"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: bar.controller.selectedLabel
                    elide: Text.ElideRight
                    font: KestruneTheme.textTheme.titleSmall
                    color: bar.scheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: bar.controller.selectedSubtitle
                    elide: Text.ElideRight
                    font: KestruneTheme.textTheme.bodySmall
                    color: bar.scheme.onSurfaceVariant
                }
            }
            KestruneButton {
                objectName: "selectedOpen"
                visible: bar.controller.canOpenSelected
                variant: "text"
                text: "Open"
                onClicked: bar.controller.openSelected()
            }
            KestruneIconButton {
                objectName: "selectedClose"
                iconName: "close"
                tooltip: "Close"
                onClicked: bar.controller.closeSelection()
            }
        }
        Item { implicitHeight: 6; visible: connections.text.length > 0 }
        Text {
            id: connections
            objectName: "selectedConnections"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: text.length > 0
            text: bar.controller.selectedConnections
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodySmall
            color: bar.scheme.onSurfaceVariant
        }
        Item { implicitHeight: 8; visible: bar.controller.selectedServiceCount > 0 }
        Text {
            textFormat: Text.PlainText
            visible: bar.controller.selectedServiceCount > 0
            text: "Services (" + bar.controller.selectedServiceCount + ")"
            font: KestruneTheme.textTheme.labelMedium
            color: bar.scheme.onSurface
        }
        Item { implicitHeight: 4; visible: bar.controller.selectedServiceCount > 0 }
        Repeater {
            model: bar.controller.selectedServices
            RowLayout {
                required property var modelData
                spacing: 6
                KestruneIcon {
                    // The bundled icon font has no "miscellaneous_services" glyph.
                    name: "settings"
                    outlined: true
                    size: 14
                    color: modelData.unhealthy ? bar.scheme.error : bar.scheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    text: modelData.text
                    font: KestruneTheme.textTheme.bodySmall
                    color: modelData.unhealthy ? bar.scheme.error : bar.scheme.onSurfaceVariant
                }
            }
        }
        Text {
            objectName: "selectedMore"
            textFormat: Text.PlainText
            visible: text.length > 0
            text: bar.controller.selectedMoreServices
            font: KestruneTheme.textTheme.bodySmall
            color: bar.scheme.onSurfaceVariant
        }
    }
}
