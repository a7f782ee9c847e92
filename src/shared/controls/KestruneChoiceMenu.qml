import QtQuick
import Kestrune.Shared

// The menu of a drop-down field: its `choices` (texts) one per row, the chosen one checked and
// scrolled into view when it opens; a tap emits chosen(index) and closes it. The owner sets
// its width (the field's). Only the rows in view are made, and only while it is shown: a list
// may hold every resource of a large home, and a menu's own items are all made at once, each
// added in time linear in the others.
// Keys: Up and Down move over the rows (Home and End to the ends), Enter, Return or Space
// choose the row moved to, Escape closes the menu; the row the keys are on shows the focus
// ring.
KestruneMenu {
    id: choiceMenu

    property var choices: []
    property int chosenIndex: -1
    // The row the keys are on: the chosen one as the menu opens, then where the keys moved.
    // The pointer does not move it: a pointer resting where the menu opens would take it.
    property int currentRow: -1
    // The keys moved last (or opened the menu): the current row shows the ring.
    property bool keyboardMoved: false
    signal chosen(int index)

    function choose(index) {
        close()
        chosen(index)
    }
    function moveTo(index) {
        if (choices.length === 0)
            return
        currentRow = Math.max(0, Math.min(choices.length - 1, index))
        keyboardMoved = true
        rows.positionViewAtIndex(currentRow, ListView.Contain)
    }

    // Modal, as a desktop drop-down list: a press outside only closes it, and Escape is its
    // own. A modal sheet under a modeless menu took Escape for itself and closed with it.
    modal: true
    dim: false
    // The keys go to the list, whose rows are not the menu's own items.
    focusGuide.initialItem: rows
    focusGuide.keyboardOnly: false

    onAboutToShow: {
        currentRow = Math.max(0, chosenIndex)
        keyboardMoved = false
    }
    onOpened: {
        // The rows come with the opening, and a new model puts the list's current row back at
        // the first: that row took the focus, and its ring, beside the chosen one.
        rows.currentIndex = Qt.binding(() => choiceMenu.currentRow)
        rows.positionViewAtIndex(Math.max(0, chosenIndex), ListView.Center)
        keyboardMoved = focusGuide.openedByKeyboard
    }

    contentItem: ListView {
        id: rows
        objectName: "choiceRows"
        implicitHeight: contentHeight
        model: choiceMenu.visible ? choiceMenu.choices : []
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The list gives its current row the focus: Enter, Return or Space press that row.
        currentIndex: choiceMenu.currentRow
        keyNavigationEnabled: false
        Keys.onUpPressed: choiceMenu.moveTo(choiceMenu.currentRow - 1)
        Keys.onDownPressed: choiceMenu.moveTo(choiceMenu.currentRow + 1)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Home)
                choiceMenu.moveTo(0)
            else if (event.key === Qt.Key_End)
                choiceMenu.moveTo(choiceMenu.choices.length - 1)
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                     || event.key === Qt.Key_Space) {
                if (choiceMenu.currentRow >= 0 && choiceMenu.currentRow < choiceMenu.choices.length)
                    choiceMenu.choose(choiceMenu.currentRow)
            } else {
                event.accepted = false
                return
            }
            event.accepted = true
        }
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
            focusPolicy: Qt.NoFocus
            highlighted: index === choiceMenu.currentRow && choiceMenu.keyboardMoved
            keyboardCurrent: highlighted
            // `choiceMenu`, not a `menu`: a menu item's own property of that name is unset here.
            onTriggered: choiceMenu.choose(index)
        }
    }
}
