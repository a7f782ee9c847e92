import QtQuick
import Kestrune.Shared
import Kestrune.Dashboard

// The edit chrome over a tile (the tile sits 8 pixels inside it): dashed outline, a remove
// button on the top-right corner, and a drag that starts as soon as the pointer moves.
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
