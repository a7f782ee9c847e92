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
            objectName: "eventsCard"
            Layout.fillWidth: true
            visible: panel.controller.status === "data"
            contentPadding: 0

            Column {
                Repeater {
                    model: panel.controller.events
                    delegate: Column {
                        id: entry
                        required property int index
                        required property string badge
                        required property string title
                        required property string subtitle
                        required property string time
                        width: parent ? parent.width : 0

                        KestruneDivider {
                            visible: entry.index > 0
                            width: parent.width
                        }
                        // Up to a hundred rows: those past the first screen are made over the
                        // next frames, so that the page shows without waiting for all of them.
                        Loader {
                            width: parent.width
                            asynchronous: entry.index >= 20
                            sourceComponent: EventRow {
                                badge: entry.badge
                                title: entry.title
                                subtitle: entry.subtitle
                                time: entry.time
                            }
                        }
                    }
                }
            }
        }
    }
}
