import QtQuick
import Kestrune.Shared

// A plugin's status: its label in small type and its colour, on a pill filled with the colour
// at 12 % and bordered with it at 35 %. The label keeps the hue, as dark or light as the pill
// over `base` (what the chip lies on) needs for 4.5:1.
Rectangle {
    id: chip

    property string label
    property color statusColor
    property color base: KestruneTheme.current.cardColor
    readonly property color labelColor: KestruneTokens.readableOn(
        statusColor, KestruneTokens.tintOver(statusColor, 0.12, base))

    objectName: "pluginStatusChip"
    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(statusColor.r, statusColor.g, statusColor.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(statusColor.r, statusColor.g, statusColor.b, 0.35)

    Text {
        id: text
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: chip.label
        font: KestruneTheme.textTheme.labelSmall
        color: chip.labelColor
    }
}
