import QtQuick
import Kestrune.Shared

// A 1 px outline-variant divider; horizontal unless `vertical`. Inset it with margins.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? 1 : 0
    implicitHeight: vertical ? 0 : 1
    color: KestruneTheme.colorScheme.outlineVariant
}
