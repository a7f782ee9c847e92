import QtQuick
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

    KestruneDropDownField {
        id: field
        anchors.left: parent.left
        anchors.right: parent.right
        label: root.label
        items: root.model
        currentIndex: root.currentIndex
        onChosen: (index) => root.activated(index)
    }
}
