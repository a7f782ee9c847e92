import QtQuick
import Kestrune.Shared

// The most severe open alerts; every row opens the alerts page.
DashboardTileFrame {
    id: tile
    property var rows: []

    title: "Alerts"
    route: "/alerts"
    emptyText: "No open alerts."
    empty: rows.length === 0

    DashboardListCard {
        width: parent.width
        rows: tile.rows
        delegate: DashboardListRow {
            id: entry
            required property var modelData
            required property int index
            width: parent ? parent.width : 0
            divided: index > 0
            title: entry.modelData.title
            subtitle: entry.modelData.subtitle
            trailing: Component { SeverityBadge { severity: entry.modelData.severity; dense: true } }
            onTapped: tile.router.go("/alerts")
        }
    }
}
