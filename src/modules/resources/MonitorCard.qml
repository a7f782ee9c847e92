import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One monitor of the monitors grid: the monitor picture behind, an actions menu at the top
// right, then the monitor's name, its resource and its health.
Rectangle {
    id: root

    required property var row
    signal opened
    signal editRequested
    signal toggleRequested
    signal removeRequested

    readonly property color muted: KestruneTheme.colorScheme.onSurfaceVariant

    objectName: "monitorCard_" + row.id
    radius: 12
    clip: true
    color: KestruneTheme.current.cardColor
    border.width: 1
    border.color: KestruneTheme.current.cardBorderColor

    DeviceCardBackground {
        anchors.fill: parent
        assetPath: "assets/images/devices/device-monitor.png"
        fallbackIcon: "monitor_heart"
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: KestruneTheme.colorScheme.onSurface
        opacity: !root.row.hasResource ? 0 : tapArea.pressed ? 0.10 : tapArea.hovered ? 0.08 : 0
    }

    KestruneTapArea {
        id: tapArea
        enabled: root.row.hasResource
        radius: root.radius
        ringInset: true
        Accessible.name: root.row.displayName
        onClicked: root.opened()
    }

    KestruneIconButton {
        id: menuButton
        objectName: "monitorMenuButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 4
        iconName: "more_vert"
        tooltip: "Monitor actions"
        onClicked: menu.popup(menuButton, 0, menuButton.height)
    }

    KestruneMenu {
        id: menu
        objectName: "monitorMenu"
        KestruneMenuItem {
            objectName: "monitorMenuEdit"
            visible: root.row.hasResource
            height: visible ? implicitHeight : 0
            text: "Edit thresholds"
            onTriggered: root.editRequested()
        }
        KestruneMenuItem {
            objectName: "monitorMenuToggle"
            text: root.row.enabled ? "Disable" : "Enable"
            onTriggered: root.toggleRequested()
        }
        KestruneMenuItem {
            objectName: "monitorMenuRemove"
            visible: root.row.removable
            height: visible ? implicitHeight : 0
            text: "Remove"
            destructive: true
            onTriggered: root.removeRequested()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 0

        Text {
            objectName: "monitorName"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.row.displayName
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: KestruneTheme.textTheme.titleMedium.family
            font.pixelSize: KestruneTheme.textTheme.titleMedium.pixelSize
            font.weight: 600
            color: root.row.enabled ? KestruneTheme.colorScheme.onSurface : root.muted
        }
        Text {
            objectName: "monitorSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 2
            text: root.row.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font: KestruneTheme.textTheme.bodySmall
            color: root.muted
        }
        StatusPill {
            objectName: "monitorHealth"
            Layout.topMargin: 8
            label: root.row.healthLabel
            color: root.row.healthColor.length > 0 ? root.row.healthColor : root.muted
        }
    }
}
