import QtQuick
import Kestrune.Shared

// A titled block of the detail page: the title in title large, 12 of space, then its content.
Column {
    id: root

    property string title
    default property alias content: body.data

    spacing: 12

    Text {
        textFormat: Text.PlainText
        width: root.width
        text: root.title
        elide: Text.ElideRight
        font: KestruneTheme.textTheme.titleLarge
        color: KestruneTheme.colorScheme.onSurface
    }
    Column {
        id: body
        width: root.width
        spacing: 0
    }
}
