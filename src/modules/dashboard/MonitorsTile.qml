import QtQuick
import Kestrune.Shared

// The daemon's metric-threshold rules with the resources they watch.
DaemonListTile {
    id: tile

    title: "Monitors"
    route: "/resources?tab=monitors"
    failedText: "Failed to load monitors."
    connectText: "Connect to kestruned to view monitors."
    noneText: "No monitors configured."
    delegate: DashboardListRow {
        id: entry
        required property var modelData
        required property int index
        width: parent ? parent.width : 0
        divided: index > 0
        title: entry.modelData.label
        subtitle: entry.modelData.subtitle
        leading: Component {
            KestruneIcon {
                name: "monitor_heart"
                outlined: true
                color: entry.modelData.enabled ? KestruneTheme.colorScheme.onSurface
                                               : KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        trailing: Component {
            Item {
                implicitWidth: entry.modelData.enabled ? chevron.implicitWidth : off.implicitWidth
                implicitHeight: chevron.implicitHeight
                KestruneIcon {
                    id: chevron
                    visible: entry.modelData.enabled
                    name: "chevron_right"
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                Text {
                    id: off
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !entry.modelData.enabled
                    text: "Off"
                    font: KestruneTheme.textTheme.labelSmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
        }
        onTapped: tile.router.go("/resources?tab=monitors")
    }
}
