import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Alerts

// The alerts page: preferences toggle and refresh, the alert preferences panel, then the
// selection bar over the list of alerts. All state and operations live in the controller.
Item {
    id: page

    property var router
    property var arguments: ({})
    readonly property AlertsPageController controller: AlertsPageController {}

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    readonly property bool compact: KestruneTokens.isCompact(windowWidth)

    objectName: "alertsPage"

    RowLayout {
        id: topRow
        x: page.gutter
        y: 8
        width: page.width - 2 * page.gutter
        spacing: 0

        Item { Layout.fillWidth: true }
        KestruneIconButton {
            objectName: "alertSettingsToggle"
            iconName: "settings"
            iconOutlined: !page.controller.showSettings
            tooltip: page.controller.showSettings ? "Hide alert settings" : "Alert settings"
            onClicked: page.controller.toggleSettings()
        }
        KestruneIconButton {
            objectName: "alertsRefresh"
            iconName: "refresh"
            tooltip: "Refresh"
            onClicked: page.controller.refresh()
        }
    }

    Item {
        id: settingsArea
        x: page.gutter
        anchors.top: topRow.bottom
        anchors.topMargin: 8
        width: page.width - 2 * page.gutter
        height: page.controller.showSettings ? flyout.implicitHeight : 0

        AlertSettingsFlyout {
            id: flyout
            objectName: "alertSettingsFlyout"
            width: Math.min(parent.width, 480)
            wanted: page.controller.showSettings
            opacity: page.controller.showSettings ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }

    Item {
        id: listArea
        objectName: "alertsListArea"
        anchors.top: settingsArea.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.gutter
        x: page.gutter
        width: page.width - 2 * page.gutter

        KestruneCircularProgress {
            objectName: "alertsLoading"
            anchors.centerIn: parent
            visible: page.controller.status === "loading"
            running: visible
        }

        EmptyState {
            objectName: "alertsEmpty"
            anchors.fill: parent
            visible: page.controller.status === "empty"
            icon: "notifications_active"
            title: "No alerts"
            message: "Alerts raised by the monitoring engine appear here."
        }

        ColumnLayout {
            anchors.fill: parent
            visible: page.controller.status === "data"
            spacing: 8

            RowLayout {
                objectName: "selectionBar"
                Layout.fillWidth: true
                spacing: 0

                KestruneCheckBox {
                    objectName: "headerCheckBox"
                    enabled: !page.controller.busy
                    tristate: page.controller.headerState === Qt.PartiallyChecked
                    checkState: page.controller.headerState
                    // The controller decides the next state.
                    nextCheckState: function() { return checkState }
                    Accessible.name: page.controller.headerLabel
                    onClicked: page.controller.pressHeader()
                }
                Item { implicitWidth: 8 }
                Text {
                    objectName: "selectionText"
                    textFormat: Text.PlainText
                    visible: page.controller.selectedCount < 2
                    text: page.controller.selectionText
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                KestruneButton {
                    objectName: "acknowledgeAll"
                    visible: page.controller.selectedCount >= 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    variant: "tonal"
                    text: "Acknowledge\nall"
                    enabled: page.controller.bulkEnabled
                    implicitHeight: 44
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 6
                    bottomPadding: 6
                    contentItem: BulkLabel { button: parent }
                    onClicked: page.controller.acknowledgeSelected()
                }
                Item { visible: page.controller.selectedCount >= 2; implicitWidth: 8 }
                KestruneButton {
                    objectName: "suppressAll"
                    visible: page.controller.selectedCount >= 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    variant: "outlined"
                    text: "Suppress\nall"
                    enabled: page.controller.bulkEnabled
                    implicitHeight: 44
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 6
                    bottomPadding: 6
                    contentItem: BulkLabel { button: parent }
                    onClicked: page.controller.suppressSelected()
                }
                Item {
                    Layout.fillWidth: page.controller.selectedCount === 1
                    implicitWidth: page.controller.selectedCount >= 2 ? 8 : 0
                }
                KestruneButton {
                    objectName: "clearSelection"
                    visible: page.controller.selectedCount >= 1
                    variant: "text"
                    text: "Clear"
                    enabled: !page.controller.busy
                    onClicked: page.controller.clearSelection()
                }
                Item {
                    Layout.fillWidth: page.controller.selectedCount === 0
                }
            }

            ListView {
                id: list
                objectName: "alertsList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                model: page.controller.alerts
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                // Cards past the view's edges are made and kept in the tab chain, so Tab goes on
                // to the next card below (or above) and the view follows it.
                displayMarginBeginning: 420
                displayMarginEnd: 420
                footer: Item {
                    width: 1
                    height: KestruneTokens.listBottomClearance(page.windowWidth, false)
                }
                T.ScrollBar.vertical: T.ScrollBar {
                    id: scrollBar
                    policy: T.ScrollBar.AsNeeded
                    implicitWidth: 6
                    contentItem: Rectangle {
                        radius: 3
                        color: KestruneTheme.colorScheme.outline
                        opacity: scrollBar.active ? 0.8 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                    }
                }

                delegate: AlertRow {
                    width: ListView.view.width
                    controller: page.controller
                    onCustomSuppressRequested: (alertId) => picker.ask(alertId)
                }
            }
        }
    }

    // Made when first asked for: a custom end is seldom set.
    Loader {
        id: picker
        property string alertId
        active: false

        function ask(id) {
            alertId = id
            active = true
            item.open()
        }

        sourceComponent: AlertSuppressUntilPicker {
            objectName: "suppressUntilPicker"
            // Nothing came back (cancelled, or a time not in the future): nothing is sent.
            onFinished: (until) => {
                if (until)
                    page.controller.suppressUntilTime(picker.alertId, until)
            }
        }
    }
}
