import QtQuick
import Kestrune.Shared

// The Material 3 linear progress indicator: 4 px high, primary on a secondary-container
// track. Indeterminate by default; set `value` (0..1) and `indeterminate: false` otherwise.
Item {
    id: root

    property bool indeterminate: true
    property real value: 0
    property color color: KestruneTheme.colorScheme.primary
    property color trackColor: KestruneTheme.colorScheme.secondaryContainer
    property bool running: visible

    implicitWidth: 240
    implicitHeight: 4
    clip: true
    Accessible.role: Accessible.ProgressBar

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.trackColor
    }
    Rectangle {
        id: bar
        height: parent.height
        radius: height / 2
        color: root.color
        x: root.indeterminate ? root.width * head : 0
        width: root.indeterminate ? root.width * length
                                  : root.width * Math.max(0, Math.min(1, root.value))
        property real head: 0
        property real length: 0.3
        Behavior on width { enabled: !root.indeterminate; NumberAnimation { duration: 150 } }
    }
    SequentialAnimation {
        running: root.indeterminate && root.running
        loops: Animation.Infinite
        ParallelAnimation {
            NumberAnimation { target: bar; property: "head"; from: -0.4; to: 1.0; duration: 1200; easing.type: Easing.InOutQuad }
            NumberAnimation { target: bar; property: "length"; from: 0.2; to: 0.5; duration: 1200 }
        }
    }
}
