import QtQuick
import Kestrune.Shared

// One list of choices with exactly one selected. Closed it shows the selected option's label;
// open, one chip per option. A chip tap emits optionSelected(value) (also for the selected
// one) and then closes. The selection itself belongs to the owner, who passes it back.
FilterSelectorFrame {
    id: root

    // KestruneFilterOption values or {value, label} objects, in display order; at least one.
    property var options: []
    property var selected
    // Width available for the chips to wrap in; unlimited by default.
    property real availableWidth: Number.POSITIVE_INFINITY
    signal optionSelected(var value)

    tooltip: "Filters"

    function select(value) {
        root.optionSelected(value)
        root.collapse()
    }

    KestruneFilterGroupEntry {
        id: entry
        options: root.options
        selected: root.selected
    }

    collapsedItem: Text {
        objectName: "collapsedLabel"
        textFormat: Text.PlainText
        leftPadding: 4
        text: entry.selectedOption.label
        font: KestruneTheme.textTheme.labelLarge
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }

    expandedItem: Item {
        implicitWidth: flow.childrenRect.width + 4
        implicitHeight: flow.childrenRect.height

        Flow {
            id: flow
            x: 4
            width: Number.isFinite(root.availableWidth)
                   ? Math.max(0, root.availableWidth - 52) : 100000
            spacing: 4

            Repeater {
                model: root.options

                FilterOptionChip {
                    required property var modelData
                    label: modelData.label
                    // Reading entry.selected makes the binding follow the selection.
                    selected: entry.selected, entry.isSelected(modelData.value)
                    onClicked: root.select(modelData.value)
                }
            }
        }
    }
}
