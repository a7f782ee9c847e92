import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.App

// The sign-in form (account picker, credential methods, kiosk choice) or the set-up form of
// an account that has no credential yet.
Item {
    id: page

    required property AuthGateController gate
    property var router

    LoginController {
        id: login
        gate: page.gate
        onNavigate: (location) => { if (page.router) page.router.go(location) }
        onFocusCredentialField: {
            if (passwordField.visible)
                passwordField.forceActiveFocus()
            else if (pinField.visible)
                pinField.forceActiveFocus()
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, content.implicitHeight + 48)
        clip: true

        ColumnLayout {
            id: content
            width: Math.min(420, page.width - 32)
            x: (page.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 144
                Layout.preferredHeight: 144
                sourceSize: Qt.size(288, 288)
                fillMode: Image.PreserveAspectFit
                source: KestruneTheme.isDark
                        ? "qrc:/qt/qml/Kestrune/App/assets/images/kestrune_mark_dark.png"
                        : "qrc:/qt/qml/Kestrune/App/assets/images/kestrune_mark_light.png"
                Accessible.name: "Kestrune"
            }
            Label {
                objectName: "loginTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: login.title
                font: KestruneTheme.textTheme.headlineSmall
                color: KestruneTheme.colorScheme.onSurface
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                visible: login.setupMode
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Set a password for " + (login.setupAccount.displayName || "")
                      + " to secure this device."
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }

            // The account picker.
            Repeater {
                model: login.showUserPicker ? login.sortedUsers : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "userTile_" + modelData.username
                    Layout.fillWidth: true
                    implicitHeight: 72
                    radius: 12
                    color: KestruneTheme.colorScheme.surfaceContainerHighest
                    opacity: login.busy ? 0.5 : 1
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        ProfileAvatar {
                            radius: 24
                            displayName: modelData.displayName
                            letter: login.letterFor(modelData.displayName)
                            source: login.avatarSource(modelData.imagePath)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.displayName
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: KestruneTheme.colorScheme.onSurface
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !login.busy
                        cursorShape: Qt.PointingHandCursor
                        onClicked: login.selectUser(index)
                    }
                }
            }
            Button {
                objectName: "createNewUser"
                visible: login.showUserPicker
                flat: true
                text: "Create New User"
                enabled: !login.busy
                Layout.alignment: Qt.AlignHCenter
                onClicked: if (page.router) page.router.go("/create-account")
            }

            // No account yet.
            Label {
                visible: login.showNoUsersPrompt
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Welcome to Kestrune. Set up this device by creating an account or using kiosk mode for a shared display."
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            Button {
                objectName: "createAccount"
                visible: login.showNoUsersPrompt
                Layout.fillWidth: true
                highlighted: true
                text: "Create account"
                enabled: !login.busy
                onClicked: if (page.router) page.router.go("/create-account")
            }
            Button {
                objectName: "useKioskMode"
                visible: login.showNoUsersPrompt
                Layout.fillWidth: true
                enabled: !login.busy
                text: login.busy ? "" : "Use kiosk mode"
                onClicked: kioskDialog.open()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: login.busy
                    running: visible
                }
            }

            // The credential form.
            Button {
                objectName: "allUsers"
                visible: !login.setupMode && !login.showUserPicker && !login.showNoUsersPrompt
                flat: true
                text: "All users"
                icon.name: "arrow_back"
                enabled: !login.busy
                Layout.alignment: Qt.AlignLeft
                onClicked: login.clearSelectedUser()
            }
            RowLayout {
                visible: !login.setupMode && login.pickedUser.username !== undefined
                spacing: 12
                ProfileAvatar {
                    radius: 24
                    displayName: login.pickedUser.displayName || ""
                    letter: login.letterFor(login.pickedUser.displayName || "")
                    source: login.avatarSource(login.pickedUser.imagePath || "")
                }
                Label {
                    Layout.fillWidth: true
                    text: login.pickedUser.displayName || ""
                    elide: Text.ElideRight
                    color: KestruneTheme.colorScheme.onSurface
                }
            }
            readonly property bool formShown: !login.showUserPicker && !login.showNoUsersPrompt
            TextField {
                id: passwordField
                objectName: "passwordField"
                visible: content.formShown && login.showPasswordField
                Layout.fillWidth: true
                placeholderText: login.setupMode ? "New password" : "Password"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                text: login.password
                onTextEdited: login.password = text
                onVisibleChanged: if (visible) forceActiveFocus()
                onAccepted: login.submit()
            }
            TextField {
                id: pinField
                objectName: "pinField"
                visible: content.formShown && login.showPinField
                Layout.fillWidth: true
                placeholderText: "PIN"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhDigitsOnly
                text: login.pin
                onTextEdited: login.pin = text
                onVisibleChanged: if (visible) forceActiveFocus()
                onAccepted: login.submit()
            }
            Label {
                visible: content.formShown && login.methodHint.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: login.methodHint
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            Button {
                objectName: "setupMethodSwitch"
                visible: login.setupMode
                flat: true
                Layout.alignment: Qt.AlignRight
                text: login.method === LoginController.Pin ? "Use password instead" : "Use PIN instead"
                onClicked: login.setLoginMethod(login.method === LoginController.Pin
                                                ? LoginController.Password : LoginController.Pin)
            }
            Flow {
                visible: content.formShown && !login.setupMode
                Layout.alignment: Qt.AlignRight
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    objectName: "usePasskey"
                    flat: true
                    visible: login.showUsePasskey
                    enabled: !login.busy
                    text: "Use passkey"
                    onClicked: login.setLoginMethod(LoginController.Passkey)
                }
                Button {
                    objectName: "useBiometrics"
                    flat: true
                    visible: login.showUseBiometrics
                    enabled: !login.busy
                    text: "Use biometrics"
                    onClicked: login.setLoginMethod(LoginController.Biometrics)
                }
                Button {
                    objectName: "usePin"
                    flat: true
                    visible: login.showUsePin
                    enabled: !login.busy
                    text: "Use PIN"
                    onClicked: login.setLoginMethod(LoginController.Pin)
                }
                Button {
                    objectName: "usePassword"
                    flat: true
                    visible: login.showUsePassword
                    enabled: !login.busy
                    text: "Use password"
                    onClicked: login.setLoginMethod(LoginController.Password)
                }
            }
            CopyableErrorMessage {
                objectName: "loginError"
                visible: login.errorText.length > 0
                Layout.fillWidth: true
                message: login.errorText
            }
            Button {
                objectName: "submit"
                visible: content.formShown
                Layout.fillWidth: true
                highlighted: true
                enabled: !login.busy
                text: login.busy ? "" : login.submitLabel
                onClicked: login.submit()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: login.busy
                    running: visible
                }
            }
        }
    }

    Dialog {
        id: kioskDialog
        objectName: "kioskDialog"
        anchors.centerIn: parent
        modal: true
        title: "Use kiosk mode?"
        width: Math.min(420, page.width - 32)
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Kiosk mode skips sign-in and opens Kestrune directly. This device will not have password-protected local accounts."
        }
        footer: DialogButtonBox {
            Button {
                objectName: "kioskCancel"
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "kioskContinue"
                text: "Continue"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: login.enableKioskMode()
    }

    Label {
        objectName: "versionFooter"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        text: Qt.application.version.length > 0 ? "v" + Qt.application.version : ""
        color: KestruneTheme.colorScheme.onSurfaceVariant
        font: KestruneTheme.textTheme.bodySmall
    }
}
