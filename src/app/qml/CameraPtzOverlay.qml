import QtQuick
import Kestrune.Shared
import Kestrune.App

// Pan, tilt and zoom over a camera's video: collapsed, one round button in the bottom-left
// corner; expanded, a direction pad and, for cameras with zoom, zoom buttons at the right
// edge. Whether it is expanded lives in the shared player, so it survives a rebuild.
// From the keyboard the pad is one tab stop: the arrows nudge the camera, Space stops it.
Item {
    id: root

    required property KestruneCameraPlayer player
    required property string resourceId
    required property bool zoomSupported
    // Commands may be sent (the runtime connection is up).
    required property bool commandsEnabled

    readonly property bool expanded: player.ptzOverlayExpanded
    /// Whether it is a tab stop: its host clears this while the overlay is partly cut off.
    property bool keysReach: true
    // Over the video's frames, dark in either theme, the rings are white; until the first
    // frame the page shows through.
    readonly property color ringColor: player.videoWidth > 0 ? "white"
                                                            : KestruneTheme.colorScheme.tertiary
    readonly property alias model: ptz

    CameraPtzModel {
        id: ptz
        resourceId: root.resourceId
        enabled: root.commandsEnabled
    }

    Component.onCompleted: Qt.callLater(ptz.start)
    Component.onDestruction: ptz.hide()

    component CircleButton: KestruneIconButton {
        id: button
        property real diameter: 34
        property color fill: Qt.rgba(1, 1, 1, 0.24)
        minimumSize: diameter
        implicitWidth: diameter
        implicitHeight: diameter
        iconSize: 22
        iconColor: enabled ? "white" : Qt.rgba(1, 1, 1, 0.38)
        Accessible.name: tooltip
        focusPolicy: root.keysReach ? Qt.TabFocus : Qt.NoFocus
        background: Rectangle {
            radius: width / 2
            color: button.fill
            border.width: button.pressed ? 1 : 0
            border.color: Qt.rgba(1, 1, 1, 0.38)
            KestruneFocusRing {
                control: button
                controlRadius: parent.radius
                border.color: root.ringColor
            }
        }
    }

    // Collapsed and expanded cross-fade in the bottom-left corner.
    Item {
        id: corner
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: Math.max(minimized.width, expandedPanel.width)
        height: Math.max(minimized.height, expandedPanel.height)

        Item {
            id: minimized
            objectName: "ptzMinimized"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: 48
            height: 48
            opacity: root.expanded ? 0 : 1
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 180; easing.type: root.expanded ? Easing.InCubic : Easing.OutCubic }
            }

            Rectangle {
                // A soft shadow under the button.
                x: 0
                y: 2
                width: 48
                height: 48
                radius: 24
                color: Qt.rgba(0, 0, 0, 0.54)
                opacity: 0.6
            }
            CircleButton {
                id: expandButton
                objectName: "ptzExpandButton"
                anchors.fill: parent
                diameter: 48
                fill: Qt.rgba(0, 0, 0, 0.72)
                iconName: "control_camera"
                iconOutlined: true
                iconSize: 26
                tooltip: "Camera movement"
                // The collapsed button ignores a running nudge.
                enabled: root.commandsEnabled && !root.expanded
                onClicked: {
                    // Disabled once expanded: the keys go on to the pad.
                    const byKeys = visualFocus
                    root.player.ptzOverlayExpanded = true
                    if (byKeys)
                        pad.forceActiveFocus(Qt.TabFocusReason)
                }
                background: Rectangle {
                    radius: 24
                    color: Qt.rgba(0, 0, 0, 0.72)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.38)
                    KestruneFocusRing {
                        control: expandButton
                        controlRadius: 24
                        border.color: root.ringColor
                    }
                }
            }
        }

        Rectangle {
            id: expandedPanel
            objectName: "ptzExpanded"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: padRow.width + 16
            height: padRow.height + 16
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.54)
            opacity: root.expanded ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 180; easing.type: root.expanded ? Easing.OutCubic : Easing.InCubic }
            }

            Item {
                id: padRow
                x: 8
                y: 8
                width: pad.width
                height: pad.height

                Rectangle {
                    id: pad
                    objectName: "ptzPad"
                    width: 120
                    height: 120
                    radius: 60
                    color: Qt.rgba(1, 1, 1, 0.12)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.38)
                    activeFocusOnTab: root.expanded && root.keysReach
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Camera movement"

                    readonly property var keyDirections: ({
                        [Qt.Key_Up]: "UP", [Qt.Key_Down]: "DOWN",
                        [Qt.Key_Left]: "LEFT", [Qt.Key_Right]: "RIGHT"
                    })
                    Keys.onPressed: (event) => {
                        const direction = keyDirections[event.key]
                        if (direction !== undefined) {
                            if (ptz.active && root.expanded)
                                ptz.nudgeDirection(direction)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Space) {
                            if (root.expanded)
                                ptz.stopMoving()
                            event.accepted = true
                        }
                    }

                    KestruneFocusRing {
                        control: pad
                        controlRadius: pad.radius
                        shown: pad.activeFocus
                        border.color: root.ringColor
                    }

                    CircleButton {
                        objectName: "ptzUp"
                        // Pointer only: the pad takes the keys for all four.
                        focusPolicy: Qt.NoFocus
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 4
                        iconName: "keyboard_arrow_up"
                        tooltip: "Up"
                        enabled: ptz.active && root.expanded
                        onClicked: ptz.nudgeDirection("UP")
                    }
                    CircleButton {
                        objectName: "ptzDown"
                        focusPolicy: Qt.NoFocus
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 4
                        iconName: "keyboard_arrow_down"
                        tooltip: "Down"
                        enabled: ptz.active && root.expanded
                        onClicked: ptz.nudgeDirection("DOWN")
                    }
                    CircleButton {
                        objectName: "ptzLeft"
                        focusPolicy: Qt.NoFocus
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 4
                        iconName: "keyboard_arrow_left"
                        tooltip: "Left"
                        enabled: ptz.active && root.expanded
                        onClicked: ptz.nudgeDirection("LEFT")
                    }
                    CircleButton {
                        objectName: "ptzRight"
                        focusPolicy: Qt.NoFocus
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        iconName: "keyboard_arrow_right"
                        tooltip: "Right"
                        enabled: ptz.active && root.expanded
                        onClicked: ptz.nudgeDirection("RIGHT")
                    }
                    CircleButton {
                        objectName: "ptzMinimize"
                        anchors.centerIn: parent
                        diameter: 28
                        iconName: "unfold_less"
                        iconSize: 18
                        tooltip: "Minimize"
                        enabled: ptz.active && root.expanded
                        onClicked: {
                            const byKeys = visualFocus
                            root.player.ptzOverlayExpanded = false
                            if (byKeys)
                                expandButton.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                }

            }
            // A command under way: a small ring in the panel's corner, outside the pad's
            // circle, so the panel keeps its size (growing it showed a strip at its edge).
            KestruneCircularProgress {
                objectName: "ptzBusy"
                x: parent.width - width - 4
                y: parent.height - height - 4
                visible: ptz.busy
                size: 16
                strokeWidth: 2
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
    }

    Rectangle {
        id: zoomPanel
        objectName: "ptzZoom"
        visible: root.zoomSupported && root.expanded
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: zoomColumn.width + 16
        height: Math.min(zoomColumn.height + 16, root.height - 32)
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.54)

        Column {
            id: zoomColumn
            x: 8
            y: 8
            spacing: 8

            CircleButton {
                objectName: "ptzZoomIn"
                diameter: 40
                iconName: "add"
                tooltip: "Zoom in"
                enabled: ptz.active
                onClicked: ptz.zoom("IN")
            }
            CircleButton {
                objectName: "ptzZoomOut"
                diameter: 40
                iconName: "remove"
                tooltip: "Zoom out"
                enabled: ptz.active
                onClicked: ptz.zoom("OUT")
            }
            Text {
                objectName: "ptzZoomLabel"
                textFormat: Text.PlainText
                visible: ptz.zoomLabel.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                text: ptz.zoomLabel
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.7)
                topPadding: -4
            }
        }
    }
}
