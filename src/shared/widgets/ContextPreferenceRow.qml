import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One preference of the alert settings: its title, then a chip per context.
RowLayout {
    id: root

    property string title
    property bool personalSelected
    property bool workSelected
    signal personalToggled
    signal workToggled

    spacing: 0

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: root.title
        font: KestruneTheme.textTheme.titleSmall
        color: KestruneTheme.colorScheme.onSurface
        elide: Text.ElideRight
    }
    ContextChip {
        objectName: root.objectName + "Personal"
        label: "Personal"
        selected: root.personalSelected
        onToggled: root.personalToggled()
    }
    Item { implicitWidth: 8 }
    ContextChip {
        objectName: root.objectName + "Work"
        label: "Work"
        selected: root.workSelected
        onToggled: root.workToggled()
    }
}
