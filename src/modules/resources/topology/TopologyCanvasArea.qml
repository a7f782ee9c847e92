import QtQuick
import Kestrune.Shared
import Kestrune.Topology

// The canvas: the drawing painted through the controller's transform, the pointer handling
// (drag pans with inertia, the wheel zooms about the pointer, a trackpad pans, a pinch zooms,
// hover highlights, a tap selects), and the hover card or magnifier lens over it. From the
// keyboard it is one tab stop: the arrows pan, + and − zoom, Home fits the drawing.
Item {
    id: area

    required property TopologyGraphViewController controller
    property bool fullscreenCopy: false
    /// Canvas pixels an arrow key moves the drawing.
    readonly property real keyPanStep: 64

    objectName: "topologyCanvasArea"
    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Topology"

    Keys.onPressed: (event) => {
        const step = area.keyPanStep
        switch (event.key) {
        // The view moves with the arrow, so the drawing moves against it.
        case Qt.Key_Left: area.controller.panBy(step, 0); break
        case Qt.Key_Right: area.controller.panBy(-step, 0); break
        case Qt.Key_Up: area.controller.panBy(0, step); break
        case Qt.Key_Down: area.controller.panBy(0, -step); break
        case Qt.Key_Plus:
        case Qt.Key_Equal: area.controller.zoomIn(); break
        case Qt.Key_Minus:
        case Qt.Key_Underscore: area.controller.zoomOut(); break
        case Qt.Key_Home: area.controller.zoomToFit(); break
        default: return
        }
        event.accepted = true
    }

    function reportSize() {
        if (width > 0 && height > 0)
            controller.setCanvasSize(width, height, fullscreenCopy)
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    onVisibleChanged: if (visible) reportSize()
    Component.onCompleted: reportSize()

    TopologyCanvas {
        id: canvas
        objectName: "topologyCanvas"
        anchors.fill: parent
        controller: area.controller
        background: KestruneTheme.colorScheme.surfaceContainerLow
    }

    // A layout under way (the force-directed one of a large graph takes seconds): the drawing
    // shown stays until it is done.
    KestruneLinearProgress {
        objectName: "topologyLayoutProgress"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        visible: area.controller.layoutProgress >= 0
        indeterminate: area.controller.layoutProgress <= 0
        value: Math.max(0, area.controller.layoutProgress)
    }

    MouseArea {
        id: pointer
        objectName: "topologyPointer"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: area.controller.magnify ? Qt.CrossCursor : Qt.ArrowCursor

        property point pressAt
        property bool dragged: false

        onPressed: (mouse) => {
            pressAt = Qt.point(mouse.x, mouse.y)
            dragged = false
            area.controller.dragStarted(mouse.x, mouse.y, Date.now())
        }
        onPositionChanged: (mouse) => {
            if (pressed) {
                if (!dragged && Math.abs(mouse.x - pressAt.x) + Math.abs(mouse.y - pressAt.y) < 4)
                    return
                dragged = true
                area.controller.dragMoved(mouse.x, mouse.y, Date.now())
            } else {
                area.controller.pointerMoved(mouse.x, mouse.y)
            }
        }
        onReleased: (mouse) => {
            if (!dragged)
                area.controller.tapped(mouse.x, mouse.y)
            else
                area.controller.dragEnded(Date.now())
        }
        // Entering sends no position change: the first point inside would hover nothing.
        onEntered: if (!pressed) area.controller.pointerMoved(mouseX, mouseY)
        onExited: area.controller.pointerLeft()
        onWheel: (wheel) => {
            area.controller.wheel(wheel.angleDelta, wheel.pixelDelta, wheel.x, wheel.y)
        }
    }

    PinchHandler {
        target: null
        property real lastScale: 1
        // Steps of the gesture's scale, whether it counts from this gesture or accumulates.
        onActiveChanged: lastScale = scale
        onScaleChanged: {
            if (!active || lastScale <= 0)
                return
            area.controller.pinchBy(scale / lastScale, centroid.position.x, centroid.position.y)
            lastScale = scale
        }
    }

    // Inside the edge: the area clips.
    KestruneFocusRing {
        control: area
        inset: true
        shown: area.activeFocus
        z: 2
    }

    TopologyHoverTooltip {
        objectName: "topologyHoverCard"
        visible: area.controller.hoverVisible
        controller: area.controller
    }

    TopologyMagnifierTooltip {
        objectName: "topologyLens"
        visible: area.controller.lensVisible
        controller: area.controller
    }
}
