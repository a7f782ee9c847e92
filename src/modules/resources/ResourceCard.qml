import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One resource of the hub's grid: its picture behind, a scan button at the top right, then
// name, subtitle (type · provider · functions) and status. `card` is one entry of the model's
// row (id, name, subtitle, statusLabel, statusColor, inError, assetPath, fallbackIcon,
// fallbackIconOutlined).
Rectangle {
    id: root

    property var card: ({})
    property color errorColor: "transparent"
    signal tapped
    signal scanRequested

    objectName: "resourceCard_" + (card.id || "")
    radius: 12
    clip: true
    color: card.inError ? errorColor : KestruneTheme.current.cardColor
    border.width: 1
    border.color: KestruneTheme.current.cardBorderColor

    DeviceCardBackground {
        anchors.fill: parent
        assetPath: root.card.assetPath || ""
        fallbackIcon: root.card.fallbackIcon || "devices_other"
        fallbackIconOutlined: !!root.card.fallbackIconOutlined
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
        Accessible.name: root.card.name || ""
        onClicked: root.tapped()
    }

    KestruneIconButton {
        objectName: "scanButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        iconName: "radar"
        iconOutlined: true
        iconSize: 20
        minimumSize: 36
        tooltip: "Scan and configure monitoring"
        onClicked: root.scanRequested()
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
            text: root.card.name || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: KestruneTheme.textTheme.titleMedium.family
            font.pixelSize: KestruneTheme.textTheme.titleMedium.pixelSize
            font.weight: 600
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            objectName: "cardSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 2
            text: root.card.subtitle || ""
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
                objectName: "cardStatus"
                label: root.card.statusLabel || ""
                color: root.card.statusColor || KestruneTheme.colorScheme.outline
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
