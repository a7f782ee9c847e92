import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Providers

// Links the daemon's Tuya provider to an account, by QR sign-in (Smart Life user code) or
// Tuya Open API credentials, and shows the link's state. `compact` drops the card around it
// (inside the plugin settings dialog).
SetupFrame {
    id: setup

    readonly property TuyaConnectSetupController controller: TuyaConnectSetupController {
        context: setup
        onStreamReauthRequested: (text) => reauthDialog.ask(text)
    }
    readonly property bool working: controller.busy
    readonly property bool linked: controller.statusConnected || controller.step === "connected"

    objectName: "tuyaConnectSetup"

    content: ColumnLayout {
        spacing: 12

        Text {
            objectName: "tuyaIntro"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: setup.controller.intro
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        TuyaStatusBanner {
            Layout.fillWidth: true
            icon: setup.controller.bannerIcon
            tone: setup.controller.bannerTone
            title: setup.controller.bannerTitle
            message: setup.controller.bannerMessage
        }
        CopyableErrorMessage {
            objectName: "tuyaError"
            Layout.fillWidth: true
            visible: setup.controller.error.length > 0
            message: setup.controller.error
        }
        Rectangle {
            objectName: "streamReauthCard"
            Layout.fillWidth: true
            visible: setup.controller.streamReauthNeeded
            implicitHeight: reauthColumn.implicitHeight + 32
            radius: 12
            readonly property color tint: KestruneTheme.colorScheme.errorContainer
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
            ColumnLayout {
                id: reauthColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Camera streams need re-authentication"
                    wrapMode: Text.Wrap
                    font: KestruneTheme.textTheme.titleSmall
                    color: KestruneTheme.colorScheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: setup.controller.streamReauthText
                    wrapMode: Text.Wrap
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                KestruneButton {
                    text: "Re-authenticate"
                    iconName: "qr_code_2"
                    enabled: !setup.working
                    onClicked: setup.controller.reauthenticate()
                }
            }
        }

        // QR sign-in.
        ColumnLayout {
            objectName: "sharingForm"
            Layout.fillWidth: true
            visible: setup.controller.method === "sharing"
            spacing: 8

            KestruneTextField {
                objectName: "userCodeField"
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                label: "User Code"
                supportingText: "From Smart Life / Tuya Smart app"
                enabled: !setup.working && setup.controller.step !== "qr"
                text: setup.controller.userCode
                onTextEdited: setup.controller.userCode = text
                onAccepted: setup.controller.primaryClicked()
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneButton {
                    objectName: "tuyaPrimary"
                    visible: setup.controller.step !== "qr"
                    text: setup.controller.primaryLabel
                    iconName: setup.controller.primaryIcon
                    enabled: !setup.working
                    onClicked: setup.controller.primaryClicked()
                }
                KestruneButton {
                    objectName: "tuyaDisconnect"
                    visible: setup.linked
                    variant: "tonal"
                    text: "Disconnect"
                    enabled: !setup.working
                    onClicked: setup.controller.disconnectClicked()
                }
                KestruneButton {
                    visible: setup.controller.step !== "qr"
                    variant: "outlined"
                    text: "Refresh status"
                    enabled: !setup.working
                    onClicked: setup.controller.refresh()
                }
            }
            KestruneButton {
                objectName: "useOpenApi"
                variant: "text"
                text: "Authenticate with Tuya API"
                enabled: !setup.working
                onClicked: setup.controller.useOpenApi()
            }
        }

        // Open API sign-in.
        ColumnLayout {
            objectName: "openApiForm"
            Layout.fillWidth: true
            visible: setup.controller.method === "openapi"
            spacing: 8

            KestruneTextField {
                objectName: "accessKeyField"
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                label: "TUYA_ACCESS_KEY"
                supportingText: "Access ID from Tuya IoT Platform"
                enabled: !setup.working
                text: setup.controller.accessKey
                onTextEdited: setup.controller.accessKey = text
            }
            KestruneTextField {
                objectName: "secretKeyField"
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                label: "TUYA_SECRET_KEY"
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                supportingText: setup.controller.secretStored
                                ? "Leave blank to keep the existing secret key"
                                : "Access secret from Tuya IoT Platform"
                enabled: !setup.working
                text: setup.controller.secretKey
                onTextEdited: setup.controller.secretKey = text
            }
            KestruneTextField {
                objectName: "uidField"
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                label: "TUYA_UID"
                supportingText: "Linked Smart Life user UID"
                enabled: !setup.working
                text: setup.controller.uid
                onTextEdited: setup.controller.uid = text
            }
            KestruneTextField {
                Layout.fillWidth: true
                Layout.maximumWidth: 480
                label: "TUYA_BASE_URL"
                supportingText: "Optional \u2014 us, eu, cn, or in region Open API host"
                enabled: !setup.working
                text: setup.controller.baseUrl
                onTextEdited: setup.controller.baseUrl = text
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneButton {
                    objectName: "openApiPrimary"
                    text: setup.controller.primaryLabel
                    iconName: setup.controller.primaryIcon
                    enabled: !setup.working
                    onClicked: setup.controller.primaryClicked()
                }
                KestruneButton {
                    visible: setup.linked
                    variant: "tonal"
                    text: "Disconnect"
                    enabled: !setup.working
                    onClicked: setup.controller.disconnectClicked()
                }
                KestruneButton {
                    variant: "outlined"
                    text: "Refresh status"
                    enabled: !setup.working
                    onClicked: setup.controller.refresh()
                }
            }
            KestruneButton {
                variant: "text"
                text: "Use Smart Life QR login"
                enabled: !setup.working
                onClicked: setup.controller.useQrLogin()
            }
        }
    }

    KestruneDialog {
        id: reauthDialog
        objectName: "streamReauthDialog"
        function ask(message) {
            text = message
            open()
        }
        title: "Camera streams need re-authentication"
        actions: [
            KestruneButton {
                variant: "text"
                text: "Later"
                onClicked: reauthDialog.reject()
            },
            KestruneButton {
                text: "Re-authenticate"
                onClicked: reauthDialog.accept()
            }
        ]
        onAccepted: setup.controller.qrSignIn()
    }
}
