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

    function choose(index) {
        menu.close()
        root.activated(index)
    }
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
        // As wide as its field. A step's resource list holds every resource, thousands on a
        // large home: only the rows in view are made, and only while the menu is shown (a
        // menu's own items are all made at once, each added in time linear in the others).
        width: field.width
        onOpened: choices.positionViewAtIndex(Math.max(0, root.currentIndex), ListView.Center)

        contentItem: ListView {
            id: choices
            objectName: "dropdownChoices"
            implicitHeight: contentHeight
            model: menu.visible ? root.model : []
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            delegate: KestruneMenuItem {
                required property string modelData
                required property int index
                width: ListView.view.width
                text: modelData
                choice: true
                selected: index === root.currentIndex
                // Not `menu`: a menu item's own property of that name is its (unset) menu.
                onTriggered: root.choose(index)
            }
        }
    }
}
