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

    KestruneChoiceMenu {
        id: menu
        objectName: "dropdownMenu"
        width: field.width
        choices: root.model
        chosenIndex: root.currentIndex
        onChosen: (index) => root.activated(index)
    }
}
