import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Providers

// Where the operator adds, edits and deactivates providers: the catalog kinds merged with the
// stored providers, a filter and pull to refresh, and in place of the list the setup view of
// the kind being configured. A settings tab places it with one line: `ProvidersPage {}`.
Item {
    id: panel

    // True when a settings page hosts the panel; it looks and behaves the same either way.
    property bool embedded: false
    readonly property ProvidersPanelController controller: ProvidersPanelController {
        errorColor: KestruneTheme.colorScheme.error
    }

    objectName: "providersPanel"

    KestruneCircularProgress {
        objectName: "connectingIndicator"
        anchors.right: parent.right
        anchors.top: parent.top
        size: 18
        visible: panel.controller.connecting
        running: visible
    }

    // The list.
    Item {
        id: listView
        objectName: "providersList"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: panel.controller.view === "list"

        KestruneFilterSelector {
            id: filter
            objectName: "providersFilter"
            x: 0
            y: 0
            width: parent.width
            availableWidth: parent.width
            tooltip: "Filters"
            icon: "filter_list"
            options: [{ value: 0, label: "All" }, { value: 1, label: "Enabled" },
                      { value: 2, label: "Disabled" }]
            selected: panel.controller.filterIndex
            onOptionSelected: (value) => panel.controller.filterIndex = value
        }

        ListView {
            id: rows
            objectName: "providerRows"
            anchors.top: filter.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            spacing: 8
            model: panel.controller.rows
            boundsBehavior: Flickable.DragOverBounds
            property bool refreshing: false
            onDragEnded: {
                if (contentY < -64 && !refreshing) {
                    refreshing = true
                    panel.controller.refreshList()
                }
            }
            Connections {
                target: panel.controller
                function onRefreshed() { rows.refreshing = false }
            }
            header: Item {
                width: rows.width
                height: rows.refreshing || rows.contentY < -24 ? 40 : 0
                KestruneCircularProgress {
                    anchors.centerIn: parent
                    size: 24
                    visible: parent.height > 0
                    running: visible
                }
            }
            footer: Item { width: 1; height: 24 }
            T.ScrollBar.vertical: T.ScrollBar {
                id: bar
                policy: T.ScrollBar.AsNeeded
                implicitWidth: 6
                contentItem: Rectangle {
                    radius: 3
                    color: KestruneTheme.colorScheme.outline
                    opacity: bar.active ? 0.8 : 0
                }
            }
            delegate: ProviderTile {
                required property string providerType
                objectName: "providerTile_" + providerType
                width: ListView.view.width
                interactive: !panel.controller.busy
                onTapped: configured ? panel.controller.editProvider(providerId)
                                     : panel.controller.addProvider(providerType)
                onDeactivateRequested: confirm.ask(providerId)
            }

            Text {
                objectName: "providersEmpty"
                textFormat: Text.PlainText
                visible: panel.controller.rowCount === 0
                y: 96
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: panel.controller.emptyText
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }

        // While a kind's plugin is enabled (the daemon may restart).
        Rectangle {
            objectName: "busyOverlay"
            anchors.fill: rows
            visible: panel.controller.busy
            color: Qt.rgba(0, 0, 0, 0.35)
            radius: 12
            MouseArea { anchors.fill: parent; hoverEnabled: true }
            KestruneCircularProgress {
                anchors.centerIn: parent
                running: parent.visible
            }
        }
    }

    // The editor of every kind but the local network.
    ColumnLayout {
        objectName: "providerConfigure"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: panel.controller.view === "configure" && panel.controller.editorBody !== "localNetwork"
        spacing: 4

        SectionBackHeader { onBack: panel.controller.backFromConfigure() }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: parent.visible
            sourceComponent: Component {
                ProviderEditorPanel {
                    body: panel.controller.editorBody
                    title: panel.controller.editorTitle
                    description: panel.controller.editorDescription
                }
            }
        }
    }

    Loader {
        objectName: "localNetworkConfigure"
        anchors.fill: parent
        anchors.topMargin: 8
        active: panel.controller.view === "configure" && panel.controller.editorBody === "localNetwork"
        sourceComponent: Component {
            LocalNetworkConfigureView {
                title: panel.controller.editorTitle
                description: panel.controller.editorDescription
                onBack: panel.controller.backFromConfigure()
            }
        }
    }

    KestruneDialog {
        id: confirm
        objectName: "deactivateDialog"
        property string providerId
        function ask(id) {
            providerId = id
            text = panel.controller.deactivateMessage(id)
            open()
        }
        title: "Deactivate provider"
        actions: [
            KestruneButton {
                variant: "text"
                text: "Cancel"
                onClicked: confirm.reject()
            },
            KestruneButton {
                objectName: "confirmDeactivate"
                text: "Deactivate"
                onClicked: confirm.accept()
            }
        ]
        onAccepted: panel.controller.deactivateProvider(providerId)
    }
}
