import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One area of the areas grid: the area picture behind, an actions menu at the top right,
// then name, subtitle and the roll-up status. Reads the model's roles of its row.
Rectangle {
    id: root

    required property string name
    required property string subtitle
    required property string statusLabel
    required property color statusColor
    signal opened
    signal viewResources
    signal editRequested
    signal deleteRequested

    objectName: "areaCard_" + name
    radius: 12
    clip: true
    color: KestruneTheme.current.cardColor
    border.width: 1
    border.color: KestruneTheme.current.cardBorderColor

    DeviceCardBackground {
        anchors.fill: parent
        assetPath: "assets/images/devices/device-area.png"
        fallbackIcon: "map"
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: KestruneTheme.colorScheme.onSurface
        opacity: tapArea.pressed ? 0.10 : tapArea.hovered ? 0.08 : 0
    }

    KestruneTapArea {
        id: tapArea
        radius: root.radius
        ringInset: true
        Accessible.name: root.name
        onClicked: root.opened()
    }

    KestruneIconButton {
        id: menuButton
        objectName: "areaMenuButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 4
        iconName: "more_vert"
        tooltip: "Area actions"
        onClicked: menu.popup(menuButton, 0, menuButton.height)
    }

    KestruneMenu {
        id: menu
        objectName: "areaMenu"
        KestruneMenuItem {
            objectName: "areaMenuResources"
            text: "View resources"
            onTriggered: root.viewResources()
        }
        KestruneMenuItem {
            objectName: "areaMenuEdit"
            text: "Edit"
            onTriggered: root.editRequested()
        }
        KestruneMenuItem {
            objectName: "areaMenuDelete"
            text: "Delete"
            onTriggered: root.deleteRequested()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 0

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.name
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: KestruneTheme.textTheme.titleMedium.family
            font.pixelSize: KestruneTheme.textTheme.titleMedium.pixelSize
            font.weight: 600
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            objectName: "areaSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 2
            text: root.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 0
            StatusPill {
                objectName: "areaStatus"
                label: root.statusLabel
                color: root.statusColor
            }
            Item { Layout.fillWidth: true }
            KestruneIcon {
                name: "chevron_right"
                size: 20
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
    }
}
