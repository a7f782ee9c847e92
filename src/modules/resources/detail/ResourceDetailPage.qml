import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Resources.Detail

// The page of one resource: its header, then (pull to refresh) the camera's stream and tabbed
// box, the controls, the areas, the raw state, the functions and the capability words. State
// and operations live in the controller.
Item {
    id: page

    property var router
    property var arguments: ({})

    // Slots for the camera views. The stream panel gets `resourceId`, `reloadToken`, `showPtz`
    // and `zoomSupported`; the recordings panel gets `cameraId`. Set to null, a slot says the
    // view is not available.
    property Component streamPanel: Component { CameraStreamPanel {} }
    property Component recordingsPanel: Component { CameraRecordingsPanel {} }

    readonly property ResourceDetailController controller: ResourceDetailController {
        resourceId: page.arguments && page.arguments.resourceId ? page.arguments.resourceId : ""
    }

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    readonly property var scheme: KestruneTheme.colorScheme

    objectName: "resourceDetailPage"

    function goBack() {
        if (!page.router)
            return
        if (page.router.canPop)
            page.router.pop()
        else
            page.router.go("/resources")
    }

    KestruneCircularProgress {
        objectName: "detailLoading"
        anchors.centerIn: parent
        visible: page.controller.loading
        running: visible
    }

    Column {
        objectName: "detailNotFound"
        x: page.gutter
        y: page.gutter
        visible: !page.controller.loading && !page.controller.hasResource
        spacing: 24

        KestruneIconButton {
            objectName: "notFoundBack"
            iconName: "arrow_back"
            tooltip: "Back"
            onClicked: page.goBack()
        }
        Text {
            textFormat: Text.PlainText
            text: "Resource not found"
            font: KestruneTheme.textTheme.headlineSmall
            color: page.scheme.onSurface
        }
    }

    Loader {
        id: content
        objectName: "detailContent"
        x: page.gutter
        y: page.gutter
        width: page.width - 2 * page.gutter
        height: page.height - 2 * page.gutter
        // Rebuilt after every load: the panels below read their data anew.
        active: !page.controller.loading && page.controller.hasResource
        sourceComponent: detailContent
    }

    Component {
        id: detailContent

        Item {
            KestruneCard {
                id: header
                objectName: "detailHeader"
                width: parent.width
                topMargin: 0
                bottomMargin: 0
                contentLeftPadding: 8
                contentRightPadding: 8
                contentTopPadding: 8
                contentBottomPadding: 8
                color: page.controller.inErrorState ? page.controller.errorBackground
                                                    : KestruneTheme.current.cardColor

                RowLayout {
                    spacing: 0
                    KestruneIconButton {
                        objectName: "detailBack"
                        iconName: "arrow_back"
                        tooltip: "Back to resources"
                        tooltipSide: "right"
                        onClicked: page.goBack()
                    }
                    KestruneIcon {
                        name: page.controller.typeIcon
                        outlined: page.controller.typeIconOutlined
                        size: 32
                        color: page.scheme.onSurface
                    }
                    Item { implicitWidth: 12 }
                    Text {
                        objectName: "detailHeaderText"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: page.controller.headerText
                        elide: Text.ElideRight
                        font: KestruneTheme.textTheme.bodyMedium
                        color: page.scheme.onSurfaceVariant
                    }
                    KestruneCircularProgress {
                        objectName: "detailConnecting"
                        visible: page.controller.connecting
                        running: visible
                        size: 20
                        strokeWidth: 2
                    }
                    KestruneIconButton {
                        objectName: "detailRefresh"
                        iconName: "refresh"
                        tooltip: "Refresh"
                        tooltipSide: "left"
                        onClicked: page.controller.refresh()
                    }
                }
            }

            Flickable {
                id: list
                objectName: "detailList"
                anchors.top: header.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                contentWidth: width
                contentHeight: blocks.height
                // Always scrollable, so the pull gesture works on short pages too.
                boundsBehavior: Flickable.DragOverBounds
                flickableDirection: Flickable.VerticalFlick
                readonly property bool pulled: contentY < -72

                onDraggingChanged: {
                    if (!dragging && pulled)
                        page.controller.refresh()
                }
                T.ScrollBar.vertical: T.ScrollBar {
                    id: scrollBar
                    policy: T.ScrollBar.AsNeeded
                    implicitWidth: 6
                    contentItem: Rectangle {
                        radius: 3
                        color: page.scheme.outline
                        opacity: scrollBar.active ? 0.8 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                    }
                }

                KestruneCircularProgress {
                    objectName: "pullIndicator"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -height - 8
                    visible: list.contentY < -8
                    size: 28
                    strokeWidth: 2.5
                    indeterminate: list.pulled
                    value: Math.min(1, -list.contentY / 72)
                }

                Column {
                    id: blocks
                    width: list.width
                    spacing: 0

                    // The camera: live stream, then recordings and impact in tabs.
                    Column {
                        objectName: "cameraBlock"
                        width: parent.width
                        visible: page.controller.showsInlineStream
                        spacing: 0

                        Item { width: 1; height: 24 }
                        Loader {
                            objectName: "streamSlot"
                            width: parent.width
                            active: page.controller.showsInlineStream
                            sourceComponent: page.streamPanel !== null ? page.streamPanel
                                                                       : streamPlaceholder
                            onLoaded: {
                                if (page.streamPanel === null)
                                    return
                                item.resourceId = Qt.binding(() => page.controller.resourceId)
                                item.reloadToken = Qt.binding(() => page.controller.streamReloadToken)
                                item.showPtz = Qt.binding(() => page.controller.showPtz)
                                item.zoomSupported = Qt.binding(() => page.controller.zoomSupported)
                            }
                        }
                        Item { width: 1; height: 16 }
                        KestruneCard {
                            width: parent.width
                            contentPadding: 0

                            DetailTabBox {
                                objectName: "cameraTabs"
                                tabs: ["Recordings", "Topology"]

                                Loader {
                                    objectName: "recordingsSlot"
                                    active: page.controller.showsInlineStream
                                    sourceComponent: page.recordingsPanel !== null
                                                     ? page.recordingsPanel : recordingsPlaceholder
                                    onLoaded: {
                                        if (page.recordingsPanel === null)
                                            return
                                        item.cameraId = Qt.binding(() => page.controller.resourceId)
                                        if (item.router !== undefined)
                                            item.router = page.router
                                    }
                                }
                                ResourceTopologyPanel {
                                    resourceId: page.controller.resourceId
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 24 }
                    DetailSection {
                        title: "Controls"
                        width: parent.width
                        KestruneCard {
                            width: parent.width
                            contentPadding: 0
                            contentTopPadding: 8
                            contentBottomPadding: 8
                            ResourceStateControlPanel {
                                resourceId: page.controller.resourceId
                                controlsEnabled: page.controller.functionsAvailable
                                reloadToken: page.controller.reloadToken
                                onApplied: page.controller.controlApplied()
                            }
                        }
                    }

                    Item { width: 1; height: 24 }
                    DetailSection {
                        title: "Areas"
                        width: parent.width
                        KestruneCard {
                            width: parent.width
                            contentPadding: 0
                            ResourceAreasPanel {
                                resourceId: page.controller.resourceId
                                reloadToken: page.controller.reloadToken
                            }
                        }
                    }

                    Item { width: 1; height: 24 }
                    DetailSection {
                        title: "State"
                        width: parent.width
                        KestruneCard {
                            width: parent.width
                            contentPadding: 16
                            Column {
                                objectName: "stateRows"
                                spacing: 8

                                Repeater {
                                    model: page.controller.stateRows
                                    delegate: RowLayout {
                                        required property var modelData
                                        width: parent ? parent.width : 0
                                        spacing: 0
                                        Text {
                                            textFormat: Text.PlainText
                                            Layout.preferredWidth: 140
                                            Layout.alignment: Qt.AlignTop
                                            text: modelData.key
                                            elide: Text.ElideRight
                                            font: KestruneTheme.textTheme.labelLarge
                                            color: page.scheme.onSurface
                                        }
                                        TextEdit {
                                            Layout.fillWidth: true
                                            text: modelData.value
                                            readOnly: true
                                            selectByMouse: true
                                            wrapMode: TextEdit.Wrap
                                            textFormat: TextEdit.PlainText
                                            font: KestruneTheme.textTheme.bodyMedium
                                            color: page.scheme.onSurfaceVariant
                                            selectionColor: page.scheme.primary
                                            selectedTextColor: page.scheme.onPrimary
                                        }
                                    }
                                }
                                Text {
                                    objectName: "emptyStateText"
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    visible: page.controller.stateRows.length === 0
                                    text: page.controller.emptyStateText
                                    wrapMode: Text.Wrap
                                    font: KestruneTheme.textTheme.bodyMedium
                                    color: page.scheme.onSurfaceVariant
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 24 }
                    DetailSection {
                        objectName: "functionsSection"
                        title: "Functions"
                        width: parent.width

                        Repeater {
                            model: page.controller.functions
                            delegate: Item {
                                id: functionRow
                                required property var modelData
                                readonly property bool running: page.controller.runningAction === modelData.id
                                width: parent ? parent.width : 0
                                height: card.height + 8

                                KestruneCard {
                                    id: card
                                    width: parent.width
                                    contentPadding: 0
                                    KestruneListItem {
                                        objectName: "function_" + functionRow.modelData.id
                                        text: functionRow.modelData.label
                                        supportingText: functionRow.modelData.id
                                        leadingIconName: functionRow.modelData.icon
                                        trailingIconName: functionRow.running ? "" : "chevron_right"
                                        enabled: page.controller.functionsAvailable
                                                 && page.controller.runningAction.length === 0
                                        onClicked: page.controller.run(functionRow.modelData.id)

                                        KestruneCircularProgress {
                                            anchors.right: parent.right
                                            anchors.rightMargin: 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: functionRow.running
                                            running: visible
                                            size: 24
                                            strokeWidth: 2
                                        }
                                    }
                                }
                            }
                        }
                        KestruneCard {
                            objectName: "noFunctionsCard"
                            width: parent.width
                            visible: page.controller.functions.length === 0
                            contentPadding: 16
                            Text {
                                objectName: "noFunctionsText"
                                textFormat: Text.PlainText
                                text: page.controller.noFunctionsText
                                wrapMode: Text.Wrap
                                font: KestruneTheme.textTheme.bodyMedium
                                color: page.scheme.onSurface
                            }
                        }
                    }

                    Column {
                        width: parent.width
                        visible: page.controller.capabilityWords.length > 0
                        Item { width: 1; height: 24 }
                        DetailSection {
                            objectName: "capabilitiesSection"
                            title: "Capabilities"
                            width: parent.width
                            Flow {
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: page.controller.capabilityWords
                                    delegate: KestruneChip {
                                        required property string modelData
                                        objectName: "capability_" + modelData
                                        text: modelData
                                    }
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 24 }
                }
            }
        }
    }

    Component {
        id: streamPlaceholder
        KestruneCard {
            objectName: "streamPlaceholder"
            contentPadding: 16
            RowLayout {
                spacing: 16
                KestruneIcon {
                    name: "videocam"
                    outlined: true
                    color: page.scheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Live view is not available in this build."
                    wrapMode: Text.Wrap
                    font: KestruneTheme.textTheme.bodyMedium
                    color: page.scheme.onSurfaceVariant
                }
            }
        }
    }

    Component {
        id: recordingsPlaceholder
        EmptyState {
            objectName: "recordingsPlaceholder"
            icon: "video_library"
            title: "Recordings unavailable"
            message: "The recordings timeline is not available in this build."
        }
    }

    KestruneDialog {
        id: snapshotDialog
        objectName: "snapshotDialog"
        property string url
        property bool answered: false
        title: "Snapshot ready"

        function ask(link) {
            url = link
            answered = false
            open()
        }
        function answer(openIt) {
            if (answered)
                return
            answered = true
            close()
            page.controller.answerSnapshot(openIt)
        }
        onClosed: answer(false)

        TextEdit {
            objectName: "snapshotUrl"
            width: 360
            text: snapshotDialog.url
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            font: KestruneTheme.textTheme.bodyMedium
            color: page.scheme.onSurfaceVariant
            selectionColor: page.scheme.primary
            selectedTextColor: page.scheme.onPrimary
        }

        actions: [
            KestruneButton {
                objectName: "snapshotClose"
                variant: "text"
                text: "Close"
                onClicked: snapshotDialog.answer(false)
            },
            KestruneButton {
                objectName: "snapshotOpen"
                text: "Open"
                onClicked: snapshotDialog.answer(true)
            }
        ]
    }

    Connections {
        target: page.controller
        function onSnapshotReady(url) { snapshotDialog.ask(url) }
    }
}
