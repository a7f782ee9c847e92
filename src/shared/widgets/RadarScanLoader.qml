import QtQuick
import Kestrune.Shared

// The animation of a running network scan: a radar sweep turning once every 2.4 s, with one
// blip for each device found so far (at most 12).
Item {
    id: root

    property real size: 160
    property int blipCount: 0
    property real progress: 0

    implicitWidth: size
    implicitHeight: size

    NumberAnimation on progress {
        from: 0
        to: 1
        duration: 2400
        loops: Animation.Infinite
        running: true
    }

    RadarPainter {
        objectName: "radarPainter"
        anchors.fill: parent
        sweepAngle: root.progress * 2 * Math.PI
        color: KestruneTheme.colorScheme.primary
        blipCount: root.blipCount
    }
}
