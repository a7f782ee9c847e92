import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.App

// "/create-account": the account form behind the hosted daemon's start gate.
Item {
    id: page

    property var router
    property var arguments: ({})
    // Reached from the profile menu, the form lies over the page the user came from.
    readonly property bool canGoBack: !!router && router.canPop

    function goBack() {
        if (page.canGoBack)
            page.router.pop()
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = page.canGoBack
        page.goBack()
    }

    // A switch row: title, subtitle and the switch at the end; the whole row toggles it.
    component SwitchRow: Item {
        id: row
        property string title
        property string subtitle
        property bool checked
        signal toggled(bool checked)
        implicitHeight: Math.max(56, texts.implicitHeight + 16)
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.checked: checked
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            TapHandler {
                enabled: row.enabled
                onTapped: row.toggled(!row.checked)
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: row.title
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
                opacity: row.enabled ? 1 : 0.38
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: text.length > 0
                text: row.subtitle
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
                opacity: row.enabled ? 1 : 0.38
            }
        }
        KestruneSwitch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.checked
            onToggled: row.toggled(checked)
        }
    }

    // The top bar: the title on the page's own background, after Back when there is a way back.
    Item {
        id: bar
        width: parent.width
        height: 64
        KestruneIconButton {
            id: back
            objectName: "createBack"
            visible: page.canGoBack
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            iconName: "arrow_back"
            tooltip: "Back"
            tooltipSide: "right"
            onClicked: page.goBack()
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: back.visible ? back.x + back.width + 8 : 16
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
            KestruneCircularProgress {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Text {
                textFormat: Text.PlainText
                text: "Starting Kestrune runtime..."
                font: KestruneTheme.textTheme.bodyMedium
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
            KestruneButton {
                objectName: "runtimeRetry"
                anchors.horizontalCenter: parent.horizontalCenter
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

                KestruneTextField {
                    objectName: "usernameField"
                    Layout.fillWidth: true
                    label: "Username"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: account.username = text
                    Component.onCompleted: forceActiveFocus()
                }
                KestruneTextField {
                    objectName: "displayNameField"
                    Layout.fillWidth: true
                    label: "Display name"
                    onTextEdited: account.displayName = text
                }
                KestruneTextField {
                    objectName: "passwordField"
                    visible: !account.pinMode
                    Layout.fillWidth: true
                    label: "Password"
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    onTextEdited: account.password = text
                }
                KestruneTextField {
                    objectName: "pinField"
                    visible: account.pinMode
                    Layout.fillWidth: true
                    label: "PIN"
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: account.pin = text
                }
                KestruneButton {
                    objectName: "modeSwitch"
                    variant: "text"
                    Layout.alignment: Qt.AlignRight
                    enabled: !account.busy
                    text: account.pinMode ? "Use password instead" : "Use PIN instead"
                    onClicked: account.pinMode = !account.pinMode
                }
                SwitchRow {
                    objectName: "biometricsSwitch"
                    visible: account.deviceBiometrics
                    Layout.fillWidth: true
                    enabled: !account.busy
                    title: account.biometricsTitle
                    subtitle: account.biometricsSubtitle
                    checked: account.biometrics
                    onToggled: (on) => account.biometrics = on
                }
                SwitchRow {
                    objectName: "passkeySwitch"
                    visible: account.passkeySupported
                    Layout.fillWidth: true
                    enabled: !account.busy
                    title: "Register a passkey"
                    subtitle: account.passkeySubtitle
                    checked: account.passkey
                    onToggled: (on) => account.passkey = on
                }
                CopyableErrorMessage {
                    objectName: "createError"
                    visible: account.errorText.length > 0
                    Layout.fillWidth: true
                    message: account.errorText
                }
                KestruneButton {
                    objectName: "createSubmit"
                    Layout.fillWidth: true
                    enabled: !account.busy
                    busy: account.busy
                    text: "Create account"
                    onClicked: account.submit()
                }
                KestruneButton {
                    objectName: "signInLink"
                    // A signed-in user adding another has Back instead.
                    visible: !page.canGoBack
                    variant: "text"
                    Layout.alignment: Qt.AlignHCenter
                    enabled: !account.busy
                    text: "Already have an account? Sign in"
                    onClicked: if (page.router) page.router.go("/login")
                }
            }
        }
    }
}
