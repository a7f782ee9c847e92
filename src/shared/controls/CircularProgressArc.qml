import QtQuick
import QtQuick.Shapes

// The arc of `KestruneCircularProgress`, in a file of its own: the shapes module it needs is
// loaded when a ring is first shown, not with every control that may show one.
Shape {
    id: arc

    required property Item ring

    anchors.fill: parent
    // Software and GL renderers both draw a small arc well without multisampling.
    asynchronous: false

    ShapePath {
        strokeColor: arc.ring.indeterminate ? "transparent" : arc.ring.trackColor
        strokeWidth: arc.ring.strokeWidth
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: arc.ring.width / 2
            centerY: arc.ring.height / 2
            radiusX: (arc.ring.width - arc.ring.strokeWidth) / 2
            radiusY: radiusX
            startAngle: arc.ring.start + arc.ring.sweep + (arc.ring.indeterminate ? 0 : 8)
            sweepAngle: arc.ring.indeterminate ? 0 : Math.max(0, 360 - arc.ring.sweep - 16)
        }
    }
    ShapePath {
        strokeColor: arc.ring.color
        strokeWidth: arc.ring.strokeWidth
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: arc.ring.width / 2
            centerY: arc.ring.height / 2
            radiusX: (arc.ring.width - arc.ring.strokeWidth) / 2
            radiusY: radiusX
            startAngle: arc.ring.start
            sweepAngle: Math.max(0.1, arc.ring.sweep)
        }
    }
}
