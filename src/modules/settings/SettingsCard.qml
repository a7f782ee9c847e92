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

    child: ColumnLayout {
        spacing: 0
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: card.heading.length > 0
            text: card.heading
            wrapMode: Text.Wrap
            font: card.headingStyle === "titleMedium" ? KestruneTheme.textTheme.titleMedium
                                                      : KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: card.explanation.length > 0
            text: card.explanation
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        ColumnLayout {
            id: bodyColumn
            Layout.topMargin: card.explanation.length > 0 ? card.explanationGap : 0
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
