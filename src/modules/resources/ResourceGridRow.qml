import QtQuick
import Kestrune.Shared
import Kestrune.Resources

// One row of the resources grid: a section's header or a row of resource cards, as the list
// model gives them.
Item {
    id: row

    required property int index
    required property string kind
    required property string title
    required property var cards
    required property bool firstSection
    property ResourceListModel listModel
    property var router

    height: kind === "header" ? headerText.implicitHeight + (firstSection ? 0 : 24) + 8
                              : 210 + 12

    // A row the grid sets aside stops making its cards (a row kept aside too long is dropped,
    // its context first); taken back, it makes them again.
    ListView.onPooled: KestruneMaking.stop(row)
    ListView.onReused: {
        for (let i = 0; i < slots.count; ++i) {
            const slot = slots.itemAt(i)
            if (slot)
                slot.active = true
        }
    }

    Text {
        id: headerText
        textFormat: Text.PlainText
        visible: row.kind === "header"
        y: row.firstSection ? 0 : 24
        text: row.title
        font.family: KestruneTheme.textTheme.titleSmall.family
        font.pixelSize: KestruneTheme.textTheme.titleSmall.pixelSize
        font.weight: 600
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }

    Row {
        visible: row.kind === "cards"
        spacing: 12
        // Counted, not the cards themselves: a row given new cards (a search, a reload) binds
        // its cards again instead of making new ones.
        Repeater {
            id: slots
            model: row.kind === "cards" ? row.cards.length : 0
            // A card whose slot goes stops being made: the slot's context goes at once.
            onItemRemoved: (index, item) => KestruneMaking.stop(item)
            // The cards of the rows a window shows whole are made with their row; those of the
            // rows below over the next frames, so the first screen is not held up by them.
            Loader {
                id: slot
                required property int index
                width: (row.width - 12 * (row.listModel.columns - 1)) / row.listModel.columns
                height: 210
                asynchronous: row.index >= 3
                sourceComponent: ResourceCard {
                    card: row.cards[slot.index] || ({})
                    errorColor: row.listModel.errorBackgroundColor
                    onTapped: row.router && row.router.pushNamed("resource-detail",
                                                                 {resourceId: card.id})
                    onScanRequested: row.router && row.router.pushNamed(
                                         "resource-scan", {}, {resourceId: card.id})
                }
            }
        }
    }
}
