import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared
import Kestrune.App

// The full-window search over the user's local index: results follow the query as it is
// typed; choosing one closes the overlay and then goes to its route.
Popup {
    id: overlay

    required property GlobalSearchModel search
    required property AppRouter router

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        search.reset()
        field.text = ""
    }
    onOpened: field.forceActiveFocus()

    background: Rectangle { color: KestruneTheme.colorScheme.surface }

    contentItem: Item {
        Row {
            id: header
            width: parent.width
            height: 64
            leftPadding: 4
            rightPadding: 4

            KestruneIconButton {
                objectName: "searchBack"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "arrow_back"
                tooltip: "Back"
                onClicked: overlay.close()
            }
            TextField {
                id: field
                objectName: "searchOverlayField"
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 8 - 48 - (clear.visible ? 48 : 0)
                placeholderText: "Search"
                background: null
                font: KestruneTheme.textTheme.bodyLarge
                onTextEdited: overlay.search.query = text
            }
            KestruneIconButton {
                id: clear
                objectName: "searchClear"
                anchors.verticalCenter: parent.verticalCenter
                visible: overlay.search.query.length > 0
                iconName: "close"
                tooltip: "Clear"
                onClicked: {
                    field.text = ""
                    overlay.search.query = ""
                    field.forceActiveFocus()
                }
            }
        }
        Rectangle {
            id: rule
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: KestruneTheme.current.dividerColor
        }
        Item {
            anchors.top: rule.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            Text {
                objectName: "searchHint"
                anchors.centerIn: parent
                visible: overlay.search.status === "hint"
                text: "Search resources, alerts, events..."
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            BusyIndicator {
                objectName: "searchBusy"
                anchors.centerIn: parent
                visible: overlay.search.status === "loading"
                running: visible
            }
            Text {
                objectName: "searchNoResults"
                anchors.centerIn: parent
                visible: overlay.search.status === "empty"
                text: "No results"
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            ListView {
                objectName: "searchResults"
                anchors.fill: parent
                visible: overlay.search.status === "results"
                clip: true
                model: overlay.search.results
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "searchResult_" + index
                    width: ListView.view.width
                    height: 64
                    contentItem: Row {
                        spacing: 16
                        KestruneIcon {
                            objectName: "resultIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: row.modelData.icon
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: row.modelData.title
                                font: KestruneTheme.textTheme.bodyLarge
                                color: KestruneTheme.colorScheme.onSurface
                            }
                            Text {
                                text: row.modelData.type
                                font: KestruneTheme.textTheme.bodyMedium
                                color: KestruneTheme.colorScheme.onSurfaceVariant
                            }
                        }
                    }
                    onClicked: {
                        const route = modelData.route
                        overlay.close()
                        overlay.router.go(route)
                    }
                }
            }
        }
    }
}
