import QtQuick
import Kestrune.Shared

// An outlined drop-down field: the chosen item's text in a read-only field; a tap opens a
// menu of `items`. `currentIndex` is set by the owner; a choice emits chosen(index).
KestruneTextField {
    id: field

    property var items: []
    property int currentIndex: -1
    signal chosen(int index)

    readOnly: true
    text: currentIndex >= 0 && currentIndex < items.length ? items[currentIndex] : ""
    trailingIconName: menu.visible ? "arrow_drop_up" : "arrow_drop_down"
    onTrailingIconClicked: if (field.enabled) menu.popup(field, 0, field.boxHeight)

    TapHandler {
        enabled: field.enabled
        onTapped: menu.popup(field, 0, field.boxHeight)
    }

    KestruneChoiceMenu {
        id: menu
        width: field.width
        choices: field.items
        chosenIndex: field.currentIndex
        onChosen: (index) => field.chosen(index)
    }
}
