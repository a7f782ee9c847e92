import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources.Detail

// The Recordings tab of a camera: a timeline of its motion, snapshot and clip events with the
// selected event's media, stepping, saving into the local cache and a rule link. It is as
// tall as its content and never scrolls itself: the page around it does (one scroll a page).
Item {
    id: root

    property string cameraId
    property var router: null

    readonly property CameraRecordingsPanelController controller: CameraRecordingsPanelController {
        cameraId: root.cameraId
    }
    readonly property var scheme: KestruneTheme.colorScheme

    objectName: "cameraRecordingsPanel"
    // While loading or empty the tab keeps room for its ring or empty state.
    implicitHeight: content.visible ? body.height + 16 : 320

    function findRouter() {
        if (root.router)
            return root.router
        for (let p = root.parent; p; p = p.parent) {
            if (p.router !== undefined && p.router)
                return p.router
        }
        return null
    }

    KestruneCircularProgress {
        objectName: "recordingsLoading"
        anchors.centerIn: parent
        visible: root.controller.loading
        running: visible
    }

    EmptyState {
        objectName: "recordingsEmpty"
        anchors.fill: parent
        visible: !root.controller.loading && root.controller.count === 0
        title: "No timeline events"
        message: "Motion detections and snapshots for this camera appear here. Motion is detected from device state; snapshots are saved when you capture one."
        icon: "videocam"
        isError: false
    }

    Item {
        id: content
        anchors.fill: parent
        // Room for a button's focus ring at the edge, inside the tab's clip.
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        visible: !root.controller.loading && root.controller.count > 0

        Column {
            id: body
            y: 8
            width: content.width
            spacing: 0

            Text {
                textFormat: Text.PlainText
                text: "Timeline"
                font: KestruneTheme.textTheme.titleSmall
                color: root.scheme.onSurface
            }
            Item { width: 1; height: 8 }

            // The selected event's media.
            Item {
                objectName: "recordingsMedia"
                width: parent.width
                height: root.controller.selectedIsImage ? width / 1.7777777777777777
                                                        : mediaNote.height
                Rectangle {
                    anchors.fill: parent
                    visible: root.controller.selectedIsImage
                    radius: 8
                    clip: true
                    color: root.scheme.surfaceContainerHighest
                    Image {
                        id: snapshot
                        objectName: "recordingsImage"
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        source: root.controller.selectedIsImage ? root.controller.selectedUrl : ""
                    }
                    KestruneIcon {
                        anchors.centerIn: parent
                        visible: snapshot.status === Image.Error
                        name: "broken_image"
                        size: 40
                        color: root.scheme.onSurfaceVariant
                    }
                }
                Item {
                    id: mediaNote
                    width: parent.width
                    height: root.controller.selectedUrl.length === 0 ? noUrl.height : clipCard.height
                    visible: !root.controller.selectedIsImage
                    Text {
                        id: noUrl
                        textFormat: Text.PlainText
                        visible: root.controller.selectedUrl.length === 0
                        text: "No snapshot/clip URL on this event"
                        font: KestruneTheme.textTheme.bodySmall
                        color: root.scheme.onSurfaceVariant
                    }
                    KestruneCard {
                        id: clipCard
                        objectName: "recordingsClipCard"
                        width: parent.width
                        visible: root.controller.selectedUrl.length > 0
                        title: "Clip available"
                        Text {
                            textFormat: Text.PlainText
                            text: "Open or save locally to review this recording."
                            wrapMode: Text.Wrap
                            font: KestruneTheme.textTheme.bodySmall
                            color: root.scheme.onSurface
                        }
                    }
                }
            }

            Item { width: 1; height: 8 }
            Text {
                objectName: "recordingsSelectedTitle"
                textFormat: Text.PlainText
                text: root.controller.selectedTitle
                font: KestruneTheme.textTheme.titleSmall
                color: root.scheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                text: root.controller.selectedTime
                font: KestruneTheme.textTheme.bodySmall
                color: root.scheme.onSurface
            }

            RowLayout {
                width: parent.width
                spacing: 0
                KestruneIconButton {
                    objectName: "recordingsPrevious"
                    iconName: "chevron_left"
                    tooltip: "Previous"
                    enabled: root.controller.selectedIndex >= 1
                    onClicked: root.controller.select(root.controller.selectedIndex - 1)
                }
                ControlSlider {
                    objectName: "recordingsSlider"
                    Layout.fillWidth: true
                    enabled: root.controller.count > 1
                    minimum: 0
                    maximum: Math.max(1, root.controller.count - 1)
                    divisions: Math.max(1, root.controller.count - 1)
                    startValue: root.controller.selectedIndex
                    readout: function(current) {
                        return (Math.round(current) + 1) + " / " + root.controller.count
                    }
                    onReleased: (value) => root.controller.select(Math.round(value))
                }
                KestruneIconButton {
                    objectName: "recordingsNext"
                    iconName: "chevron_right"
                    tooltip: "Next"
                    enabled: root.controller.selectedIndex < root.controller.count - 1
                    onClicked: root.controller.select(root.controller.selectedIndex + 1)
                }
            }

            Flow {
                width: parent.width
                spacing: 8
                KestruneButton {
                    objectName: "recordingsOpen"
                    visible: root.controller.selectedOpenable
                    variant: "tonal"
                    iconName: "open_in_new"
                    text: "Open"
                    onClicked: root.controller.openUrl(root.controller.selectedUrl)
                }
                KestruneButton {
                    objectName: "recordingsSave"
                    variant: "tonal"
                    iconName: root.controller.caching ? "" : "download"
                    busy: root.controller.caching
                    text: root.controller.cachedPath.length > 0 ? "Re-cache" : "Save locally"
                    enabled: root.controller.selectedUrl.length > 0 && !root.controller.caching
                    onClicked: root.controller.saveSelected()
                }
                KestruneButton {
                    objectName: "recordingsAutomate"
                    variant: "outlined"
                    iconName: "account_tree"
                    text: "Automate"
                    onClicked: {
                        const router = root.findRouter()
                        if (router)
                            router.push(root.controller.automationLocation())
                    }
                }
                KestruneIconButton {
                    objectName: "recordingsRefresh"
                    iconName: "refresh"
                    tooltip: "Refresh"
                    onClicked: root.controller.refresh()
                }
            }

            Item { width: 1; height: 4; visible: cached.visible }
            Text {
                id: cached
                objectName: "recordingsCachedPath"
                textFormat: Text.PlainText
                width: parent.width
                visible: root.controller.cachedPath.length > 0
                text: "Cached: " + root.controller.cachedPath
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: KestruneTheme.textTheme.bodySmall
                color: root.scheme.onSurfaceVariant
            }
            Item { width: 1; height: 2; visible: cacheMessage.visible }
            Text {
                id: cacheMessage
                objectName: "recordingsCacheMessage"
                textFormat: Text.PlainText
                width: parent.width
                visible: root.controller.cacheMessage.length > 0
                text: root.controller.cacheMessage
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodySmall
                color: root.scheme.onSurface
            }

            Item {
                width: parent.width
                height: 24
                KestruneDivider { anchors.verticalCenter: parent.verticalCenter; width: parent.width }
            }
            Text {
                textFormat: Text.PlainText
                text: "Events"
                font: KestruneTheme.textTheme.titleSmall
                color: root.scheme.onSurface
            }
            Item { width: 1; height: 4 }

            Repeater {
                model: root.controller.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    readonly property bool isSelected: modelData.index === root.controller.selectedIndex
                    objectName: "recordingsRow_" + modelData.index
                    width: body.width
                    height: 48
                    radius: 8
                    color: isSelected ? root.scheme.secondaryContainer : "transparent"

                    KestruneTapArea {
                        radius: row.radius
                        ringInset: true
                        onClicked: root.controller.select(row.modelData.index)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        spacing: 12
                        KestruneIcon {
                            name: row.modelData.hasUrl ? "photo_camera" : "sensors"
                            size: 20
                            color: root.scheme.onSurfaceVariant
                        }
                        Column {
                            Layout.fillWidth: true
                            Text {
                                textFormat: Text.PlainText
                                text: row.modelData.title
                                font: KestruneTheme.textTheme.bodyMedium
                                color: root.scheme.onSurface
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: row.modelData.time
                                font: KestruneTheme.textTheme.bodySmall
                                color: root.scheme.onSurfaceVariant
                            }
                        }
                        KestruneIconButton {
                            visible: row.modelData.canOpen
                            iconName: "open_in_new"
                            tooltip: "Open"
                            tooltipSide: "left"
                            onClicked: root.controller.openUrl(row.modelData.url)
                        }
                    }
                }
            }

            Column {
                width: parent.width
                visible: root.controller.selectedPayload.length > 0
                property bool open: false
                id: payloadSection
                KestruneListItem {
                    objectName: "recordingsPayloadToggle"
                    width: parent.width
                    text: "Payload"
                    trailingIconName: payloadSection.open ? "expand_less" : "expand_more"
                    onClicked: payloadSection.open = !payloadSection.open
                }
                TextEdit {
                    visible: payloadSection.open
                    width: parent.width
                    text: root.controller.selectedPayload
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: root.scheme.onSurface
                    selectionColor: root.scheme.primary
                    selectedTextColor: root.scheme.onPrimary
                }
            }

            Item { width: 1; height: 8 }
            Text {
                objectName: "recordingsSummary"
                textFormat: Text.PlainText
                text: root.controller.summary
                font: KestruneTheme.textTheme.labelSmall
                color: root.scheme.onSurfaceVariant
            }
        }
    }
}
