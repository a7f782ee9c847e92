import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Topology

// A dark card above the hovered node: its name, type and services (or "Unhealthy"). It never
// catches the pointer and sits where the controller placed it at the last rebuild.
Item {
    id: card

    required property TopologyGraphViewController controller
    readonly property var scheme: KestruneTheme.colorScheme

    x: controller.hoverAnchor.x
    y: controller.hoverAnchor.y - height - 8
    width: Math.min(240, column.implicitWidth + 24)
    height: column.implicitHeight + 16
    enabled: false

    ElevationShadow {
        anchors.fill: parent
        elevation: 4
        radius: 8
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: card.scheme.inverseSurface
    }

    ColumnLayout {
        id: column
        x: 12
        y: 8
        width: card.width - 24
        spacing: 0

        Text {
            objectName: "hoverLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.controller.hoverLabel
            elide: Text.ElideRight
            font.family: KestruneTheme.textTheme.labelLarge.family
            font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
            font.weight: 600
            color: card.scheme.onInverseSurface
        }
        Item { implicitHeight: 2 }
        Text {
            objectName: "hoverType"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: card.controller.hoverType
            elide: Text.ElideRight
            font: KestruneTheme.textTheme.bodySmall
            color: card.scheme.onInverseSurface
            opacity: 0.78
        }
        Item { implicitHeight: 6; visible: card.controller.hoverServiceCount > 0 }
        Text {
            objectName: "hoverServicesTitle"
            textFormat: Text.PlainText
            visible: card.controller.hoverServiceCount > 0
            text: "Services: " + card.controller.hoverServiceCount
            font.family: KestruneTheme.textTheme.labelSmall.family
            font.pixelSize: KestruneTheme.textTheme.labelSmall.pixelSize
            font.weight: 600
            color: card.scheme.onInverseSurface
        }
        Item { implicitHeight: 4; visible: card.controller.hoverServiceCount > 0 }
        Repeater {
            model: card.controller.hoverServices
            Text {
                textFormat: Text.PlainText
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                elide: Text.ElideRight
                maximumLineCount: 1
                font: KestruneTheme.textTheme.bodySmall
                color: card.scheme.onInverseSurface
                opacity: 0.9
            }
        }
        Text {
            objectName: "hoverMore"
            textFormat: Text.PlainText
            visible: text.length > 0
            text: card.controller.hoverMoreServices
            font: KestruneTheme.textTheme.bodySmall
            color: card.scheme.onInverseSurface
            opacity: 0.72
        }
        Item { implicitHeight: 4; visible: card.controller.hoverUnhealthy }
        Text {
            objectName: "hoverUnhealthy"
            textFormat: Text.PlainText
            visible: card.controller.hoverUnhealthy
            text: "Unhealthy"
            font: KestruneTheme.textTheme.bodySmall
            color: card.scheme.errorContainer
        }
    }
}
