import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// Which contexts' alerts are shown and which raise desktop notifications.
Rectangle {
    id: root

    readonly property AlertSettingsModel model: AlertSettingsModel {}
    /// False while a page keeps the flyout closed: its rows are made the first time it is
    /// wanted, then kept.
    property bool wanted: true

    color: KestruneTheme.colorScheme.surfaceContainerLow
    radius: 12
    implicitWidth: 360
    implicitHeight: (rows.item ? rows.item.implicitHeight : 0) + 32

    onWantedChanged: if (wanted) rows.active = true
    Component.onCompleted: if (wanted) rows.active = true

    Loader {
        id: rows
        anchors.fill: parent
        anchors.margins: 16
        active: false

        sourceComponent: ColumnLayout {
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
}
