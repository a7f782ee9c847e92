import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The title row of a tile; "View all" replaces the location with the tile's route.
RowLayout {
    id: header

    property string title
    property string route
    property var router

    spacing: 8

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: header.title
        elide: Text.ElideRight
        font: KestruneTheme.textTheme.titleMedium
        color: KestruneTheme.colorScheme.onSurface
    }
    KestruneButton {
        objectName: "viewAll"
        visible: header.route.length > 0
        variant: "text"
        text: "View all"
        onClicked: if (header.router) header.router.go(header.route)
    }
}
