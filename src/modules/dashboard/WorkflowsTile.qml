import QtQuick
import Kestrune.Shared

// The daemon's first five workflows.
DaemonListTile {
    id: tile

    title: "Workflows"
    route: "/workflows"
    failedText: "Failed to load workflows."
    connectText: "Connect to kestruned to view workflows."
    noneText: "No workflows configured."
    delegate: DashboardListRow {
        id: entry
        required property var modelData
        required property int index
        width: parent ? parent.width : 0
        divided: index > 0
        title: entry.modelData.name
        subtitle: entry.modelData.enabled ? "Enabled" : "Disabled"
        leading: Component { KestruneIcon { name: "account_tree"; outlined: true } }
        trailing: Component {
            KestruneIcon { name: "chevron_right"; color: KestruneTheme.colorScheme.onSurfaceVariant }
        }
        onTapped: tile.router.go("/workflows")
    }
}
