import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The runtime connection override: the sync switch, the runtime URL and token (read-only
// until the operator confirms a warning; the lock guards the screen only), Test and Save.
SettingsCard {
    id: card

    required property SettingsPageController controller
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property bool standalone: controller.connectionMode === "standalone"

    objectName: "runtimeConnectionCard"
    heading: "Runtime connection"
    explanation: standalone ? "Connected-mode settings (ignored while Standalone is active)."
                            : "Override runtime connection (e.g. connect to an external kestruned instance)."

    SettingsSwitchRow {
        objectName: "runtimeSyncSwitch"
        Layout.fillWidth: true
        title: "Enable runtime sync"
        on: card.controller.runtimeSyncEnabled
        enabled: !card.standalone
        onSwitched: (on) => card.controller.runtimeSyncEnabled = on
    }
    KestruneTextField {
        objectName: "runtimeUrlField"
        Layout.topMargin: 8
        Layout.fillWidth: true
        label: "Runtime URL"
        placeholderText: "127.0.0.1:7420"
        variant: card.controller.fieldsLocked ? "filled" : "outlined"
        readOnly: card.controller.fieldsLocked
        selectByMouse: !card.controller.fieldsLocked
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
        text: card.controller.url
        onTextEdited: card.controller.url = text
        trailingIconName: card.controller.fieldsLocked ? "lock" : "lock_open"
        trailingIconTooltip: card.controller.fieldsLocked ? "Unlock connection override"
                                                          : "Lock connection override"
        onTrailingIconClicked: card.lockPressed()
    }
    KestruneTextField {
        objectName: "runtimeTokenField"
        Layout.topMargin: 16
        Layout.fillWidth: true
        label: "Auth token"
        variant: card.controller.fieldsLocked ? "filled" : "outlined"
        readOnly: card.controller.fieldsLocked
        selectByMouse: !card.controller.fieldsLocked
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        text: card.controller.token
        onTextEdited: card.controller.token = text
        trailingIconName: card.controller.fieldsLocked ? "lock" : "lock_open"
        trailingIconTooltip: card.controller.fieldsLocked ? "Unlock connection override"
                                                          : "Lock connection override"
        onTrailingIconClicked: card.lockPressed()
    }
    RowLayout {
        Layout.topMargin: 16
        Layout.fillWidth: true
        KestruneButton {
            objectName: "testConnection"
            variant: "outlined"
            text: "Test connection"
            onClicked: card.controller.testConnection()
        }
        Item { Layout.fillWidth: true }
        KestruneButton {
            objectName: "saveRuntime"
            text: "Save"
            // Saving before the stored settings were read would write blanks over them.
            enabled: card.controller.configLoaded
            onClicked: card.controller.save()
        }
    }

    function lockPressed() {
        if (controller.fieldsLocked)
            unlockDialog.open()
        else
            controller.lockFields()
    }

    KestruneDialog {
        id: unlockDialog
        objectName: "unlockDialog"

        ColumnLayout {
            implicitWidth: 364
            spacing: 0
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                implicitWidth: 72
                implicitHeight: 72
                radius: 36
                color: Qt.rgba(card.scheme.errorContainer.r, card.scheme.errorContainer.g,
                               card.scheme.errorContainer.b, 0.45)
                border.width: 2
                border.color: Qt.rgba(card.scheme.error.r, card.scheme.error.g,
                                      card.scheme.error.b, 0.35)
                KestruneIcon {
                    anchors.centerIn: parent
                    name: "warning"
                    size: 40
                    color: card.scheme.error
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 24
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Be Careful"
                font.family: KestruneTheme.textTheme.headlineSmall.family
                font.pixelSize: KestruneTheme.textTheme.headlineSmall.pixelSize
                font.weight: Font.Bold
                font.letterSpacing: -0.3
                color: card.scheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 12
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.45
                text: "Use this to connect to an external runtime. If you don't know what that is, you probably shouldn't be touching it."
                font: KestruneTheme.textTheme.bodyLarge
                color: card.scheme.onSurfaceVariant
            }
            RowLayout {
                Layout.topMargin: 28
                Layout.bottomMargin: 24
                Layout.fillWidth: true
                spacing: 12
                KestruneButton {
                    objectName: "unlockCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    variant: "outlined"
                    text: "Cancel"
                    onClicked: unlockDialog.reject()
                }
                KestruneButton {
                    objectName: "unlockConfirm"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Unlock"
                    onClicked: unlockDialog.accept()
                }
            }
        }
        onAccepted: card.controller.unlockFields()
    }
}
