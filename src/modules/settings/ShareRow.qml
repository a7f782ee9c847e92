import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One share as a card with a list row: icon, target, who and what, and an optional action.
KestruneCard {
    id: row

    property string icon
    property color iconColor
    property string title
    property string subtitle
    property string actionIcon
    property string actionTooltip
    signal action

    Layout.fillWidth: true
    contentPadding: 0

    child: RowLayout {
        spacing: 16
        KestruneIcon {
            Layout.leftMargin: 16
            name: row.icon
            outlined: true
            color: row.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 2
            Text {
                Layout.fillWidth: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: row.title
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: row.subtitle
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        KestruneIconButton {
            objectName: "shareAction"
            Layout.rightMargin: 8
            visible: row.actionIcon.length > 0
            iconName: row.actionIcon
            iconOutlined: true
            tooltip: row.actionTooltip
            onClicked: row.action()
        }
    }
}
