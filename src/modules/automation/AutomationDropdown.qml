import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// An exposed drop-down: a read-only outlined field showing the chosen item that opens a
// menu of `model` (texts); choosing an item emits activated(index). The owner keeps the
// current index.
Item {
    id: root

    property string label
    property var model: []
    property int currentIndex: -1
    signal activated(int index)

    implicitWidth: 200
    implicitHeight: field.implicitHeight

    KestruneTextField {
        id: field
        anchors.left: parent.left
        anchors.right: parent.right
        label: root.label
        readOnly: true
        text: root.currentIndex >= 0 && root.currentIndex < root.model.length
              ? root.model[root.currentIndex] : ""
        trailingIconName: "arrow_drop_down"
        onTrailingIconClicked: menu.popup(field, 0, field.height)
    }
    MouseArea {
        anchors.fill: field
        anchors.rightMargin: 48
        cursorShape: Qt.PointingHandCursor
        onClicked: menu.popup(field, 0, field.height)
    }

    KestruneMenu {
        id: menu
        objectName: "dropdownMenu"
        // The items are made while the menu is shown: a step's resource list holds every
        // resource, thousands of them on a large home.
        Repeater {
            model: menu.visible ? root.model : []
            KestruneMenuItem {
                required property string modelData
                required property int index
                text: modelData
                choice: true
                selected: index === root.currentIndex
                onTriggered: root.activated(index)
            }
        }
    }
}
