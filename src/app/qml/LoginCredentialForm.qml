import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.App

// The sign-in page's credential form: the account shown, the password or PIN field, the other
// methods and the set-up's method switch. Its own file, loaded when a form is first shown, so
// the welcome page and the account picker do not compile it.
ColumnLayout {
    id: form

    required property LoginController login

    spacing: 16

    function focusCredentialField() {
        if (passwordField.visible)
            passwordField.forceActiveFocus()
        else if (pinField.visible)
            pinField.forceActiveFocus()
    }

    KestruneButton {
        objectName: "allUsers"
        visible: !form.login.setupMode && !form.login.showUserPicker && !form.login.showNoUsersPrompt
        variant: "text"
        text: "All users"
        iconName: "arrow_back"
        enabled: !form.login.busy
        Layout.alignment: Qt.AlignLeft
        onClicked: form.login.clearSelectedUser()
    }
    RowLayout {
        visible: !form.login.setupMode && form.login.pickedUser.username !== undefined
        spacing: 12
        ProfileAvatar {
            radius: 24
            displayName: form.login.pickedUser.displayName || ""
            letter: form.login.letterFor(form.login.pickedUser.displayName || "")
            source: form.login.avatarSource(form.login.pickedUser.imagePath || "")
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: form.login.pickedUser.displayName || ""
            elide: Text.ElideRight
            font: KestruneTheme.textTheme.titleMedium
            color: KestruneTheme.colorScheme.onSurface
        }
    }
    KestruneTextField {
        id: passwordField
        objectName: "passwordField"
        visible: form.login.showPasswordField
        Layout.fillWidth: true
        label: form.login.setupMode ? "New password" : "Password"
        echoMode: TextInput.Password
        passwordCharacter: "•"
        text: form.login.password
        onTextEdited: form.login.password = text
        onVisibleChanged: if (visible) forceActiveFocus()
        // Made already shown when the form appears: take the focus as a shown
        // field does.
        Component.onCompleted: if (visible) forceActiveFocus()
        onAccepted: form.login.submit()
    }
    KestruneTextField {
        id: pinField
        objectName: "pinField"
        visible: form.login.showPinField
        Layout.fillWidth: true
        label: "PIN"
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhDigitsOnly
        text: form.login.pin
        onTextEdited: form.login.pin = text
        onVisibleChanged: if (visible) forceActiveFocus()
        Component.onCompleted: if (visible) forceActiveFocus()
        onAccepted: form.login.submit()
    }
    Label {
        textFormat: Text.PlainText
        visible: form.login.methodHint.length > 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: form.login.methodHint
        font: KestruneTheme.textTheme.bodyMedium
        color: KestruneTheme.colorScheme.onSurfaceVariant
    }
    KestruneButton {
        objectName: "setupMethodSwitch"
        visible: form.login.setupMode
        variant: "text"
        Layout.alignment: Qt.AlignRight
        text: form.login.method === LoginController.Pin ? "Use password instead" : "Use PIN instead"
        onClicked: form.login.setLoginMethod(form.login.method === LoginController.Pin
                                        ? LoginController.Password : LoginController.Pin)
    }
    Flow {
        visible: !form.login.setupMode
        Layout.alignment: Qt.AlignRight
        layoutDirection: Qt.RightToLeft
        spacing: 8
        KestruneButton {
            objectName: "usePasskey"
            variant: "text"
            visible: form.login.showUsePasskey
            enabled: !form.login.busy
            text: "Use passkey"
            onClicked: form.login.setLoginMethod(LoginController.Passkey)
        }
        KestruneButton {
            objectName: "useBiometrics"
            variant: "text"
            visible: form.login.showUseBiometrics
            enabled: !form.login.busy
            text: "Use biometrics"
            onClicked: form.login.setLoginMethod(LoginController.Biometrics)
        }
        KestruneButton {
            objectName: "usePin"
            variant: "text"
            visible: form.login.showUsePin
            enabled: !form.login.busy
            text: "Use PIN"
            onClicked: form.login.setLoginMethod(LoginController.Pin)
        }
        KestruneButton {
            objectName: "usePassword"
            variant: "text"
            visible: form.login.showUsePassword
            enabled: !form.login.busy
            text: "Use password"
            onClicked: form.login.setLoginMethod(LoginController.Password)
        }
    }
}
