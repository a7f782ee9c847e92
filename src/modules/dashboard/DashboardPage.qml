import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Dashboard

// The home page: the context's tiles in the user's order, the Customize/Done button, and in
// edit mode the chrome that reorders, removes and adds tiles. State lives in the controller.
KestruneScaffold {
    id: page

    property var router
    property var arguments: ({})
    readonly property DashboardPageController controller: DashboardPageController {
        onAddSheetRequested: (options) => {
            addSheet.active = true
            addSheet.item.options = options
            addSheet.item.open()
        }
    }

    objectName: "dashboardPage"
    title: "Dashboard"
    hideHeadline: true
    floatingActionButton: controller.editing ? fab : null

    Component.onCompleted: controller.reload()
    Connections {
        target: page.controller
        // A context without tiles has none to wait for.
        function onLoadedChanged() { tiles.showIfMade() }
    }
    // A Binding that goes with its page leaves its last value behind.
    Component.onDestruction: KestruneMessenger.bottomClearance = 0

    Component {
        id: fab
        KestruneAddFab {
            objectName: "addWidgetFab"
            tooltip: "Add widget"
            onPressed: page.controller.requestAdd()
        }
    }

    KestruneCircularProgress {
        objectName: "dashboardLoading"
        anchors.centerIn: parent
        visible: !tiles.shown && page.controller.loadError.length === 0
        running: visible
    }

    // The store could not be read: its reason, and Retry.
    ColumnLayout {
        objectName: "dashboardLoadError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: !page.controller.loaded && page.controller.loadError.length > 0
        spacing: 0
        CopyableErrorMessage {
            objectName: "dashboardErrorMessage"
            Layout.fillWidth: true
            message: page.controller.loadError
            minLines: 2
            maxLines: 8
        }
        KestruneButton {
            objectName: "dashboardRetry"
            Layout.topMargin: 12
            variant: "tonal"
            text: "Retry"
            onClicked: page.controller.reload()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: tiles.shown
        spacing: 0

        MobileRuntimeSetupBanner { Layout.fillWidth: true }
        Item { implicitHeight: 16 }

        Flickable {
            id: scroller
            // Room for the focus ring of a tile at an edge, drawn outside the tile: the view's
            // clip cut it off at the tiles' left and right.
            readonly property real ringRoom: 5
            objectName: "dashboardTiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: -ringRoom
            Layout.rightMargin: -ringRoom
            contentHeight: tiles.height + KestruneTokens.listBottomClearance(page.windowWidth,
                                                                             page.controller.editing)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: tiles
                x: scroller.ringRoom
                width: scroller.width - 2 * scroller.ringRoom

                /// The tile being dragged and where the pointer is.
                property int dragIndex: -1
                property real dragY: 0
                /// The first tiles are made over several frames, the page shown once all are:
                /// made at once they held the UI thread for tens of milliseconds. Later ones
                /// (an added tile, a new order) are made at once, in place.
                property bool shown: false

                function showIfMade() {
                    if (shown || !page.controller.loaded)
                        return
                    for (let i = 0; i < slots.count; ++i) {
                        const slot = slots.itemAt(i)
                        if (!slot || !slot.made)
                            return
                    }
                    shown = true
                }

                function dropIndex() {
                    // Counted among the other tiles, as the move's new index is.
                    let target = 0
                    for (let i = 0; i < slots.count; ++i) {
                        const slot = slots.itemAt(i)
                        if (i !== dragIndex && slot && slot.y + slot.height / 2 < dragY)
                            ++target
                    }
                    return target
                }

                Repeater {
                    id: slots
                    model: page.controller.widgets
                    onItemAdded: tiles.showIfMade()
                    // A tile still being made stops as its slot goes, with its context.
                    onItemRemoved: (index, item) => KestruneMaking.stop(item)
                    delegate: Item {
                        id: slot
                        required property var modelData
                        required property int index
                        readonly property bool made: tileLoader.status !== Loader.Loading
                        onMadeChanged: tiles.showIfMade()
                        readonly property bool editing: page.controller.editing
                        readonly property bool dragged: tiles.dragIndex === index
                        objectName: "tile_" + modelData.type
                        width: tiles.width
                        // The 16-pixel gap follows every tile, an empty one too.
                        height: tileLoader.height + (editing ? 16 : 0) + 16
                        z: dragged ? 1 : 0
                        opacity: dragged ? 0.85 : 1
                        transform: Translate {
                            y: slot.dragged ? tiles.dragY - slot.y - slot.height / 2 : 0
                        }

                        Loader {
                            id: tileLoader
                            x: slot.editing ? 8 : 0
                            y: slot.editing ? 8 : 0
                            width: slot.width - (slot.editing ? 16 : 0)
                            height: item && slot.modelData.known ? item.implicitHeight : 0
                            asynchronous: !tiles.shown
                            sourceComponent: ({
                                health: healthTile, favorites: favoritesTile, events: eventsTile,
                                alerts: alertsTile, resources: resourcesTile,
                                camera_grid: cameraTile, workflows: workflowsTile,
                                monitors: monitorsTile, infra_health: infraTile,
                                area_rollup: areaTile
                            })[slot.modelData.type] || emptyTile
                            // The remove button sits over the header's end while editing.
                            Binding {
                                target: tileLoader.item
                                property: "headerEndMargin"
                                value: slot.editing ? 36 : 0
                                when: tileLoader.item !== null && tileLoader.sourceComponent !== emptyTile
                            }
                        }
                        // The edit chrome exists only while editing: most visits never edit.
                        Loader {
                            active: slot.editing
                            sourceComponent: DashboardEditFrame {
                                objectName: "editFrame"
                                width: slot.width
                                height: tileLoader.height + 16
                                index: slot.index
                                onRemoveRequested: page.controller.remove(slot.modelData.id)
                                onDragStarted: tiles.dragIndex = slot.index
                                onDragMoved: (y) => tiles.dragY = tiles.mapFromItem(null, 0, y).y
                                onDropped: {
                                    const from = tiles.dragIndex
                                    const to = tiles.dropIndex()
                                    tiles.dragIndex = -1
                                    if (from !== to)
                                        page.controller.move(from, to)
                                }
                            }
                        }
                    }
                }
            }
        }

        Item { implicitHeight: 16 }
        KestruneButton {
            id: customizeButton
            objectName: "customizeButton"
            Layout.alignment: Qt.AlignHCenter
            variant: "tonal"
            iconName: page.controller.editing ? "check" : "tune"
            text: page.controller.editing ? "Done" : "Customize"
            onClicked: page.controller.toggleEditing()
        }
    }

    // Snack bars rise above Customize/Done while this page shows.
    Binding {
        target: KestruneMessenger
        property: "bottomClearance"
        when: page.visible && customizeButton.visible
        value: {
            // The place in the window is no property: follow what moves it.
            void page.height
            void customizeButton.y
            return page.Window.height - customizeButton.mapToItem(null, 0, 0).y
        }
    }

    Component { id: emptyTile; Item {} }
    Component {
        id: healthTile
        HealthTile {
            router: page.router
            health: page.controller.tiles.health
            runtime: page.controller.runtime
            settingsNavigationEnabled: page.controller.settingsNavigationEnabled
        }
    }
    Component {
        id: favoritesTile
        FavoritesTile {
            router: page.router
            favorites: page.controller.tiles.favorites
            onAddRequested: {
                favoritesSheet.active = true
                favoritesSheet.item.open()
            }
        }
    }
    Component {
        id: eventsTile
        EventsTile { router: page.router; rows: page.controller.tiles.events }
    }
    Component {
        id: alertsTile
        AlertsTile { router: page.router; rows: page.controller.tiles.alerts }
    }
    Component {
        id: resourcesTile
        ResourcesTile { router: page.router; rows: page.controller.tiles.resources }
    }
    Component {
        id: cameraTile
        CameraGridTile { router: page.router; cameras: page.controller.tiles.cameras }
    }
    Component {
        id: infraTile
        InfraHealthTile { router: page.router; infra: page.controller.tiles.infra }
    }
    Component {
        id: areaTile
        AreaRollupTile {
            router: page.router
            status: page.controller.areasStatus
            rows: page.controller.areaRollups
        }
    }
    Component {
        id: workflowsTile
        WorkflowsTile {
            router: page.router
            status: page.controller.workflowsStatus
            rows: page.controller.workflows
        }
    }
    Component {
        id: monitorsTile
        MonitorsTile {
            router: page.router
            status: page.controller.monitorsStatus
            rows: page.controller.monitors
        }
    }

    // The sheets are made when first asked for, then kept.
    Loader {
        id: addSheet
        active: false
        sourceComponent: AddDashboardWidgetSheet {
            objectName: "addWidgetSheet"
            onChosen: (typeId) => page.controller.add(typeId)
        }
    }
    Loader {
        id: favoritesSheet
        active: false
        sourceComponent: AddFavoritesSheet {
            objectName: "addFavoritesSheet"
            onSaved: page.controller.reload()
        }
    }
}
