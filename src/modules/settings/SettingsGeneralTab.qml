import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The General tab: appearance, passkeys (when the platform has them and outside the kiosk
// preview) and the embedded runtime's connection.
SettingsTabScroll {
    id: tab

    required property SettingsPageController controller

    objectName: "settingsGeneralTab"

    SettingsCard {
        objectName: "appearanceCard"
        heading: "Appearance"
        explanation: "Choose how Kestrune looks on this device. System follows your OS appearance."

        KestruneSegmentedButton {
            objectName: "themeModeControl"
            enabled: !tab.controller.themeLoading
            model: [
                {text: "System", value: "system", iconName: "brightness_auto"},
                {text: "Light", value: "light", iconName: "light_mode"},
                {text: "Dark", value: "dark", iconName: "dark_mode"}
            ]
            currentIndex: ["system", "light", "dark"].indexOf(tab.controller.themeMode)
            onActivated: (index, value) => tab.controller.chooseThemeMode(value)
        }
    }

    SettingsCard {
        objectName: "passkeysCard"
        visible: tab.controller.passkeySupported && !tab.controller.kioskReadOnly
        heading: "Passkeys"
        explanation: "Register a platform passkey for passwordless sign-in on this device."

        KestruneButton {
            objectName: "registerPasskey"
            variant: "tonal"
            iconBusy: tab.controller.passkeyBusy
            iconName: "key"
            enabled: !tab.controller.passkeyBusy
            text: tab.controller.passkeyBusy ? "Waiting for passkey…" : "Register passkey"
            onClicked: tab.controller.registerPasskey()
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: tab.controller.passkeyMessage.length > 0
            wrapMode: Text.Wrap
            text: tab.controller.passkeyMessage
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurface
        }
    }

    SettingsCard {
        objectName: "embeddedRuntimeCard"
        heading: "Embedded Runtime"
        explanation: "kestruned runs in the background and keeps your devices and services up to date."

        ConnectionStatusBanner {
            Layout.fillWidth: true
            controller: tab.controller
        }
        KestruneButton {
            objectName: "syncNow"
            Layout.topMargin: 12
            variant: "outlined"
            text: "Sync now"
            enabled: tab.controller.connectionStatus !== "connecting"
            onClicked: tab.controller.sync()
        }
    }
}
