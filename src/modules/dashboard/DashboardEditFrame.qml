import QtQuick
import Kestrune.Shared
import Kestrune.Dashboard

// The edit chrome over a tile (the tile sits 8 pixels inside it): dashed outline, a remove
// button on the top-right corner, and a drag that starts as soon as the pointer moves. Only
// the 8-pixel ring around the tile is the drag handle: the tile's rows and buttons stay
// clickable while the user customises.
Item {
    id: frame

    property int index
    signal removeRequested
    signal dragStarted
    /// `y` in scene coordinates.
    signal dragMoved(real y)
    signal dropped

    MouseArea {
        id: dragArea
        objectName: "dragArea"
        anchors.fill: parent
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        preventStealing: true
        containmentMask: QtObject {
            function contains(point: point) : bool {
                const ring = 8
                return point.x >= 0 && point.y >= 0 && point.x < dragArea.width
                        && point.y < dragArea.height
                        && (point.x < ring || point.y < ring || point.x >= dragArea.width - ring
                            || point.y >= dragArea.height - ring)
            }
        }
        property real startY
        property bool dragging: false
        onPressed: (mouse) => { startY = mouse.y; dragging = false }
        onPositionChanged: (mouse) => {
            if (!dragging && Math.abs(mouse.y - startY) > 2) {
                dragging = true
                frame.dragStarted()
            }
            if (dragging)
                frame.dragMoved(mapToItem(null, mouse.x, mouse.y).y)
        }
        onReleased: if (dragging) { dragging = false; frame.dropped() }
        onCanceled: if (dragging) { dragging = false; frame.dropped() }
    }
    DashedOutline {
        anchors.fill: parent
        color: KestruneTheme.colorScheme.outline
        radius: 12
    }
    Rectangle {
        anchors.top: parent.top
        anchors.right: parent.right
        width: 40
        height: 40
        radius: 20
        color: KestruneTheme.colorScheme.surface
        KestruneIconButton {
            objectName: "removeWidget"
            anchors.centerIn: parent
            minimumSize: 40
            iconName: "remove_circle_outline"
            iconColor: KestruneTheme.colorScheme.error
            tooltip: "Remove widget"
            onClicked: frame.removeRequested()
        }
    }
}
