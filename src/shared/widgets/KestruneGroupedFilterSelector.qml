import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// Several single-choice groups in one control. Closed it shows each group's selected label,
// joined with " · "; open, one row of chips per group. A chip tap emits that group's
// optionSelected(value); the selector stays open.
FilterSelectorFrame {
    id: root

    property list<KestruneFilterGroupEntry> groups

    tooltip: "Filters"
    fillWidth: true
    implicitWidth: 48 + Math.max(collapsedItem.implicitWidth, 360)

    function summary() {
        // Reading each group's selection makes bindings that call this follow it.
        const list = []
        for (let i = 0; i < groups.length; ++i) {
            groups[i].selectedIndex
            list.push(groups[i])
        }
        return KestruneFilterSummary.grouped(list)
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

        // The chips are made when the selector first opens: closed, a page needs only the
        // summary.
        Repeater {
            model: root.opened ? root.groups : []

            RowLayout {
                id: groupRow
                required property KestruneFilterGroupEntry modelData
                Layout.leftMargin: 4
                Layout.topMargin: index === 0 ? 8 : 0
                Layout.fillWidth: true
                spacing: 4
                required property int index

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
                            onClicked: groupRow.modelData.select(modelData.value)
                        }
                    }
                }
            }
        }
    }
}
