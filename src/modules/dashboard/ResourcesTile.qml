import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The five most recently updated resources with their status.
DashboardTileFrame {
    id: tile
    property var rows: []

    title: "Resources"
    route: "/resources"
    emptyText: "No resources discovered yet."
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
            title: entry.modelData.name
            subtitle: entry.modelData.type
            leading: Component {
                KestruneIcon {
                    name: entry.modelData.icon
                    outlined: entry.modelData.outlined
                    color: entry.modelData.inError ? KestruneTheme.colorScheme.error
                                       : KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
            trailing: Component {
                RowLayout {
                    spacing: 8
                    StatusPill {
                        label: entry.modelData.statusLabel
                        color: entry.modelData.statusLabel === "Offline"
                               ? KestruneTheme.colorScheme.onSurfaceVariant : entry.modelData.statusColor
                    }
                    KestruneIcon { name: "chevron_right"; color: KestruneTheme.colorScheme.onSurfaceVariant }
                }
            }
            onTapped: tile.router.go("/resources/" + encodeURIComponent(entry.modelData.id))
        }
    }
}
