import QtQuick
import Kestrune.Shared
import Kestrune.App

// The layer above every routed page where the shared camera player draws: the video at the
// rectangle a camera view published, its status line and the PTZ overlay, all cut to the
// visible part of the view's page (so a scrolled page never shows video over the top bar).
// While a video output exists the surface stays mounted, off-stage when no rectangle is
// published (an invisible item would lose its renderer, and with it libmpv's render context).
Item {
    id: host

    property KestruneCameraPlayer player: SharedCameraPlayer.player

    readonly property rect viewport: player ? player.viewportRect : Qt.rect(0, 0, 0, 0)
    readonly property bool rectOk: player !== null && player.hasViewportRect
                                   && viewport.width > 0 && viewport.height > 0
    readonly property bool hasContent: player !== null
                                       && (player.hasVideoOutput || player.hasOverlay
                                           || player.viewportStatus.length > 0
                                           || (player.videoSurfaceVisible && rectOk))
    readonly property bool laidOut: width > 0 && height > 0
    readonly property bool onStage: hasContent && rectOk && laidOut
    // Off-stage the cut is the whole host: the parked surface lies outside the window anyway.
    readonly property rect cut: onStage && player.hasViewportClip
                                ? host.mapFromItem(null, player.viewportClip.x,
                                                   player.viewportClip.y,
                                                   player.viewportClip.width,
                                                   player.viewportClip.height)
                                : Qt.rect(0, 0, width, height)
    readonly property point hostOrigin: onStage ? host.mapFromItem(null, viewport.x, viewport.y)
                                                : Qt.point(0, 0)
    // Where the published rectangle starts, in the cut's coordinates.
    readonly property point origin: Qt.point(hostOrigin.x - cut.x, hostOrigin.y - cut.y)
    readonly property bool surfaceMounted: player !== null
                                           && (onStage ? (player.videoSurfaceVisible
                                                          || player.hasVideoOutput)
                                                       : (rectOk ? hasContent
                                                                 : player.hasVideoOutput))
    // The video view is made when a camera first publishes something, then kept, so a console
    // that never shows a camera never builds it.
    property bool used: false

    onHasContentChanged: if (hasContent) used = true
    Component.onCompleted: {
        used = hasContent
        SharedCameraPlayer.attachWindow(host.player, host.Window.window)
    }

    Loader {
        id: videoLoader
        active: host.used
        function load() {
            if (active && !item)
                setSource("CameraVideoLayer.qml", {host: host})
        }
        onActiveChanged: load()
        Component.onCompleted: load()
    }
}
