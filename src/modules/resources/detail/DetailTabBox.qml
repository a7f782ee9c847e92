import QtQuick
import Kestrune.Shared

// The camera's tabbed box: a row of primary tabs (48 high, 3 px indicator) over the views,
// one view shown at a time. Views are the box's children, in the order of `tabs`. The box is
// as tall as the shown view asks (its implicit height), else `viewHeight`: a view never gets
// a scroll of its own inside the scrolling page.
Item {
    id: root

    property var tabs: []
    property int currentIndex: 0
    property real viewHeight: 371
    default property alias views: viewArea.data
    readonly property Item currentView: currentIndex >= 0 && currentIndex < viewArea.children.length
                                        ? viewArea.children[currentIndex] : null

    implicitHeight: tabRow.height + 1 + (currentView && currentView.implicitHeight > 0
                                         ? currentView.implicitHeight : viewHeight)

    Row {
        id: tabRow
        width: root.width
        height: 48

        Repeater {
            model: root.tabs
            delegate: KestruneTabButton {
                required property int index
                required property string modelData
                objectName: "tab_" + modelData
                width: tabRow.width / Math.max(1, root.tabs.length)
                height: 48
                text: modelData
                selected: index === root.currentIndex
                indicatorWidth: Math.min(width - 16, 96)
                onClicked: root.currentIndex = index
            }
        }
    }
    KestruneDivider {
        anchors.top: tabRow.bottom
        width: root.width
    }
    Item {
        id: viewArea
        anchors.top: tabRow.bottom
        anchors.topMargin: 1
        width: root.width
        height: root.height - tabRow.height - 1
        clip: true

        onChildrenChanged: root.showCurrent()
    }
    onCurrentIndexChanged: showCurrent()
    Component.onCompleted: showCurrent()

    function showCurrent() {
        for (let i = 0; i < viewArea.children.length; ++i) {
            const view = viewArea.children[i]
            view.visible = i === root.currentIndex
            view.width = Qt.binding(() => viewArea.width)
            view.height = Qt.binding(() => viewArea.height)
        }
    }
}
