import QtQuick
import Kestrune.Shared
import Kestrune.App

// What KestruneCameraVideoHost draws once a camera has published something: the video view,
// its status line and the PTZ overlay, cut to the host's visible rectangle. Its own file so
// that a console that never shows a camera never loads these types.
Item {
    id: videoLayer

    required property KestruneCameraVideoHost host

    objectName: "cameraVideoClip"
    x: videoLayer.host.cut.x
    y: videoLayer.host.cut.y
    width: Math.max(0, videoLayer.host.cut.width)
    height: Math.max(0, videoLayer.host.cut.height)
    clip: true

    // Until the player knows the video's size no frame is shown: the view waits off-stage, so
    // the camera view's loading text under it stays in sight instead of a black box.
    readonly property bool framesKnown: videoLayer.host.player !== null
                                        && videoLayer.host.player.videoWidth > 0
                                        && videoLayer.host.player.videoHeight > 0
    readonly property bool videoOnStage: videoLayer.host.onStage && framesKnown

    CameraVideoView {
        objectName: "cameraVideoView"
        player: videoLayer.host.player
        visible: videoLayer.host.surfaceMounted
        // Off-stage keeps a real size so the renderer stays alive.
        x: videoLayer.videoOnStage ? videoLayer.host.origin.x : -width - 64
        y: videoLayer.videoOnStage ? videoLayer.host.origin.y : -height - 64
        width: videoLayer.host.rectOk ? videoLayer.host.viewport.width : 1280
        height: videoLayer.host.rectOk ? videoLayer.host.viewport.height : 720
    }

    Text {
        objectName: "cameraViewportStatus"
        textFormat: Text.PlainText
        visible: videoLayer.host.onStage && videoLayer.host.player.viewportStatus.length > 0
        x: videoLayer.host.origin.x + 8
        width: videoLayer.host.viewport.width - 16
        y: videoLayer.host.origin.y + videoLayer.host.viewport.height - 8 - height
        text: videoLayer.host.player ? videoLayer.host.player.viewportStatus : ""
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        font.pixelSize: 11
        color: Qt.rgba(1, 1, 1, 0.54)
    }

    // Keyed by camera: another camera gets a fresh overlay (its own busy flag and zoom
    // label).
    Repeater {
        model: videoLayer.host.onStage && videoLayer.host.player.hasOverlay
               ? ["ptz-" + videoLayer.host.player.overlayResourceId] : []
        delegate: CameraPtzOverlay {
            // The overlay has required properties, so the model's data must be asked for.
            required property string modelData
            objectName: modelData
            // Wholly outside the cut (its page scrolled it away) it is no tab stop either, and
            // partly cut the keys do not reach it: nothing scrolls it into view for them.
            visible: x + width > 0 && x < videoLayer.host.cut.width
                     && y + height > 0 && y < videoLayer.host.cut.height
            keysReach: x >= 0 && y >= 0 && x + width <= videoLayer.host.cut.width
                       && y + height <= videoLayer.host.cut.height
            x: videoLayer.host.origin.x
            y: videoLayer.host.origin.y
            width: videoLayer.host.viewport.width
            height: videoLayer.host.viewport.height
            player: videoLayer.host.player
            resourceId: videoLayer.host.player.overlayResourceId
            zoomSupported: videoLayer.host.player.overlayZoomSupported
            commandsEnabled: videoLayer.host.player.overlayEnabled
        }
    }
}
