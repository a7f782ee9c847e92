import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Alerts

// One alert of the alerts page: its card with the selection box, the priority menu, the
// summary, status and latest history, and for an open alert the action bar.
KestruneCard {
    id: row

    required property AlertsPageController controller
    // The card's title: the alert's title as the model words it.
    required title
    required property string alertId
    required property string severity
    required property string status
    required property string summary
    required property var history
    required property bool isOpen
    required property bool selected
    signal customSuppressRequested(string alertId)

    objectName: "alertRow_" + alertId
    onIsOpenChanged: if (isOpen) actions.active = true

    leading: KestruneCheckBox {
        objectName: "rowCheckBox"
        // Never disabled, not even while the page is busy.
        checked: row.selected
        Accessible.name: row.selected ? "Deselect alert" : "Select alert"
        onToggled: row.controller.toggleSelected(row.alertId, checked)
    }

    trailing: AlertPriorityMenu {
        objectName: "priorityButton"
        severity: row.severity
        priorities: row.controller.priorities
        busy: row.controller.busy
        onChosen: (priority) => row.controller.changePriority(row.alertId, priority)
    }

    ColumnLayout {
        spacing: 0

        AlertSummarySection {
            Layout.fillWidth: true
            summary: row.summary
        }
        Text {
            objectName: "statusText"
            Layout.topMargin: 8
            textFormat: Text.PlainText
            text: "Status: " + row.status
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurface
        }
        Repeater {
            model: row.history
            Text {
                required property string modelData
                required property int index
                Layout.topMargin: index === 0 ? 8 : 0
                Layout.bottomMargin: 2
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: modelData
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodySmall
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        // Made when the row first shows an open alert, then kept: a closed alert has none.
        Loader {
            id: actions
            objectName: "actionButtons"
            visible: row.isOpen
            active: false
            Layout.topMargin: 12
            Layout.fillWidth: true
            Component.onCompleted: if (row.isOpen) active = true
            sourceComponent: AlertActionButtons {
                busy: row.controller.busy
                onAcknowledge: row.controller.acknowledgeAlert(row.alertId)
                onSuppress: (duration) => row.controller.suppressFor(row.alertId, duration)
                onCustomSuppress: row.customSuppressRequested(row.alertId)
            }
        }
    }
}
