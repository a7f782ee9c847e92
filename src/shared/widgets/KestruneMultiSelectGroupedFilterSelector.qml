import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared

// Several groups in which any number of choices may be selected. Closed it shows the labels of
// every selected option, or "All"; open, one row of chips per group and, with `clearable`, a
// clear button. A chip tap emits that group's changed(new set); the selector stays open.
FilterSelectorFrame {
    id: root

    property list<KestruneMultiSelectFilterGroupEntry> groups
    // Shows the clear button; its press emits clear().
    property bool clearable: false
    property string clearLabel: "Clear"
    signal clear

    tooltip: "Filters"
    fillWidth: true
    implicitWidth: 48 + Math.max(collapsedItem.implicitWidth, 360)

    function summary() {
        // Reading each group's selection makes bindings that call this follow it.
        const list = []
        for (let i = 0; i < groups.length; ++i) {
            groups[i].selected
            list.push(groups[i])
        }
        return KestruneFilterSummary.multiSelect(list)
    }

    collapsedItem: Text {
        objectName: "collapsedLabel"
        textFormat: Text.PlainText
        leftPadding: 4
        topPadding: 16
        width: root.areaAvailableWidth
        elide: Text.ElideRight
        text: root.summary()
        font: KestruneTheme.textTheme.labelLarge
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }

    expandedItem: ColumnLayout {
        width: root.areaAvailableWidth
        spacing: 4

        // The chips are made when the selector first opens: a page with many options would
        // otherwise create them all with itself, while they are hidden.
        Repeater {
            model: root.opened ? root.groups : []

            RowLayout {
                id: groupRow
                required property KestruneMultiSelectFilterGroupEntry modelData
                required property int index
                Layout.leftMargin: 4
                Layout.topMargin: index === 0 ? 8 : 0
                Layout.fillWidth: true
                spacing: 4

                Text {
                    textFormat: Text.PlainText
                    text: groupRow.modelData.label + ":"
                    font.family: KestruneTheme.textTheme.labelLarge.family
                    font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
                    font.letterSpacing: KestruneTheme.textTheme.labelLarge.letterSpacing
                    font.weight: 600
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 4

                    Repeater {
                        model: groupRow.modelData.options

                        FilterOptionChip {
                            required property var modelData
                            label: modelData.label
                            selected: groupRow.modelData.selected,
                                      groupRow.modelData.isSelected(modelData.value)
                            onClicked: groupRow.modelData.toggle(modelData.value)
                        }
                    }
                }
            }
        }

        KestruneButton {
            objectName: "clearButton"
            visible: root.clearable
            Layout.leftMargin: 4
            Layout.topMargin: 4
            Layout.alignment: Qt.AlignLeft
            variant: "text"
            text: root.clearLabel
            iconName: "clear"
            iconSize: 16
            onClicked: root.clear()
        }
    }
}
