import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Resources

// The Monitors tab of the resources hub: a sort bar and a grid of monitor cards, pull to
// refresh; loading, error, not-connected and empty views in place.
Item {
    id: panel

    property var router
    readonly property MonitorsPanelController controller: MonitorsPanelController {}
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property int columns: Math.max(1, Math.min(4, Math.floor(width / 300)))

    objectName: "monitorsPanel"

    // The controller's own method: Qt drops the call once the controller has gone.
    Component.onCompleted: Qt.callLater(panel.controller.start)

    function openScan(resourceId) {
        if (!panel.router)
            return
        if (resourceId && resourceId.length > 0)
            panel.router.pushNamed("resource-scan", {}, {resourceId: resourceId})
        else
            panel.router.pushNamed("resource-scan")
    }

    KestruneCircularProgress {
        objectName: "monitorsLoading"
        anchors.centerIn: parent
        visible: panel.controller.view === "loading"
        running: visible
    }

    EmptyState {
        objectName: "monitorsRuntimeError"
        anchors.fill: parent
        visible: panel.controller.view === "runtimeError"
        isError: true
        icon: "error_outline"
        title: "Runtime error"
        message: panel.controller.errorText
    }
    EmptyState {
        objectName: "monitorsNotConfigured"
        anchors.fill: parent
        visible: panel.controller.view === "notConfigured"
        icon: "monitor_heart"
        title: "Runtime not connected"
        message: "Connect to kestruned to view monitors."
    }
    EmptyState {
        objectName: "monitorsFailed"
        anchors.fill: parent
        visible: panel.controller.view === "failed"
        isError: true
        icon: "error_outline"
        title: "Failed to load monitors"
        message: panel.controller.errorText
    }

    Flickable {
        id: emptyArea
        anchors.fill: parent
        visible: panel.controller.view === "empty"
        contentHeight: Math.max(height + 1, emptyBox.height)
        boundsBehavior: Flickable.DragOverBounds
        onDraggingChanged: if (!dragging && contentY < -72) panel.controller.reload()
        Item {
            id: emptyBox
            width: emptyArea.width
            height: Math.max(emptyArea.height * 0.35, emptyState.implicitHeight)
            EmptyState {
                id: emptyState
                objectName: "monitorsEmpty"
                anchors.fill: parent
                icon: "monitor_heart"
                title: "No monitors"
                message: "Online/offline monitors are created automatically when resources are discovered. Add metric thresholds from a resource's scan action."
                action: KestruneButton {
                    objectName: "configureMonitoring"
                    iconName: "add"
                    text: "Configure monitoring"
                    onClicked: panel.openScan("")
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: panel.controller.view === "list"
        spacing: 0

        RowLayout {
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "Sort"
                font: KestruneTheme.textTheme.labelLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            Repeater {
                model: [{text: "State", value: "state"}, {text: "Resource", value: "resource"},
                        {text: "Monitor", value: "monitor"}]
                delegate: KestruneChip {
                    required property var modelData
                    objectName: "monitorSort_" + modelData.value
                    variant: "filter"
                    text: modelData.text
                    selected: panel.controller.sortColumn === modelData.value
                    onClicked: panel.controller.sortBy(modelData.value)
                }
            }
            KestruneIcon {
                objectName: "monitorSortArrow"
                visible: panel.controller.sortColumn.length > 0
                name: panel.controller.ascending ? "arrow_upward" : "arrow_downward"
                size: 18
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        Item { implicitHeight: 16 }

        GridView {
            id: grid
            objectName: "monitorsGrid"
            Layout.fillHeight: true
            // 12 wider than the panel so that the last column's gap falls outside it.
            Layout.preferredWidth: panel.width + 12
            clip: true
            model: panel.controller.rows
            cellWidth: width / panel.columns
            cellHeight: 200 + 12
            // Always scrollable, so the pull gesture works with few tiles.
            boundsBehavior: Flickable.DragOverBounds
            onDraggingChanged: if (!dragging && contentY < -72) panel.controller.reload()
            footer: Item {
                width: 1
                height: KestruneTokens.listBottomClearance(panel.windowWidth, true)
            }
            T.ScrollBar.vertical: ListScrollBar {}

            delegate: MonitorCard {
                required property var modelData
                row: modelData
                width: grid.cellWidth - 12
                height: 200
                onOpened: panel.router && panel.router.push("/resources/" + encodeURIComponent(modelData.resourceId))
                onEditRequested: panel.openScan(modelData.resourceId)
                onToggleRequested: panel.controller.toggle(modelData.index)
                onRemoveRequested: confirmRemove.ask(modelData.index)
            }
        }
    }

    KestruneDialog {
        id: confirmRemove
        objectName: "removeMonitorDialog"
        property int index: -1
        title: "Remove monitor"

        function ask(i) {
            index = i
            text = panel.controller.removeQuestion(i)
            open()
        }

        actions: [
            KestruneButton {
                objectName: "removeMonitorCancel"
                variant: "text"
                text: "Cancel"
                onClicked: confirmRemove.close()
            },
            KestruneButton {
                objectName: "removeMonitorConfirm"
                variant: "text"
                text: "Remove"
                onClicked: {
                    confirmRemove.close()
                    panel.controller.remove(confirmRemove.index)
                }
            }
        ]
    }
}
