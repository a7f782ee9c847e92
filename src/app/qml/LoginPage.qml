import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.App

// The sign-in form (account picker, credential methods, kiosk choice) or the set-up form of
// an account that has no credential yet. Laid out by a plain column, without Qt Quick Layouts:
// that module (and its library) would be loaded for the first screen alone. Sizes are rounded
// up to whole pixels and centred items placed on them, as a layout does: text at a fraction of
// a pixel is drawn blurred.
Item {
    id: page

    required property AuthGateController gate
    property var router

    LoginController {
        id: login
        gate: page.gate
        onNavigate: (location) => { if (page.router) page.router.go(location) }
        onFocusCredentialField: {
            if (credentialForm.item)
                credentialForm.item.focusCredentialField()
        }
    }

    // The form centres above the version footer, whose place is kept from the first frame.
    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: versionFooter.top
        contentHeight: Math.max(height, content.implicitHeight + 48)
        clip: true

        Column {
            id: content
            width: Math.min(420, page.width - 32)
            x: (page.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            // Smaller on a short window, so the form and its error fit under it.
            Image {
                x: Math.round((content.width - width) / 2)
                width: page.height < 720 ? 88 : 144
                height: width
                sourceSize: Qt.size(288, 288)
                fillMode: Image.PreserveAspectFit
                source: KestruneTheme.isDark ? ProductMarkImage.dark : ProductMarkImage.light
                Accessible.name: "Kestrune"
            }
            Label {
                objectName: "loginTitle"
                textFormat: Text.PlainText
                width: parent.width
                height: Math.ceil(implicitHeight)
                horizontalAlignment: Text.AlignHCenter
                text: login.title
                font: KestruneTheme.textTheme.headlineSmall
                color: KestruneTheme.colorScheme.onSurface
                wrapMode: Text.WordWrap
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                height: Math.ceil(implicitHeight)
                visible: login.setupMode
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Set a password for " + (login.setupAccount.displayName || "")
                      + " to secure this device."
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }

            // The account picker.
            Repeater {
                model: login.showUserPicker ? login.sortedUsers : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "userTile_" + modelData.username
                    width: content.width
                    implicitHeight: 72
                    radius: 12
                    color: KestruneTheme.colorScheme.surfaceContainerHighest
                    opacity: login.busy ? 0.5 : 1
                    ProfileAvatar {
                        id: tileAvatar
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        radius: 24
                        displayName: modelData.displayName
                        letter: login.letterFor(modelData.displayName)
                        source: login.avatarSource(modelData.imagePath)
                    }
                    Label {
                        textFormat: Text.PlainText
                        x: tileAvatar.x + tileAvatar.width + 12
                        width: parent.width - x - 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.displayName
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: KestruneTheme.textTheme.titleMedium
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    KestruneTapArea {
                        objectName: "userTap_" + modelData.username
                        enabled: !login.busy
                        radius: parent.radius
                        Accessible.name: modelData.displayName
                        onClicked: login.selectUser(index)
                    }
                }
            }
            // This button and the submit button below are made only in the modes that show
            // them.
            Loader {
                active: login.showUserPicker
                visible: active
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: Math.floor((content.width - width) / 2 + 0.5)
                sourceComponent: KestruneButton {
                    objectName: "createNewUser"
                    variant: "text"
                    text: "Create New User"
                    enabled: !login.busy
                    onClicked: if (page.router) page.router.go("/create-account")
                }
            }

            // No account yet.
            Label {
                textFormat: Text.PlainText
                visible: login.showNoUsersPrompt
                width: parent.width
                height: Math.ceil(implicitHeight)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Welcome to Kestrune. Set up this device by creating an account or using kiosk mode for a shared display."
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            KestruneButton {
                objectName: "createAccount"
                visible: login.showNoUsersPrompt
                width: parent.width
                text: "Create account"
                enabled: !login.busy
                onClicked: if (page.router) page.router.go("/create-account")
            }
            KestruneButton {
                objectName: "useKioskMode"
                visible: login.showNoUsersPrompt
                width: parent.width
                variant: "outlined"
                enabled: !login.busy
                busy: login.busy
                text: "Use kiosk mode"
                onClicked: kioskDialog.open()
            }

            // The credential form: made when the page first needs it (a picked account or
            // the set-up), so the welcome page and the account picker start without it.
            readonly property bool formShown: !login.showUserPicker && !login.showNoUsersPrompt
            Loader {
                id: credentialForm
                width: parent.width
                height: Math.ceil(implicitHeight)
                active: content.formShown
                visible: active
                function load() {
                    if (active && !item)
                        setSource("LoginCredentialForm.qml", {login: login})
                }
                onActiveChanged: load()
                Component.onCompleted: load()
            }
            // By file name: the welcome page's first frame compiles no error box.
            Loader {
                id: loginError
                width: parent.width
                height: Math.ceil(implicitHeight)
                active: login.errorText.length > 0
                visible: active
                source: "qrc:/qt/qml/Kestrune/Shared/widgets/CopyableErrorMessage.qml"
                onLoaded: item.objectName = "loginError"
            }
            Binding {
                target: loginError.item
                when: loginError.item !== null
                property: "message"
                value: login.errorText
            }
            Loader {
                id: submitButton
                active: content.formShown
                visible: active
                width: parent.width
                sourceComponent: KestruneButton {
                    objectName: "submit"
                    enabled: !login.busy
                    busy: login.busy
                    text: login.submitLabel
                    onClicked: login.submit()
                }
            }
        }
    }

    // An error grows the form: the button under it stays in view.
    function revealSubmit() {
        if (!submitButton.item)
            return
        const bottom = content.y + submitButton.y + submitButton.height + 16
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, flick.contentHeight - flick.height)
    }
    Connections {
        target: submitButton
        function onYChanged() {
            if (login.errorText.length > 0)
                page.revealSubmit()
        }
    }

    // Made on the first click, then kept.
    Loader {
        id: kioskDialog
        active: false
        source: "KioskModeDialog.qml"
        function open() {
            active = true
            item.open()
        }
    }
    Connections {
        target: kioskDialog.item
        function onAccepted() { login.enableKioskMode() }
    }

    AuthVersionFooter {
        id: versionFooter
        objectName: "versionFooter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }
}
