import QtQuick
import Kestrune.Shared

// Up to eight cameras in two columns; a cell opens the camera's page. No stream is played.
DashboardTileFrame {
    id: tile
    property var cameras: []

    title: "Cameras"
    route: "/resources"
    emptyText: "No cameras discovered yet."
    empty: cameras.length === 0

    Grid {
        id: grid
        width: parent.width
        columns: 2
        spacing: 8
        readonly property real cellWidth: (width - 8) / 2

        Repeater {
            model: tile.cameras
            delegate: Rectangle {
                required property var modelData
                objectName: "cameraCell"
                width: grid.cellWidth
                height: width / 1.6
                radius: 8
                color: KestruneTheme.colorScheme.surfaceContainerHighest

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: KestruneTheme.colorScheme.onSurface
                    opacity: cellArea.pressed ? 0.12 : cellArea.hovered ? 0.08 : 0
                }
                KestruneIcon {
                    x: 12
                    y: 12
                    name: "videocam"
                    outlined: true
                    size: 28
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    x: 12
                    width: parent.width - 24
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12
                    text: modelData.name
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: KestruneTheme.textTheme.titleSmall
                    color: KestruneTheme.colorScheme.onSurface
                }
                KestruneTapArea {
                    id: cellArea
                    radius: parent.radius
                    ringInset: true
                    Accessible.name: modelData.name
                    onClicked: tile.router.go("/resources/" + encodeURIComponent(modelData.id))
                }
            }
        }
    }
}
