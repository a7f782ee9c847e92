import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.App

// The top bar's account button and its menu: Settings, Switch user, Add user and Sign out, all
// disabled during the kiosk preview (a kiosk display has no Add user).
Item {
    id: root

    required property AppShellModel model
    readonly property bool readOnly: model.configurationReadOnly

    implicitWidth: 36
    implicitHeight: 36

    ProfileAvatar {
        id: avatar
        anchors.fill: parent
        displayName: root.model.profileName
        letter: root.model.letterFor(root.model.profileName)
        source: root.model.avatarSource(root.model.profileImagePath)
        radius: 18
    }
    T.AbstractButton {
        id: area
        objectName: "profileButton"
        anchors.fill: parent
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        Accessible.name: root.model.profileTooltip
        onClicked: menu.open()
        Keys.onReturnPressed: KestruneKeys.press(area)
        Keys.onEnterPressed: KestruneKeys.press(area)
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        KestruneFocusRing {
            control: area
            controlRadius: avatar.radius
        }
    }
    KestruneToolTip {
        text: root.model.profileTooltip
        side: "below"
        // Its menu opens where the tip lies.
        visible: (area.hovered || area.visualFocus) && !menu.visible
    }

    KestruneMenu {
        id: menu
        objectName: "profileMenuPopup"
        y: root.height + 8
        x: root.width - width
        radius: 12

        Item {
            implicitWidth: 256
            width: parent ? parent.width : 256
            height: 48
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16
                ProfileAvatar {
                    displayName: root.model.profileName
                    letter: root.model.letterFor(root.model.profileName)
                    source: root.model.avatarSource(root.model.profileImagePath)
                    radius: 18
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "profileMenuName"
                        textFormat: Text.PlainText
                        width: 160
                        text: root.model.profileName
                        elide: Text.ElideRight
                        font: KestruneTheme.textTheme.titleSmall
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    Text {
                        objectName: "profileMenuSubtitle"
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        text: root.model.profileSubtitle
                        font: KestruneTheme.textTheme.bodySmall
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }
        }
        KestruneMenuSeparator {
            implicitHeight: 16
            topPadding: 7
        }
        KestruneMenuItem {
            objectName: "profileSettings"
            text: "Settings"
            iconName: "settings"
            enabled: !root.readOnly
            onTriggered: root.model.goTo("/settings")
        }
        KestruneMenuItem {
            objectName: "profileSwitchUser"
            text: "Switch user"
            iconName: "switch_account"
            enabled: !root.readOnly
            onTriggered: root.model.signOut()
        }
        KestruneMenuItem {
            objectName: "profileAddUser"
            // A kiosk display has no account to add users under.
            visible: !root.model.kioskSession
            height: visible ? implicitHeight : 0
            text: "Add user"
            iconName: "person_add"
            enabled: !root.readOnly
            // Over the current page, so the form's Back returns there.
            onTriggered: root.model.open("/create-account")
        }
        KestruneMenuItem {
            objectName: "profileSignOut"
            text: "Sign out"
            iconName: "logout"
            enabled: !root.readOnly
            onTriggered: root.model.signOut()
        }
    }
}
