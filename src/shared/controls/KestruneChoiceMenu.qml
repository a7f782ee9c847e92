import QtQuick
import Kestrune.Shared

// The menu of a drop-down field: its `choices` (texts) one per row, the chosen one checked and
// scrolled into view when it opens; a tap emits chosen(index) and closes it. The owner sets
// its width (the field's). Only the rows in view are made, and only while it is shown: a list
// may hold every resource of a large home, and a menu's own items are all made at once, each
// added in time linear in the others.
KestruneMenu {
    id: choiceMenu

    property var choices: []
    property int chosenIndex: -1
    signal chosen(int index)

    function choose(index) {
        close()
        chosen(index)
    }

    // Modal, as a desktop drop-down list: a press outside only closes it, and Escape is its
    // own. A modal sheet under a modeless menu took Escape for itself and closed with it.
    modal: true
    dim: false

    onOpened: rows.positionViewAtIndex(Math.max(0, chosenIndex), ListView.Center)

    contentItem: ListView {
        id: rows
        objectName: "choiceRows"
        implicitHeight: contentHeight
        model: choiceMenu.visible ? choiceMenu.choices : []
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A modal sheet under the menu would have the wheel dropped before it reaches the list.
        KestruneWheelRelay {
            target: rows
            active: choiceMenu.opened
        }
        delegate: KestruneMenuItem {
            required property var modelData
            required property int index
            width: ListView.view.width
            text: modelData
            choice: true
            selected: index === choiceMenu.chosenIndex
            // `choiceMenu`, not a `menu`: a menu item's own property of that name is unset here.
            onTriggered: choiceMenu.choose(index)
        }
    }
}
