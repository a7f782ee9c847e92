import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// What every tile is: its header, 16 pixels, then its content; an empty tile shows one
// muted sentence in place of the content.
ColumnLayout {
    id: tile

    property string title
    property string route
    property var router
    property string emptyText
    property bool empty: false
    /// Room kept free at the header's end, for the edit frame's remove button.
    property real headerEndMargin: 0
    default property alias content: holder.data

    spacing: 16

    DashboardSectionHeader {
        Layout.fillWidth: true
        Layout.rightMargin: tile.headerEndMargin
        title: tile.title
        route: tile.route
        router: tile.router
    }
    Text {
        objectName: "tileEmptyText"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: tile.empty
        text: tile.emptyText
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.bodyMedium
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
    Item {
        id: holder
        Layout.fillWidth: true
        visible: !tile.empty
        implicitHeight: childrenRect.height
    }
}
