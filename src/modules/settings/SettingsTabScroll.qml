import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared

// A settings tab's scrolling column, inset by the page padding and scrollable even when its
// content fits. Children go into a column 16 apart.
T.ScrollView {
    id: view

    default property alias content: column.data
    /// Pulling the content down past its top and letting go emits refreshRequested.
    property bool pullToRefresh: false
    signal refreshRequested
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)

    spacing: 16
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 2 * gutter

    Component.onCompleted: {
        if (contentItem)
            contentItem.boundsBehavior = Flickable.DragAndOvershootBounds
    }

    Connections {
        target: view.pullToRefresh ? view.contentItem : null
        function onDragEnded() {
            if (view.contentItem.contentY < -64)
                view.refreshRequested()
        }
    }

    KestruneCircularProgress {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        size: 24
        strokeWidth: 2.5
        visible: view.pullToRefresh && view.contentItem && view.contentItem.contentY < -24
        indeterminate: false
        value: view.contentItem ? Math.min(1, -view.contentItem.contentY / 64) : 0
    }

    T.ScrollBar.vertical: T.ScrollBar {
        id: scrollBar
        parent: view
        x: view.width - width
        height: view.height
        policy: T.ScrollBar.AsNeeded
        implicitWidth: 6
        contentItem: Rectangle {
            radius: 3
            color: KestruneTheme.colorScheme.outline
            opacity: scrollBar.active ? 0.8 : 0
        }
    }

    ColumnLayout {
        id: column
        x: view.gutter
        y: view.gutter
        width: view.availableWidth - 2 * view.gutter
        spacing: view.spacing
    }
}
