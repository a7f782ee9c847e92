import QtQuick
import Kestrune.Shared

// The theme's background gradient; a theme change fades the old gradient out over 200 ms.
Item {
    id: root

    property var previous: KestruneTheme.kestruneColors.backgroundGradient

    KestruneGradientBox {
        anchors.fill: parent
        gradient: KestruneTheme.kestruneColors.backgroundGradient
    }
    // Exists only while it fades: even at opacity 0 a window-sized painted box is painted,
    // which made up much of the first frame.
    Loader {
        id: fading
        anchors.fill: parent
        active: fade.running
        opacity: 0
        sourceComponent: KestruneGradientBox {
            gradient: root.previous
        }
    }
    NumberAnimation {
        id: fade
        target: fading
        property: "opacity"
        from: 1
        to: 0
        duration: 200
    }
    Connections {
        target: KestruneTheme
        function onCurrentChanged() {
            fade.restart()
            Qt.callLater(() => root.previous = KestruneTheme.kestruneColors.backgroundGradient)
        }
    }
}
