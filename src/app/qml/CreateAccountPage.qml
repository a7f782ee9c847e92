import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.App

// "/create-account": the account form behind the hosted daemon's start gate.
Item {
    id: page

    property var router
    property var arguments: ({})

    ToolBar {
        id: bar
        width: parent.width
        Material.background: "transparent"
        Material.elevation: 0
        Label {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            text: "Create account"
            font: KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
    }

    RuntimeGateController {
        id: runtimeGate
        Component.onCompleted: ensureRuntime()
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Column {
            objectName: "runtimeStarting"
            anchors.centerIn: parent
            spacing: 16
            visible: runtimeGate.loading
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Label {
                text: "Starting Kestrune runtime..."
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }

        Column {
            objectName: "runtimeFailed"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 32)
            spacing: 16
            visible: !runtimeGate.loading && runtimeGate.failed
            CopyableErrorMessage {
                width: parent.width
                message: "Kestrune runtime failed to start. Please try again."
            }
            Button {
                objectName: "runtimeRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: "Retry"
                onClicked: runtimeGate.ensureRuntime()
            }
        }

        Loader {
            anchors.fill: parent
            active: !runtimeGate.loading && !runtimeGate.failed
            sourceComponent: form
        }
    }

    Component {
        id: form
        Flickable {
            contentHeight: Math.max(height, column.implicitHeight + 48)
            clip: true

            CreateAccountController {
                id: account
                onNavigate: (location) => { if (page.router) page.router.go(location) }
            }

            ColumnLayout {
                id: column
                width: Math.min(420, page.width - 32)
                x: (page.width - width) / 2
                y: Math.max(24, (parent.height - implicitHeight) / 2)
                spacing: 12

                TextField {
                    objectName: "usernameField"
                    Layout.fillWidth: true
                    placeholderText: "Username"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: account.username = text
                    Component.onCompleted: forceActiveFocus()
                }
                TextField {
                    objectName: "displayNameField"
                    Layout.fillWidth: true
                    placeholderText: "Display name"
                    onTextEdited: account.displayName = text
                }
                TextField {
                    objectName: "passwordField"
                    visible: !account.pinMode
                    Layout.fillWidth: true
                    placeholderText: "Password"
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    onTextEdited: account.password = text
                }
                TextField {
                    objectName: "pinField"
                    visible: account.pinMode
                    Layout.fillWidth: true
                    placeholderText: "PIN"
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: account.pin = text
                }
                Button {
                    objectName: "modeSwitch"
                    flat: true
                    Layout.alignment: Qt.AlignRight
                    enabled: !account.busy
                    text: account.pinMode ? "Use password instead" : "Use PIN instead"
                    onClicked: account.pinMode = !account.pinMode
                }
                SwitchDelegate {
                    visible: account.deviceBiometrics
                    Layout.fillWidth: true
                    enabled: !account.busy
                    text: account.biometricsTitle
                    checked: account.biometrics
                    onToggled: account.biometrics = checked
                    ToolTip.text: account.biometricsSubtitle
                }
                SwitchDelegate {
                    visible: account.passkeySupported
                    Layout.fillWidth: true
                    enabled: !account.busy
                    text: "Register a passkey"
                    checked: account.passkey
                    onToggled: account.passkey = checked
                    ToolTip.text: account.passkeySubtitle
                }
                CopyableErrorMessage {
                    objectName: "createError"
                    visible: account.errorText.length > 0
                    Layout.fillWidth: true
                    message: account.errorText
                }
                Button {
                    objectName: "createSubmit"
                    Layout.fillWidth: true
                    highlighted: true
                    enabled: !account.busy
                    text: account.busy ? "" : "Create account"
                    onClicked: account.submit()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: account.busy
                        running: visible
                    }
                }
                Button {
                    objectName: "signInLink"
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    enabled: !account.busy
                    text: "Already have an account? Sign in"
                    onClicked: if (page.router) page.router.go("/login")
                }
            }
        }
    }
}
