import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A statistic on a compact card: icon, label, value and an optional caption.
KestruneCard {
    id: root

    property string label
    property string value
    property string caption
    // A Material icon name.
    property string icon
    // Optional colours; null means the theme's.
    property var accentColor: null
    property var backgroundColor: null

    scrollable: false
    leftMargin: 0
    topMargin: 0
    rightMargin: 0
    bottomMargin: 0
    color: backgroundColor !== null && backgroundColor !== undefined
           ? backgroundColor : KestruneTheme.current.cardColor

    RowLayout {
        spacing: 16

        KestruneIcon {
            Layout.alignment: Qt.AlignTop
            name: root.icon
            color: root.accentColor !== null && root.accentColor !== undefined
                   ? root.accentColor : KestruneTheme.colorScheme.primary
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 0

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.label
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodySmall
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.value
                wrapMode: Text.Wrap
                font.family: KestruneTheme.textTheme.headlineSmall.family
                font.pixelSize: KestruneTheme.textTheme.headlineSmall.pixelSize
                font.weight: 600
                color: root.accentColor !== null && root.accentColor !== undefined
                       ? root.accentColor : KestruneTheme.colorScheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: root.caption.length > 0
                text: root.caption
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodySmall
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
    }
}
