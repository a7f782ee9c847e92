import QtQuick
import Kestrune.Shared

// A Material icon, drawn from an icon font by its ligature name (e.g. "search"): the filled
// Material Icons, or the outlined Material Symbols with `outlined: true`. A name the asked-for
// font lacks comes from the other font, or shows the fallback glyph (KestruneIcons).
Text {
    id: root

    property string name
    property real size: 24
    property bool outlined: false

    width: size
    height: size
    text: KestruneIcons.text(name, outlined)
    textFormat: Text.PlainText
    font.family: KestruneIcons.family(name, outlined)
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: KestruneTheme.colorScheme.onSurfaceVariant
    Accessible.ignored: true
}
