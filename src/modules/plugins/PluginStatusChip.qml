import QtQuick
import Kestrune.Shared

// A plugin's status: its label in small type and its colour, on a pill filled with the colour
// at 12 % and bordered with it at 35 %.
Rectangle {
    id: chip

    property string label
    property color statusColor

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
        color: chip.statusColor
    }
}
