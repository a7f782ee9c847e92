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
    KestruneGradientBox {
        id: fading
        anchors.fill: parent
        gradient: root.previous
        opacity: 0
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
