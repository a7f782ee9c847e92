import QtQuick
import Kestrune.Shared

// The newest events of the context; every row opens the events settings.
DashboardTileFrame {
    id: tile
    property var rows: []

    title: "Recent Events"
    route: "/settings/events"
    emptyText: "No recent events."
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
            leading: Component { SeverityBadge { severity: entry.modelData.severity; dense: true } }
            trailing: Component {
                Text {
                    textFormat: Text.PlainText
                    text: entry.modelData.time
                    font: KestruneTheme.textTheme.bodySmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
            onTapped: tile.router.go("/settings/events")
        }
    }
}
