import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared
import Kestrune.App

// The top bar's account button and its menu: Settings, Switch user and Sign out, all disabled
// during the kiosk preview.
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
    MouseArea {
        id: area
        objectName: "profileButton"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: menu.open()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: root.model.profileTooltip
    ToolTip.delay: 500

    Menu {
        id: menu
        objectName: "profileMenuPopup"
        y: root.height + 8
        x: root.width - width
        background: Rectangle {
            implicitWidth: 240
            radius: 12
            color: KestruneTheme.colorScheme.surfaceContainer
        }

        Item {
            width: parent ? parent.width : 240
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
                        width: 160
                        text: root.model.profileName
                        elide: Text.ElideRight
                        font: KestruneTheme.textTheme.titleSmall
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    Text {
                        objectName: "profileMenuSubtitle"
                        visible: text.length > 0
                        text: root.model.profileSubtitle
                        font: KestruneTheme.textTheme.bodySmall
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }
        }
        MenuSeparator { height: 16 }
        MenuItem {
            objectName: "profileSettings"
            text: "Settings"
            icon.name: "settings"
            height: 48
            enabled: !root.readOnly
            onTriggered: root.model.goTo("/settings")
        }
        MenuItem {
            objectName: "profileSwitchUser"
            text: "Switch user"
            height: 48
            enabled: !root.readOnly
            onTriggered: root.model.signOut()
        }
        MenuItem {
            objectName: "profileSignOut"
            text: "Sign out"
            height: 48
            enabled: !root.readOnly
            onTriggered: root.model.signOut()
        }
    }
}
