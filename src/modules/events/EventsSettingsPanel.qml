import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Events

// The retention of the local event cache and the newest events of the active context. The
// events page shows it alone; the settings page shows it in its Events tab.
T.ScrollView {
    id: panel

    readonly property EventsPanelController controller: EventsPanelController {}
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)

    objectName: "eventsSettingsPanel"

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 2 * gutter

    // Scrolls even when everything fits.
    Component.onCompleted: {
        if (contentItem)
            contentItem.boundsBehavior = Flickable.DragAndOvershootBounds
    }

    T.ScrollBar.vertical: T.ScrollBar {
        id: scrollBar
        parent: panel
        x: panel.width - width
        height: panel.height
        policy: T.ScrollBar.AsNeeded
        implicitWidth: 6
        contentItem: Rectangle {
            radius: 3
            color: KestruneTheme.colorScheme.outline
            opacity: scrollBar.active ? 0.8 : 0
        }
    }

    ColumnLayout {
        id: column
        x: panel.gutter
        y: panel.gutter
        width: panel.availableWidth - 2 * panel.gutter
        spacing: 0

        KestruneCard {
            objectName: "retentionCard"
            Layout.fillWidth: true
            contentPadding: 20

            ColumnLayout {
                spacing: 0
                Text {
                    textFormat: Text.PlainText
                    text: "Event retention"
                    font: KestruneTheme.textTheme.titleLarge
                    color: KestruneTheme.colorScheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Local event cache retention in days (0 disables pruning)."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
                KestruneTextField {
                    objectName: "retentionField"
                    Layout.topMargin: 16
                    Layout.preferredWidth: 320
                    Layout.maximumWidth: parent.width
                    label: "Retention days"
                    variant: "outlined"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: panel.controller.retention
                    onTextEdited: panel.controller.retention = text
                }
                KestruneButton {
                    objectName: "saveRetention"
                    Layout.topMargin: 12
                    variant: "tonal"
                    text: "Save retention"
                    onClicked: panel.controller.save()
                }
            }
        }

        Item { implicitHeight: 16 }

        KestruneCircularProgress {
            objectName: "eventsLoading"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            visible: panel.controller.status === "loading"
            running: visible
        }

        KestruneCard {
            objectName: "noEvents"
            Layout.fillWidth: true
            visible: panel.controller.status === "empty"
            contentPadding: 32

            ColumnLayout {
                spacing: 0
                KestruneIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "timeline"
                    outlined: true
                    size: 48
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.topMargin: 12
                    Layout.alignment: Qt.AlignHCenter
                    text: "No events"
                    font: KestruneTheme.textTheme.titleMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.topMargin: 4
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Events from providers will appear here after sync."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
        }

        KestruneCard {
            id: eventsCard
            objectName: "eventsCard"
            Layout.fillWidth: true
            visible: panel.controller.status === "data"
            // Laid out but not drawn until the first rows are made: no half-made list shows.
            opacity: rows.shown ? 1 : 0
            contentPadding: 0

            Column {
                id: rows
                // How far down, in this column, rows are made: to the bottom of the view (and a
                // row more) at the furthest the view has been. Rows past it are made as a scroll
                // brings them near: made ahead, off the view, they drew a frame each for a
                // second after the page showed, with nothing on it moving.
                property real reach: 0
                /// The first rows in view are made over several frames (made at once they held
                /// the UI thread for tens of milliseconds), the list shown once they all are.
                /// Rows after that (a scroll, a new event) are made at once.
                property bool shown: false
                function showIfMade() {
                    if (shown || rowRepeater.count === 0)
                        return
                    for (let i = 0; i < rowRepeater.count; ++i) {
                        const row = rowRepeater.itemAt(i)
                        if (!row || row.status === Loader.Loading)
                            return
                    }
                    shown = true
                }
                function measure() {
                    const view = panel.contentItem
                    if (view && rows.Window.window)
                        reach = Math.max(reach, rows.mapFromItem(view, 0, view.height).y + 57)
                }
                width: parent ? parent.width : 0
                Component.onCompleted: measure()
                Connections {
                    target: panel.contentItem
                    function onContentYChanged() { rows.measure() }
                    function onHeightChanged() { rows.measure() }
                }
                Connections {
                    target: eventsCard
                    function onYChanged() { rows.measure() }
                    function onVisibleChanged() { rows.measure() }
                }

                Repeater {
                    id: rowRepeater
                    model: panel.controller.events
                    onCountChanged: rows.measure()
                    onItemAdded: rows.showIfMade()
                    // A row still being made stops as it goes, with its context.
                    onItemRemoved: (index, item) => KestruneMaking.stop(item)
                    // A row is made with its divider only when near: the delegate itself is the
                    // lightest item there is, as all hundred are made with the list.
                    delegate: Loader {
                        id: entry
                        required property int index
                        // Its roles read only once the row is made: a hundred rows' times
                        // formatted for the few shown cost the UI thread milliseconds.
                        required property var model
                        // (A row is at least 56 tall and a divider 1: a row's place is never
                        // above this, wherever the column has placed it yet.)
                        readonly property bool near: index * 57 < rows.reach
                        property bool made: near
                        onNearChanged: if (near) made = true
                        width: parent ? parent.width : 0
                        height: item ? item.implicitHeight : 57
                        active: made
                        asynchronous: !rows.shown
                        onStatusChanged: rows.showIfMade()
                        sourceComponent: Column {
                            KestruneDivider {
                                visible: entry.index > 0
                                width: entry.width
                            }
                            EventRow {
                                width: entry.width
                                badge: entry.model.badge
                                title: entry.model.title
                                subtitle: entry.model.subtitle
                                time: entry.model.time
                            }
                        }
                    }
                }
            }
        }
    }
}
