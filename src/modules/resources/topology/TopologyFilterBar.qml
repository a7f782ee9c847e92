import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Topology

// The grouped filter selector (category, provider, type) and a one-line hint; nothing at all
// when the snapshot offers no choice.
ColumnLayout {
    id: bar

    required property TopologyGraphViewController controller

    objectName: "topologyFilterBar"
    spacing: 2
    visible: controller.hasFilterOptions

    KestruneMultiSelectFilterGroupEntry {
        id: categoryGroup
        label: "Category"
        options: bar.controller.categoryOptions
        selected: bar.controller.selectedCategories
        onChanged: (values) => bar.controller.setCategoryFilter(values)
    }
    KestruneMultiSelectFilterGroupEntry {
        id: providerGroup
        label: "Provider"
        options: bar.controller.providerOptions
        selected: bar.controller.selectedProviders
        onChanged: (values) => bar.controller.setProviderFilter(values)
    }
    KestruneMultiSelectFilterGroupEntry {
        id: typeGroup
        label: "Type"
        options: bar.controller.typeOptions
        selected: bar.controller.selectedTypes
        onChanged: (values) => bar.controller.setTypeFilter(values)
    }

    KestruneMultiSelectGroupedFilterSelector {
        objectName: "topologyFilters"
        Layout.fillWidth: true
        tooltip: "Topology filters"
        icon: "filter_list"
        clearLabel: "Clear"
        clearable: bar.controller.filterActive
        groups: {
            const list = []
            if (categoryGroup.options.length > 0) list.push(categoryGroup)
            if (providerGroup.options.length > 0) list.push(providerGroup)
            if (typeGroup.options.length > 0) list.push(typeGroup)
            return list
        }
        onClear: bar.controller.clearFilter()
    }
    Text {
        objectName: "topologyHint"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: bar.controller.hint
        elide: Text.ElideRight
        font: KestruneTheme.textTheme.labelSmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
}
