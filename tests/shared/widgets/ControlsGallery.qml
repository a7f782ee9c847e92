import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// Every Material 3 control of Kestrune.Shared, in each of its states, for screenshots in
// both themes. openMenu() and openDialog() show the popups.
Window {
    id: window
    width: 1280
    height: 800
    color: KestruneTheme.colorScheme.surface

    property int segment: 1
    property bool filterA: true
    property bool filterB: false

    function openMenu() { menu.popup(menuButton, 0, menuButton.height + 4) }
    function openDialog() { dialog.open() }
    function closePopups() { menu.close(); dialog.close() }

    component Caption: Text {
        font: KestruneTheme.textTheme.titleSmall
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 32

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 560
            spacing: 16

            Caption { text: "Buttons" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneButton { text: "Filled" }
                KestruneButton { text: "Tonal"; variant: "tonal" }
                KestruneButton { text: "Outlined"; variant: "outlined" }
                KestruneButton { text: "Text"; variant: "text" }
                KestruneButton { text: "Elevated"; variant: "elevated" }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneButton { text: "Connect"; iconName: "link" }
                KestruneButton { text: "Disconnect"; variant: "outlined"; iconName: "link_off" }
                KestruneButton { text: "Saving"; busy: true }
                KestruneButton { text: "Use kiosk mode"; variant: "outlined"; busy: true }
                KestruneButton { text: "Disabled"; enabled: false }
                KestruneButton { text: "Disabled"; variant: "outlined"; enabled: false }
                KestruneButton {
                    text: "Suppress"; variant: "outlined"
                    accent: KestruneTokens.severityColor("critical")
                }
            }
            Caption { text: "Icon buttons" }
            Row {
                spacing: 8
                KestruneIconButton { iconName: "settings"; iconOutlined: true; tooltip: "Settings" }
                KestruneIconButton { iconName: "star"; checkable: true; checked: true }
                KestruneIconButton { iconName: "add"; variant: "filled" }
                KestruneIconButton { iconName: "edit"; variant: "tonal"; iconOutlined: true }
                KestruneIconButton { iconName: "delete"; variant: "outlined"; iconOutlined: true }
                KestruneIconButton { iconName: "delete"; enabled: false }
            }
            Caption { text: "Text fields" }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 16
                rowSpacing: 8
                KestruneTextField { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Username"; supportingText: "Letters and digits" }
                KestruneTextField { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Display name"; text: "Ada Lovelace" }
                KestruneTextField {
                    Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Password"; text: "secret"
                    echoMode: TextInput.Password; errorText: "Wrong password"
                    trailingIconName: "error"
                }
                KestruneTextField {
                    Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Warning"; text: "80"; suffixText: "%"
                    variant: "filled"
                }
                KestruneTextField { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Search"; leadingIconName: "search"; variant: "filled" }
                KestruneTextField { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; label: "Disabled"; text: "read only"; enabled: false }
            }
            Caption { text: "Progress" }
            RowLayout {
                spacing: 24
                KestruneCircularProgress {}
                KestruneCircularProgress { indeterminate: false; value: 0.65 }
                KestruneCircularProgress { size: 18 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    KestruneLinearProgress { Layout.preferredWidth: 240 }
                    KestruneLinearProgress { Layout.preferredWidth: 240; indeterminate: false; value: 0.4 }
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 16

            Caption { text: "Selection" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneSwitch { checked: true }
                KestruneSwitch { checked: false }
                KestruneSwitch { text: "Kiosk mode"; checked: true; enabled: false }
                KestruneCheckBox { text: "Remember"; checked: true }
                KestruneCheckBox { text: "Partly"; tristate: true; checkState: Qt.PartiallyChecked }
                KestruneCheckBox { text: "Off" }
                KestruneRadioButton { text: "Light"; checked: true }
                KestruneRadioButton { text: "Dark" }
            }
            Caption { text: "Chips" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneChip { text: "Connected (/var/run/docker.sock)"; iconName: "check_circle" }
                KestruneChip { text: "Cameras"; variant: "filter"; selected: window.filterA; onClicked: window.filterA = !window.filterA }
                KestruneChip { text: "Hosts"; variant: "filter"; selected: window.filterB; onClicked: window.filterB = !window.filterB }
                KestruneChip { text: "kitchen"; variant: "input"; removable: true }
                KestruneChip { text: "Try a scene"; variant: "suggestion" }
            }
            Caption { text: "Segmented button" }
            KestruneSegmentedButton {
                model: ["Day", "Week", "Month"]
                currentIndex: window.segment
                onActivated: (index) => window.segment = index
            }
            KestruneSegmentedButton {
                Layout.fillWidth: true
                model: [{ text: "All", value: "all" }, { text: "Unhealthy", value: "unhealthy", iconName: "error" },
                        { text: "Healthy", value: "healthy" }]
                currentIndex: 0
            }
            Caption { text: "Menu and list" }
            KestruneButton {
                id: menuButton
                text: "Open menu"
                variant: "tonal"
                iconName: "menu"
                onClicked: window.openMenu()
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: list.implicitHeight
                radius: 12
                color: KestruneTheme.colorScheme.surfaceContainerLow
                Column {
                    id: list
                    width: parent.width
                    KestruneListItem { width: parent.width; text: "Living room lamp"; leadingIconName: "lightbulb"; trailingText: "On" }
                    KestruneDivider { width: parent.width - 32; x: 16 }
                    KestruneListItem {
                        width: parent.width; text: "Front door camera"; supportingText: "Last motion 2 min ago"
                        leadingIconName: "videocam"; trailingIconName: "chevron_right"
                    }
                }
            }
            Caption { text: "Tooltips" }
            Row {
                spacing: 96
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: KestruneTheme.colorScheme.secondaryContainer
                    KestruneToolTip { id: tip; text: "Beside, to the right"; side: "right"; delay: 0 }
                    // Opened once the window is shown; a popup opened before that stays hidden.
                    Timer { interval: 200; running: true; onTriggered: tip.open() }
                }
            }
        }
    }

    KestruneMenu {
        id: menu
        KestruneMenuItem { text: "Profile"; iconName: "person" }
        KestruneMenuItem { text: "Settings"; iconName: "settings"; trailingText: "Ctrl+," }
        KestruneMenuItem { text: "Disabled item"; iconName: "block"; enabled: false }
        KestruneMenuSeparator {}
        KestruneMenuItem { text: "Sign out"; iconName: "logout" }
    }

    KestruneDialog {
        id: dialog
        title: "Use kiosk mode?"
        text: "Kiosk mode skips sign-in and opens Kestrune directly. This device will not have password-protected local accounts."
        actions: [
            KestruneButton { text: "Cancel"; variant: "text"; onClicked: dialog.reject() },
            KestruneButton { text: "Continue"; variant: "text"; onClicked: dialog.accept() }
        ]
    }
}
