import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources.Detail

// The live stream card of a camera: a 16:9 area with the loading box, the live view or the
// error (Retry, and where it helps "Reconnect Tuya" and "Open in default player"), and a label.
KestruneCard {
    id: card

    property string resourceId
    property int reloadToken: 0
    property bool showPtz: false
    property bool zoomSupported: false

    readonly property CameraStreamPanelController controller: CameraStreamPanelController {
        resourceId: card.resourceId
        reloadToken: card.reloadToken
        showPtzInput: card.showPtz
        zoomSupportedInput: card.zoomSupported
        context: card
    }
    readonly property var inset: KestruneTokens.pagePadding(Window.width > 0 ? Window.width : width)

    objectName: "cameraStreamPanel"
    contentPadding: 0
    clip: true

    // Deferred, so the source is set first. Handed over as the controller's own method, which
    // Qt drops once the controller has gone (a view removed before the call comes).
    Component.onCompleted: Qt.callLater(card.controller.start)

    Column {
        width: parent ? parent.width : 0

        Item {
            id: area
            width: parent.width
            height: width / 1.7777777777777777

            StreamLoadingPanel {
                objectName: "streamLoadingPanel"
                anchors.fill: parent
                visible: card.controller.phase === "loading"
                message: card.controller.message
            }

            Loader {
                anchors.fill: parent
                active: card.controller.phase === "ready"
                sourceComponent: KestruneLiveStreamPlayer {
                    url: card.controller.sourceUrl
                    type: card.controller.sourceType
                    onPlaybackFailed: card.controller.playbackFailed()
                }
            }

            Rectangle {
                objectName: "streamErrorPanel"
                anchors.fill: parent
                visible: card.controller.phase === "error"
                color: "black"

                Column {
                    anchors.centerIn: parent
                    width: parent.width - card.inset.left - card.inset.right
                    spacing: 0

                    KestruneIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "videocam_off"
                        size: 40
                        color: KestruneTheme.colorScheme.error
                    }
                    Item { width: 1; height: 12 }
                    CopyableErrorMessage {
                        objectName: "streamErrorMessage"
                        width: parent.width
                        message: card.controller.hasMessage ? card.controller.message
                                                            : "Stream unavailable"
                        minLines: 2
                        maxLines: 6
                        dark: true
                    }
                    Item { width: 1; height: 12 }
                    KestruneButton {
                        objectName: "streamRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        variant: "tonal"
                        text: "Retry"
                        onClicked: card.controller.retry()
                    }
                    Item { width: 1; height: 8; visible: reconnect.visible }
                    KestruneButton {
                        id: reconnect
                        objectName: "streamReconnectTuya"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: card.controller.offersTuyaReconnect
                        text: "Reconnect Tuya"
                        busy: card.controller.reauthInProgress
                        enabled: !card.controller.reauthInProgress
                        onClicked: card.controller.reconnectTuya()
                    }
                    Item { width: 1; height: 8; visible: openExternal.visible }
                    KestruneButton {
                        id: openExternal
                        objectName: "streamOpenExternal"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: card.controller.canOpenSource
                        variant: "text"
                        text: "Open in default player"
                        onClicked: card.controller.openInDefaultPlayer()
                    }
                }
            }
        }

        Text {
            objectName: "streamLabel"
            textFormat: Text.PlainText
            x: 16
            width: parent.width - 32
            topPadding: 12
            bottomPadding: 16
            text: card.controller.label
            elide: Text.ElideRight
            font: KestruneTheme.textTheme.labelLarge
            color: KestruneTheme.colorScheme.onSurface
        }
    }
}
