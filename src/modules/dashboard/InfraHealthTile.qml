import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The infrastructure providers as chips, a summary line and their first eight resources;
// rows open the resource above the dashboard.
DashboardTileFrame {
    id: tile
    property var infra: ({providers: [], rows: [], summary: ""})

    title: "Infrastructure"
    route: "/resources"
    emptyText: "Add Docker, Proxmox, Kubernetes, or Local Network providers to see infra health."
    empty: infra.providers.length === 0

    Column {
        width: parent.width
        spacing: 0
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: tile.infra.providers
                delegate: KestruneChip {
                    required property var modelData
                    text: modelData.name
                    iconName: modelData.icon
                }
            }
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "infraSummary"
            textFormat: Text.PlainText
            width: parent.width
            text: tile.infra.summary
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurface
        }
        Item { width: 1; height: 8 }
        Repeater {
            model: tile.infra.rows
            delegate: DashboardListRow {
                id: entry
                required property var modelData
                width: parent.width
                sideInset: 0
                title: entry.modelData.name
                subtitle: entry.modelData.type
                leading: Component {
                    KestruneIcon {
                        size: 20
                        outlined: true
                        name: entry.modelData.online ? "check_circle" : "error"
                        color: entry.modelData.online ? KestruneTheme.colorScheme.primary
                                                      : KestruneTheme.colorScheme.error
                    }
                }
                onTapped: tile.router.push("/resources/" + encodeURIComponent(entry.modelData.id))
            }
        }
    }
}
