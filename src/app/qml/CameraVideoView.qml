import QtQuick
import Kestrune.App

// The shared player's video: drawn by libmpv with OpenGL, or with its software renderer where
// the scene graph has no OpenGL (offscreen). One instance lives as long as the video output,
// so libmpv's render context is made once and kept.
Item {
    id: root

    required property KestruneCameraPlayer player
    readonly property Item surface: loader.item

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Loader {
        id: loader
        anchors.fill: parent
        // Chosen once the window knows its graphics API, so the surface is made only once.
        active: GraphicsInfo.api !== GraphicsInfo.Unknown
        sourceComponent: GraphicsInfo.api === GraphicsInfo.OpenGL ? glSurface : softwareSurface
    }

    Component {
        id: glSurface
        CameraVideoSurface {
            objectName: "cameraVideoSurface"
            player: root.player
        }
    }

    Component {
        id: softwareSurface
        CameraSoftwareVideoSurface {
            objectName: "cameraVideoSurface"
            player: root.player
        }
    }
}
