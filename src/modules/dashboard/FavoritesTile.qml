import QtQuick
import Kestrune.Shared

// The context's favourite resources as chips; a context without favourites offers the sheet
// that adds them.
DashboardTileFrame {
    id: tile

    property var favorites: ({count: 0, chips: []})
    signal addRequested

    title: "Favorites"

    Item {
        width: parent.width
        implicitHeight: tile.favorites.count === 0 ? addButton.implicitHeight
                        : tile.favorites.chips.length > 0 ? chips.implicitHeight
                        : countText.implicitHeight
        height: implicitHeight

        KestruneButton {
            id: addButton
            objectName: "addFavoritesNow"
            visible: tile.favorites.count === 0
            variant: "text"
            text: "Add Favorites Now"
            onClicked: tile.addRequested()
        }
        Flow {
            id: chips
            width: parent.width
            spacing: 8
            visible: tile.favorites.count > 0 && tile.favorites.chips.length > 0
            Repeater {
                model: tile.favorites.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property color critical: KestruneTokens.severityColor("critical")
                    objectName: "favoriteChip"
                    implicitWidth: chipRow.implicitWidth + 24
                    implicitHeight: 32
                    radius: 8
                    color: modelData.inError ? Qt.rgba(critical.r, critical.g, critical.b, 0.18)
                                             : KestruneTheme.colorScheme.surfaceContainerLow
                    border.width: 1
                    border.color: KestruneTheme.colorScheme.outlineVariant
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        KestruneIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: chip.modelData.icon
                            outlined: chip.modelData.outlined
                            size: 18
                            color: KestruneTheme.colorScheme.onSurfaceVariant
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.name
                            font: KestruneTheme.textTheme.labelLarge
                            color: KestruneTheme.colorScheme.onSurface
                        }
                    }
                }
            }
        }
        Text {
            id: countText
            textFormat: Text.PlainText
            visible: tile.favorites.count > 0 && tile.favorites.chips.length === 0
            text: tile.favorites.count + " favorites"
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
}
