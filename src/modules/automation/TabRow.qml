import QtQuick
import QtQuick.Templates as T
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
            T.AbstractButton {
                id: tab
                required property string modelData
                required property int index
                readonly property bool selected: index === root.currentIndex
                objectName: "tab_" + modelData
                width: root.width / Math.max(1, root.tabs.length)
                height: root.height
                hoverEnabled: true
                onClicked: root.activated(index)

                // The hover and press overlay.
                Rectangle {
                    anchors.fill: parent
                    color: KestruneTheme.colorScheme.primary
                    opacity: tab.pressed ? 0.10 : tab.hovered ? 0.08 : 0
                }
                Text {
                    id: label
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: tab.modelData
                    font: KestruneTheme.textTheme.titleSmall
                    color: tab.selected ? KestruneTheme.colorScheme.primary
                                        : KestruneTheme.colorScheme.onSurfaceVariant
                }
                Rectangle {
                    visible: tab.selected
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: label.implicitWidth + 8
                    height: 3
                    radius: 1.5
                    color: KestruneTheme.colorScheme.primary
                }
            }
        }
    }
    KestruneDivider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
