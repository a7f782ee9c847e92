import QtQuick
import Kestrune.Shared

// A control's options ([{key, label}]) in the shared drop-down field, as compact as the tile's
// text field beside it; the keyboard works as in every other drop-down. It never changes its
// own selection: the owner passes it back.
KestruneDropDownField {
    id: control

    property var options: []
    property string selectedKey
    signal optionChosen(string key)

    boxHeight: 40
    leftPadding: 10
    font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
    items: options.map((option) => option.label)
    currentIndex: options.findIndex((option) => option.key === selectedKey)
    onChosen: (index) => optionChosen(options[index].key)
}
