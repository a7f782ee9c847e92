import QtQuick
import Kestrune.Shared
import Kestrune.App

// What KestruneCameraVideoHost draws once a camera has published something: the video view,
// its status line and the PTZ overlay, cut to the host's visible rectangle. Its own file so
// that a console that never shows a camera never loads these types.
Item {
    id: layer

    required property KestruneCameraVideoHost host

    objectName: "cameraVideoClip"
    x: layer.host.cut.x
    y: layer.host.cut.y
    width: Math.max(0, layer.host.cut.width)
    height: Math.max(0, layer.host.cut.height)
    clip: true

    CameraVideoView {
        objectName: "cameraVideoView"
        player: layer.host.player
        visible: layer.host.surfaceMounted
        // Off-stage keeps a real size so the renderer stays alive.
        x: layer.host.onStage ? layer.host.origin.x : -width - 64
        y: layer.host.onStage ? layer.host.origin.y : -height - 64
        width: layer.host.rectOk ? layer.host.viewport.width : 1280
        height: layer.host.rectOk ? layer.host.viewport.height : 720
    }

    Text {
        objectName: "cameraViewportStatus"
        visible: layer.host.onStage && layer.host.player.viewportStatus.length > 0
        x: layer.host.origin.x + 8
        width: layer.host.viewport.width - 16
        y: layer.host.origin.y + layer.host.viewport.height - 8 - height
        text: layer.host.player ? layer.host.player.viewportStatus : ""
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font.pixelSize: 11
        color: Qt.rgba(1, 1, 1, 0.54)
    }

    // Keyed by camera: another camera gets a fresh overlay (its own busy flag and zoom
    // label).
    Repeater {
        model: layer.host.onStage && layer.host.player.hasOverlay
               ? ["ptz-" + layer.host.player.overlayResourceId] : []
        delegate: CameraPtzOverlay {
            // The overlay has required properties, so the model's data must be asked for.
            required property string modelData
            objectName: modelData
            x: layer.host.origin.x
            y: layer.host.origin.y
            width: layer.host.viewport.width
            height: layer.host.viewport.height
            player: layer.host.player
            resourceId: layer.host.player.overlayResourceId
            zoomSupported: layer.host.player.overlayZoomSupported
            commandsEnabled: layer.host.player.overlayEnabled
        }
    }
}
