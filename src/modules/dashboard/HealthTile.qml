import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Dashboard

// Providers, resources, open alerts and the runtime connection at a glance, packed into one
// to three columns by the tile's width; each card leads to the page that deals with it. The
// cards of a row share its height, their contents at the top, so their labels line up.
DashboardTileFrame {
    id: tile

    property var health: ({providers: [], resourceCount: 0, unhealthyCount: 0, openAlertCount: 0})
    property var runtime: ({value: "", caption: "", span: 1, status: "disconnected"})
    property bool settingsNavigationEnabled: true

    readonly property color critical: KestruneTokens.severityColor("critical")
    readonly property color criticalBackground: Qt.rgba(critical.r, critical.g, critical.b, 0.15)
    readonly property var spans: [1, 1, 1, runtime.span]

    title: "Health"

    Column {
        id: grid
        width: parent.width
        spacing: 8
        readonly property int columns: DashboardLayoutRules.flowColumns(width)
        readonly property real columnWidth: (width - (columns - 1) * 8) / columns
        // The rows change only when their grouping does, and not before the tile has a width:
        // a new list rebuilds every row, and a row rebuilt while its cards are still being
        // made (the tile is made over frames as its width settles) fails to make them.
        readonly property var rowsNow: width > 0 ? DashboardLayoutRules.flowRows(tile.spans, width)
                                                 : []
        property var rows: []
        Component.onCompleted: rows = rowsNow
        onRowsNowChanged: {
            if (JSON.stringify(rowsNow) !== JSON.stringify(rows))
                rows = rowsNow
        }

        Repeater {
            model: grid.rows
            delegate: Row {
                id: flowRow
                required property var modelData
                spacing: 8
                readonly property real rowHeight: {
                    let h = 0
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].cardHeight !== undefined)
                            h = Math.max(h, children[i].cardHeight)
                    return h
                }
                Repeater {
                    model: flowRow.modelData
                    delegate: Loader {
                        required property var modelData
                        readonly property real cardHeight: item ? item.implicitHeight : 0
                        width: grid.columnWidth * modelData.span + (modelData.span - 1) * 8
                        height: flowRow.rowHeight
                        sourceComponent: [providersCard, resourcesCard, alertsCard,
                                          runtimeCard][modelData.item]
                    }
                }
            }
        }
    }

    Component {
        id: providersCard
        KestruneCard {
            objectName: "providersCard"
            centresContent: false
            leftMargin: 0; rightMargin: 0; topMargin: 0; bottomMargin: 0
            scrollable: false
            tappable: tile.settingsNavigationEnabled
            onTap: tile.router.go("/settings/providers")
            RowLayout {
                spacing: 16
                KestruneIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "hub"
                    color: KestruneTheme.colorScheme.primary
                }
                // Every line fills the width, or the column keeps its narrow preferred width
                // and the row moves it away from the icon; top-aligned as the cards beside it.
                ColumnLayout {
                    objectName: "providersColumn"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    Text {
                        objectName: "providersLabel"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: "Providers"
                        font: KestruneTheme.textTheme.bodySmall
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: tile.health.providers.length === 0
                        text: "No enabled providers."
                        wrapMode: Text.Wrap
                        font: KestruneTheme.textTheme.bodySmall
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            model: tile.health.providers
                            delegate: RowLayout {
                                required property var modelData
                                spacing: 8
                                Rectangle {
                                    objectName: "trafficLight"
                                    implicitWidth: 12
                                    implicitHeight: 12
                                    radius: 6
                                    color: modelData.healthy ? "#43A047"
                                                             : KestruneTheme.colorScheme.error
                                    Accessible.name: modelData.healthy ? "OK" : "Error"
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    font: KestruneTheme.textTheme.bodyMedium
                                    color: KestruneTheme.colorScheme.onSurface
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: resourcesCard
        StatTile {
            readonly property bool unhealthy: tile.health.unhealthyCount > 0
            objectName: "resourcesCard"
            centresContent: false
            label: "Resources"
            icon: "devices_other"
            value: unhealthy ? tile.health.unhealthyCount + " unhealthy"
                             : String(tile.health.resourceCount)
            caption: unhealthy ? tile.health.resourceCount + " total" : ""
            accentColor: unhealthy ? tile.critical : null
            backgroundColor: unhealthy ? tile.criticalBackground : null
            tappable: true
            onTap: tile.router.go(unhealthy ? "/resources?health=unhealthy" : "/resources")
        }
    }
    Component {
        id: alertsCard
        StatTile {
            readonly property bool any: tile.health.openAlertCount > 0
            objectName: "alertsCard"
            centresContent: false
            label: "Critical Alerts"
            icon: "warning_amber"
            value: String(tile.health.openAlertCount)
            accentColor: any ? tile.critical : null
            backgroundColor: any ? tile.criticalBackground : null
            tappable: true
            onTap: tile.router.go("/alerts")
        }
    }
    Component {
        id: runtimeCard
        StatTile {
            readonly property bool failed: tile.runtime.status === "error"
            objectName: "runtimeCard"
            centresContent: false
            label: "Runtime"
            icon: ({disconnected: "cloud_off", connecting: "sync", connected: "check_circle",
                    error: "error"})[tile.runtime.status]
            value: tile.runtime.value
            caption: tile.runtime.caption
            accentColor: failed ? KestruneTheme.colorScheme.error : null
            backgroundColor: failed ? tile.criticalBackground : null
            tappable: tile.settingsNavigationEnabled
            onTap: tile.router.go("/settings")
        }
    }
}
