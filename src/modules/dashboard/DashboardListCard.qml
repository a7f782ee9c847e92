import QtQuick
import Kestrune.Shared

// The card of a list tile: one `delegate` per entry of `rows` (each sees `modelData` and
// `index`), clipped to the card's shape.
Rectangle {
    id: card

    property var rows: []
    property Component delegate

    implicitHeight: column.implicitHeight
    radius: 12
    color: KestruneTheme.current.cardColor
    border.width: 1
    border.color: KestruneTheme.colorScheme.outlineVariant
    clip: true

    Column {
        id: column
        width: card.width
        Repeater {
            model: card.rows
            delegate: card.delegate
        }
    }
}
