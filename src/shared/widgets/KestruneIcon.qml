import QtQuick
import Kestrune.Shared

// A Material icon, drawn from an icon font by its ligature name (e.g. "search"): the filled
// Material Icons, or the outlined Material Symbols with `outlined: true`.
Text {
    id: root

    property string name
    property real size: 24
    property bool outlined: false

    width: size
    height: size
    text: name
    textFormat: Text.PlainText
    font.family: outlined ? KestruneTheme.outlinedIconFamily : KestruneTheme.filledIconFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: KestruneTheme.colorScheme.onSurfaceVariant
    Accessible.ignored: true
}
