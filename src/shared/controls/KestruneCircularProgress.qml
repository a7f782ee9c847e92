import QtQuick
import Kestrune.Shared

// The Material 3 circular progress indicator. Indeterminate by default (a turning arc that
// grows and shrinks); set `value` (0..1) and `indeterminate: false` for a determinate ring.
// 48 px with a 4 px stroke by default; the busy ring inside buttons is `size: 18`.
Item {
    id: root

    property real size: 48
    property real strokeWidth: size <= 24 ? 2 : 4
    property bool indeterminate: true
    property real value: 0
    property color color: KestruneTheme.colorScheme.primary
    // Shown behind the arc of a determinate ring only.
    property color trackColor: KestruneTheme.colorScheme.secondaryContainer
    // Stops the animation without hiding the item.
    property bool running: visible

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar

    property real sweep: indeterminate ? 20 : 360 * Math.max(0, Math.min(1, value))
    property real start: -90

    // Made anew whenever the ring enters a window (a popup's content leaves its window on
    // every closing): the software renderer of shapes keeps a pointer to the node it drew
    // into, and crashes when a later node lands at the same address. Made only while shown,
    // by file name and over the next frames: a ring hidden before then (a wait that ended
    // before the first frame) loads no shapes module. A ring made shown waits for the next
    // turn of the event loop: the page that makes it may end its wait in the same turn.
    Loader {
        id: arcLoader
        objectName: "progressArc"
        anchors.fill: parent
        active: Window.window !== null && root.visible
        asynchronous: true
        function load() {
            if (active && !item)
                setSource("CircularProgressArc.qml", {ring: root})
        }
        onActiveChanged: load()
        Component.onCompleted: Qt.callLater(arcLoader.load)
    }

    // One cycle: the arc grows to 270 degrees while its head runs ahead, then shrinks while
    // its tail catches up; the whole ring turns meanwhile.
    SequentialAnimation {
        running: root.indeterminate && root.running
        loops: Animation.Infinite
        ParallelAnimation {
            NumberAnimation { target: root; property: "sweep"; from: 20; to: 270; duration: 667; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "start"; from: -90; to: 0; duration: 667; easing.type: Easing.Linear }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "sweep"; from: 270; to: 20; duration: 667; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "start"; from: 0; to: 340; duration: 667; easing.type: Easing.InOutCubic }
        }
    }
}
