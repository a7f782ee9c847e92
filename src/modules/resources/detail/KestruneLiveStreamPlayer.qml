import QtQuick
import Kestrune.Shared
import Kestrune.Resources.Detail

// The live view inside the camera card: a black box the shared video host draws the video
// over. It shows the loading text until frames arrive, and an error over the box (dimmed
// video behind it once frames were shown).
Rectangle {
    id: root

    property string url
    property string type
    signal playbackFailed()

    readonly property LiveStreamViewController controller: LiveStreamViewController {
        surface: root
        sourceUrl: root.url
        sourceType: root.type
        onPlaybackFailed: root.playbackFailed()
    }
    readonly property var inset: KestruneTokens.pagePadding(Window.width > 0 ? Window.width : width)

    objectName: "liveStreamView"
    color: "black"

    // Deferred, so the source is set first. Handed over as the controller's own method, which
    // Qt drops once the controller has gone (a view removed before the call comes).
    Component.onCompleted: Qt.callLater(root.controller.start)

    Item {
        anchors.fill: parent
        anchors.leftMargin: root.inset.left
        anchors.rightMargin: root.inset.right
        visible: root.controller.hasError && !root.controller.videoReady
        CopyableErrorMessage {
            objectName: "liveStreamError"
            anchors.centerIn: parent
            width: parent.width
            message: root.controller.errorText
            minLines: 2
            maxLines: 8
            dark: true
        }
    }

    StreamLoadingPanel {
        objectName: "liveStreamLoading"
        anchors.fill: parent
        visible: !root.controller.hasError && !root.controller.videoReady
        message: root.controller.statusText
    }

    Rectangle {
        anchors.fill: parent
        visible: root.controller.hasError && root.controller.videoReady
        color: Qt.rgba(0, 0, 0, 0.54)
        CopyableErrorMessage {
            anchors.centerIn: parent
            width: parent.width - root.inset.left - root.inset.right
            message: root.controller.errorText
            minLines: 2
            maxLines: 6
            dark: true
        }
    }
}
