import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Resources

// The Resources tab: scope and health filters with a search, over the grid of resource cards
// grouped into Resources, Services and Applications. Rows of cards come from the model, so
// only the rows in view are built. Pulling the grid down synchronises and reads it anew.
Item {
    id: panel

    property var router
    property string filter: "all"
    property string areaId
    signal filterPicked(string value)
    signal refreshRequested

    readonly property ResourcesListController controller: ResourcesListController {
        areaId: panel.areaId
    }
    readonly property ResourceListModel model: controller.model
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    property bool refreshing: false

    objectName: "resourcesListPanel"

    Component.onCompleted: controller.reload()

    Binding { target: panel.model; property: "filter"; value: panel.filter }
    Binding { target: panel.model; property: "columns"; value: panel.model.columnsFor(grid.width) }
    Binding {
        target: panel.model
        property: "offlineColor"
        value: KestruneTheme.colorScheme.onSurfaceVariant
    }

    RowLayout {
        id: filterRow
        width: parent.width
        spacing: 8

        KestruneGroupedFilterSelector {
            objectName: "resourcesFilters"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            groups: [
                KestruneFilterGroupEntry {
                    label: "Scope"
                    selected: panel.controller.activeContext
                    options: [{value: "all", label: "All"}, {value: "personal", label: "Personal"},
                              {value: "work", label: "Work"}]
                    onOptionSelected: (value) => panel.controller.setScope(value)
                },
                KestruneFilterGroupEntry {
                    label: "Health"
                    selected: panel.filter
                    options: [{value: "all", label: "All"}, {value: "unhealthy", label: "Unhealthy"},
                              {value: "healthy", label: "Healthy"}]
                    onOptionSelected: (value) => panel.filterPicked(value)
                }
            ]
        }

        KestruneExpandableSearchField {
            objectName: "resourcesSearch"
            Layout.alignment: Qt.AlignTop
            value: panel.model.query
            hintText: "Search resources..."
            tooltip: "Search"
            onSubmitted: (text) => panel.model.query = text
            onCleared: panel.model.query = ""
        }
    }

    Item {
        id: listArea
        anchors.top: filterRow.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        width: parent.width

        KestruneCircularProgress {
            objectName: "resourcesLoading"
            visible: panel.controller.loading && !panel.model.firstScreen
            anchors.horizontalCenter: parent.horizontalCenter
            y: 120
        }

        ColumnLayout {
            objectName: "resourcesEmpty"
            visible: !panel.controller.loading && panel.model.resultCount === 0
            y: 120
            width: Math.min(parent.width, 480)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Text {
                objectName: "resourcesEmptyText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: panel.model.emptyText
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            // A failed read reads as an empty list; the reason stays at hand. Made only then.
            Loader {
                Layout.fillWidth: true
                active: panel.controller.errorText.length > 0
                visible: active
                sourceComponent: ColumnLayout {
                    spacing: 12
                    CopyableErrorMessage {
                        objectName: "resourcesError"
                        Layout.fillWidth: true
                        message: panel.controller.errorText
                    }
                    KestruneButton {
                        objectName: "resourcesRetry"
                        Layout.alignment: Qt.AlignHCenter
                        variant: "tonal"
                        iconName: "refresh"
                        text: "Retry"
                        onClicked: panel.controller.reload()
                    }
                }
            }
        }

        ListView {
            id: grid
            objectName: "resourcesGrid"
            anchors.fill: parent
            visible: (!panel.controller.loading || panel.model.firstScreen)
                     && panel.model.resultCount > 0
            clip: true
            model: panel.model
            reuseItems: true
            // Rows past the view's edges are made ahead (with the rows in view, at once; their
            // cards over frames) instead of in the view's cache: rows it makes asynchronously
            // wait on the slots inside them, and one removed or narrowed meanwhile (a filter
            // flip as the list loads) never finished, leaving its request behind.
            cacheBuffer: 0
            displayMarginBeginning: 420
            displayMarginEnd: 420
            boundsBehavior: Flickable.DragOverBounds

            onDragEnded: {
                if (contentY - originY < -72 && !panel.refreshing) {
                    panel.refreshing = true
                    panel.refreshRequested()
                }
            }

            header: Item {
                width: grid.width
                height: panel.refreshing ? 44 : 0
                KestruneCircularProgress {
                    visible: panel.refreshing
                    anchors.centerIn: parent
                    size: 28
                    strokeWidth: 2.5
                }
            }

            footer: Item {
                width: 1
                height: KestruneTokens.listBottomClearance(panel.windowWidth, true)
            }

            T.ScrollBar.vertical: ListScrollBar {}

            delegate: ResourceGridRow {
                width: grid.width
                listModel: panel.model
                router: panel.router
            }
        }
    }

    Connections {
        target: panel.controller
        function onLoadingChanged() {
            if (!panel.controller.loading)
                panel.refreshing = false
        }
        function onActiveContextChanged() { grid.positionViewAtBeginning() }
    }
    // A new search or filter starts at the top; a refresh of the same list keeps the place.
    Connections {
        target: panel.model
        function onQueryChanged() { grid.positionViewAtBeginning() }
        function onFilterChanged() { grid.positionViewAtBeginning() }
    }
}
