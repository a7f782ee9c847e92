import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Dashboard

// The tile types not yet on the dashboard, in 1 to 3 columns; a tap adds the type.
BottomSheet {
    id: sheet

    property var options: []
    signal chosen(string typeId)

    contentItem: ColumnLayout {
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: "Add Widget"
            font: KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Item { implicitHeight: 8 }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Choose a widget to add to your dashboard."
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Item { implicitHeight: 16 - scroller.ringRoom }
        Flickable {
            id: scroller
            objectName: "widgetOptions"
            // Room for the focus ring of a card at an edge, drawn outside the card: the view's
            // clip cut the first card's off.
            readonly property real ringRoom: 5
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: -ringRoom
            Layout.rightMargin: -ringRoom
            implicitHeight: flow.implicitHeight + 2 * ringRoom
            contentHeight: flow.implicitHeight + 2 * ringRoom
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Flow {
                id: flow
                x: scroller.ringRoom
                y: scroller.ringRoom
                width: scroller.width - 2 * scroller.ringRoom
                spacing: 8
                readonly property int columns: DashboardLayoutRules.sheetColumns(width)
                Repeater {
                    model: sheet.options
                    delegate: KestruneCard {
                        required property var modelData
                        objectName: "widgetOption_" + modelData.id
                        width: (flow.width - (flow.columns - 1) * 8) / flow.columns
                        leftMargin: 0; rightMargin: 0; topMargin: 0; bottomMargin: 0
                        scrollable: false
                        tappable: true
                        onTap: {
                            sheet.close()
                            sheet.chosen(modelData.id)
                        }
                        RowLayout {
                            spacing: 12
                            KestruneIcon {
                                name: modelData.icon
                                outlined: modelData.outlined
                                color: KestruneTheme.colorScheme.primary
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: modelData.title
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font: KestruneTheme.textTheme.titleSmall
                                color: KestruneTheme.colorScheme.onSurface
                            }
                            KestruneIcon {
                                name: "add"
                                color: KestruneTheme.colorScheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
