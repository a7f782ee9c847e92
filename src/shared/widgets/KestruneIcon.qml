import QtQuick
import Kestrune.Shared

// A Material icon, drawn from the icon font by its ligature name (e.g. "search").
Text {
    id: root

    property string name
    property real size: 24

    width: size
    height: size
    text: name
    textFormat: Text.PlainText
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: KestruneTheme.colorScheme.onSurfaceVariant
}
