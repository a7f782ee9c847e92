import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// A divider between groups of menu items: 1 px outline-variant with 8 px above and below.
T.MenuSeparator {
    implicitWidth: 112
    implicitHeight: 17
    topPadding: 8
    bottomPadding: 8
    contentItem: Rectangle {
        implicitHeight: 1
        color: KestruneTheme.colorScheme.outlineVariant
    }
}
