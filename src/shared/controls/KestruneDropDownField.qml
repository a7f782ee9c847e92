import QtQuick
import Kestrune.Shared

// An outlined drop-down field: the chosen item's text in a read-only field; a tap, or Space,
// Enter or Alt+Down while it has the focus, opens a menu of `items` (see KestruneChoiceMenu).
// `currentIndex` is set by the owner; a choice emits chosen(index). The focus comes back to
// the field when the menu closes.
KestruneTextField {
    id: field

    property var items: []
    property int currentIndex: -1
    readonly property alias menu: menu
    signal chosen(int index)

    function openMenu() {
        if (enabled && !menu.visible)
            menu.popup(field, 0, field.boxHeight)
    }

    readOnly: true
    text: currentIndex >= 0 && currentIndex < items.length ? items[currentIndex] : ""
    trailingIconName: menu.visible ? "arrow_drop_up" : "arrow_drop_down"
    onTrailingIconClicked: openMenu()
    Accessible.role: Accessible.ComboBox

    Keys.onPressed: (event) => {
        const opens = event.key === Qt.Key_Space || event.key === Qt.Key_Return
                      || event.key === Qt.Key_Enter
                      || (event.key === Qt.Key_Down && (event.modifiers & Qt.AltModifier))
        if (opens) {
            field.openMenu()
            event.accepted = true
        }
    }

    TapHandler {
        enabled: field.enabled
        onTapped: field.openMenu()
    }

    KestruneChoiceMenu {
        id: menu
        objectName: "dropdownMenu"
        width: field.width
        choices: field.items
        chosenIndex: field.currentIndex
        onChosen: (index) => field.chosen(index)
    }
}
