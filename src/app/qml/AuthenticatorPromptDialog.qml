import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.App

// The security key's PIN request, and the wait for a touch of the key or a finger on the
// reader, over every page. Cancel (or Escape) gives up the ceremony. The PIN field is emptied
// as soon as its text is handed over or the dialog closes.
KestruneDialog {
    id: dialog
    objectName: "authenticatorPromptDialog"

    readonly property bool asksPin: AuthenticatorPromptModel.asksPin

    title: AuthenticatorPromptModel.title
    iconName: AuthenticatorPromptModel.iconName
    text: AuthenticatorPromptModel.message
    closePolicy: T.Popup.CloseOnEscape

    function submit() {
        const pin = pinField.text
        pinField.text = ""
        if (pin.length > 0)
            AuthenticatorPromptModel.submitPin(pin)
    }

    function follow() {
        if (AuthenticatorPromptModel.active && !dialog.opened)
            dialog.open()
        else if (!AuthenticatorPromptModel.active && dialog.visible)
            dialog.close()
        if (dialog.asksPin)
            pinField.forceActiveFocus()
    }

    // Made by the prompt that first needs it: show that one at once.
    Component.onCompleted: follow()

    Connections {
        target: AuthenticatorPromptModel
        function onChanged() { dialog.follow() }
    }

    onRejected: AuthenticatorPromptModel.cancel()
    onClosed: pinField.text = ""

    KestruneTextField {
        id: pinField
        objectName: "securityKeyPinField"
        Layout.fillWidth: true
        visible: dialog.asksPin
        label: "PIN"
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        errorText: AuthenticatorPromptModel.error
        onAccepted: dialog.submit()
    }

    KestruneCircularProgress {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 8
        visible: !dialog.asksPin
    }

    actions: [
        KestruneButton {
            objectName: "authenticatorPromptCancel"
            text: "Cancel"
            variant: "text"
            onClicked: AuthenticatorPromptModel.cancel()
        },
        KestruneButton {
            objectName: "authenticatorPromptContinue"
            visible: dialog.asksPin
            enabled: pinField.text.length > 0
            text: "Continue"
            variant: "text"
            onClicked: dialog.submit()
        }
    ]
}
