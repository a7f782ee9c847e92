import QtQuick
import Kestrune.Shared

// Material 3 primary tabs: equal-width labels with an indicator under the chosen one and a
// divider below the row. The owner keeps `currentIndex`; a tap emits activated(index).
Item {
    id: root

    property var tabs: []
    property int currentIndex: 0
    signal activated(int index)

    implicitHeight: 48

    Row {
        anchors.fill: parent
        Repeater {
            model: root.tabs
            KestruneTabButton {
                required property string modelData
                required property int index
                objectName: "tab_" + modelData
                width: root.width / Math.max(1, root.tabs.length)
                height: root.height
                text: modelData
                selected: index === root.currentIndex
                indicatorWidth: implicitWidth - 32 + 8
                onClicked: root.activated(index)
            }
        }
    }
    KestruneDivider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
