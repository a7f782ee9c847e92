import QtQuick
import Kestrune.Shared
import Kestrune.Topology

// The magnifier lens: a 156 round window showing the drawing under the pointer at 2.75 times
// the canvas zoom, painted by the same plan through the lens transform, with a crosshair. It
// never catches the pointer.
Item {
    id: lens

    required property TopologyGraphViewController controller
    readonly property var scheme: KestruneTheme.colorScheme

    x: controller.lensPosition.x
    y: controller.lensPosition.y
    width: 156
    height: 156
    enabled: false

    ElevationShadow {
        anchors.fill: parent
        elevation: 6
        radius: 78
    }
    Rectangle {
        anchors.fill: parent
        radius: 78
        color: lens.scheme.surfaceContainerLow
    }
    TopologyCanvas {
        objectName: "topologyLensCanvas"
        x: 2
        y: 2
        width: 152
        height: 152
        lens: true
        controller: lens.visible ? lens.controller : null
        background: lens.scheme.surfaceContainerLow
        crosshairColor: lens.scheme.onSurface
    }
    Rectangle {
        anchors.fill: parent
        radius: 78
        color: "transparent"
        border.width: 2
        border.color: lens.scheme.outline
    }
}
