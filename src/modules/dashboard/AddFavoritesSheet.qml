import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Dashboard

// The context's resources with ticks; "Add Selected" stores them as favourites in the order
// they were ticked, closes the sheet and reloads the dashboard.
BottomSheet {
    id: sheet

    readonly property FavoritesSheetController controller: FavoritesSheetController {
        onSaved: {
            sheet.close()
            sheet.saved()
        }
    }
    signal saved

    maxHeightRatio: 1
    onOpened: controller.start()
    // A sheet closed while it saves reloads nothing.
    onAboutToHide: controller.dismiss()

    contentItem: ColumnLayout {
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: "Add Favorites"
            font: KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Item { implicitHeight: 8 }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Select resources to pin on your dashboard."
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Item { implicitHeight: 16 }
        Item {
            Layout.fillWidth: true
            visible: sheet.controller.loading
            implicitHeight: 32 + 48 + 32
            KestruneCircularProgress { anchors.centerIn: parent; running: parent.visible }
        }
        Text {
            objectName: "noResources"
            textFormat: Text.PlainText
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            visible: !sheet.controller.loading && sheet.controller.resources.length === 0
            text: "No resources discovered yet."
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "favoritesList"
            Layout.fillWidth: true
            visible: !sheet.controller.loading && sheet.controller.resources.length > 0
            implicitHeight: DashboardLayoutRules.favoritesListHeight(sheet.parent ? sheet.parent.height : 600)
            clip: true
            model: sheet.controller.resources
            delegate: Item {
                id: resourceRow
                required property var modelData
                required property int index
                width: list.width
                height: 64
                enabled: !sheet.controller.saving && !modelData.fixed
                KestruneDivider { width: parent.width; visible: resourceRow.index > 0 }
                RowLayout {
                    anchors.fill: parent
                    anchors.rightMargin: 16
                    spacing: 8
                    KestruneCheckBox {
                        objectName: "favoriteBox_" + resourceRow.modelData.id
                        checked: sheet.controller.tickedIds.indexOf(resourceRow.modelData.id) >= 0
                        onClicked: sheet.controller.toggle(resourceRow.modelData.id, checked)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: resourceRow.modelData.name
                            elide: Text.ElideRight
                            font: KestruneTheme.textTheme.bodyLarge
                            color: KestruneTheme.colorScheme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: resourceRow.modelData.type
                            elide: Text.ElideRight
                            font: KestruneTheme.textTheme.bodyMedium
                            color: KestruneTheme.colorScheme.onSurfaceVariant
                        }
                    }
                    KestruneIcon {
                        name: resourceRow.modelData.icon
                        outlined: resourceRow.modelData.outlined
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }
        }
        CopyableErrorMessage {
            objectName: "favoritesError"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: sheet.controller.error.length > 0
            message: sheet.controller.error
        }
        KestruneButton {
            objectName: "addSelected"
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: "Add Selected"
            busy: sheet.controller.saving
            // With nothing ticked it still answers: the error says what to do.
            enabled: !sheet.controller.saving && !sheet.controller.loading
            onClicked: sheet.controller.saveSelected()
        }
    }
}
