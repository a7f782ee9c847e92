import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One event of the events list: severity badge, resource and what happened, and when.
Item {
    id: row

    required property string badge
    required property string title
    required property string subtitle
    required property string time

    implicitHeight: Math.max(56, content.implicitHeight + 16)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        // A fixed column, so that the titles line up whatever the badge's word.
        Item {
            implicitWidth: 104
            implicitHeight: badge.implicitHeight
            SeverityBadge {
                id: badge
                objectName: "eventBadge"
                anchors.verticalCenter: parent.verticalCenter
                severity: row.badge
                dense: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "eventTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: row.title
                elide: Text.ElideRight
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                objectName: "eventSubtitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        Text {
            objectName: "eventTime"
            textFormat: Text.PlainText
            text: row.time
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
}
