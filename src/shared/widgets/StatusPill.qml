import QtQuick
import Kestrune.Shared

// A status as a coloured dot and label on a pill tinted with the same colour. The tint is
// opaque over the card colour and the label a tone of the same hue that keeps 4.5:1 on it.
Item {
    id: root

    property string label
    property color color: KestruneTheme.colorScheme.outline

    readonly property color fill: KestruneTokens.tintOver(root.color, root.color.a * 0.14,
                                                          KestruneTheme.current.cardColor)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        // Fully round ends.
        radius: height / 2
        color: root.fill
        border.width: 1
        border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.4)
    }

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: root.color
        }
        Text {
            objectName: "label"
            textFormat: Text.PlainText
            text: root.label
            font.family: KestruneTheme.textTheme.labelSmall.family
            font.pixelSize: KestruneTheme.textTheme.labelSmall.pixelSize
            font.letterSpacing: KestruneTheme.textTheme.labelSmall.letterSpacing
            font.weight: 600
            color: KestruneTokens.readableOn(root.color, root.fill)
        }
    }
}
