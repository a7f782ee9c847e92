import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// Which contexts' alerts are shown and which raise desktop notifications.
Rectangle {
    id: root

    readonly property AlertSettingsModel model: AlertSettingsModel {}

    color: KestruneTheme.colorScheme.surfaceContainerLow
    radius: 12
    implicitWidth: 360
    implicitHeight: rows.implicitHeight + 32

    ColumnLayout {
        id: rows
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ContextPreferenceRow {
            objectName: "visibility"
            Layout.fillWidth: true
            title: "Visibility"
            personalSelected: root.model.personalVisible
            workSelected: root.model.workVisible
            onPersonalToggled: root.model.toggleVisibility("personal")
            onWorkToggled: root.model.toggleVisibility("work")
        }
        ContextPreferenceRow {
            objectName: "notifications"
            Layout.fillWidth: true
            title: "Notifications"
            personalSelected: root.model.personalNotified
            workSelected: root.model.workNotified
            onPersonalToggled: root.model.toggleNotification("personal")
            onWorkToggled: root.model.toggleNotification("work")
        }
    }
}
