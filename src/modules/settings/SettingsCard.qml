import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A plain settings card: 20 px inside, a heading in title large and, 8 below, an explanation
// in body medium; the children follow in a column.
KestruneCard {
    id: card

    property string heading
    property string headingStyle: "titleLarge"
    property string explanation
    property real explanationGap: 16
    default property alias body: bodyColumn.data

    Layout.fillWidth: true
    contentPadding: 20

    // A positioner, not a layout: a layout nested in another loses the later height of a
    // child first measured at the narrow width it is made at (a wrapped error box kept ~95 px
    // too many), while a layout of its own re-lays itself whenever a child's height changes.
    child: Column {
        spacing: 0
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: card.heading.length > 0
            text: card.heading
            wrapMode: Text.Wrap
            font: card.headingStyle === "titleMedium" ? KestruneTheme.textTheme.titleMedium
                                                      : KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: card.explanation.length > 0
            topPadding: 8
            text: card.explanation
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Item {
            width: 1
            height: card.explanation.length > 0 ? card.explanationGap : 0
        }
        ColumnLayout {
            id: bodyColumn
            width: parent.width
            spacing: 0
        }
    }
}
