import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The thin scroll bar of the resources lists: shown while scrolling only.
T.ScrollBar {
    id: bar
    policy: T.ScrollBar.AsNeeded
    implicitWidth: 6
    contentItem: Rectangle {
        radius: 3
        color: KestruneTheme.colorScheme.outline
        opacity: bar.active ? 0.8 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
