import QtQuick
import Kestrune.Shared

// One row per area: how many of its resources are online and unhealthy.
DashboardTileFrame {
    id: tile
    property string status: "empty"
    property var rows: []

    title: "Area rollups"
    route: "/resources?tab=areas"
    emptyText: "Create areas and assign resources to see cross-area health."
    empty: status === "empty"

    Column {
        width: parent.width
        KestruneCircularProgress {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tile.status === "loading"
            running: visible
            size: 32
        }
        Repeater {
            model: tile.status === "data" ? tile.rows : []
            delegate: DashboardListRow {
                id: entry
                required property var modelData
                width: parent.width
                sideInset: 0
                title: entry.modelData.name
                subtitle: entry.modelData.subtitle
                leading: Component {
                    KestruneIcon {
                        outlined: true
                        name: entry.modelData.unhealthy === 0 ? "map" : "warning_amber"
                        color: entry.modelData.unhealthy === 0 ? KestruneTheme.colorScheme.primary
                                                               : KestruneTheme.colorScheme.error
                    }
                }
                onTapped: tile.router.push("/areas/" + encodeURIComponent(entry.modelData.id))
            }
        }
    }
}
