import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A plugin's header: a round avatar with its icon, its name, subtitle (two lines at most) and
// metadata line, and the trailing actions at the right edge when given.
RowLayout {
    id: header

    property string iconName
    property string name
    property string subtitle
    property string metadataLine
    property Item trailing

    objectName: "pluginListHeader"
    spacing: 16

    onTrailingChanged: if (trailing) trailing.parent = trailingSlot

    Rectangle {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 40
        implicitHeight: 40
        radius: 20
        color: KestruneTheme.colorScheme.primaryContainer
        KestruneIcon {
            anchors.centerIn: parent
            name: header.iconName
            outlined: true
            size: 22
            color: KestruneTheme.colorScheme.onPrimaryContainer
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2
        Text {
            objectName: "pluginName"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.name
            elide: Text.ElideRight
            font: KestruneTheme.textTheme.titleMedium
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            objectName: "pluginSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.subtitle
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Text {
            objectName: "pluginMetadata"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.metadataLine
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
    Item {
        id: trailingSlot
        Layout.alignment: Qt.AlignTop
        visible: header.trailing !== null
        implicitWidth: header.trailing ? header.trailing.implicitWidth : 0
        implicitHeight: header.trailing ? header.trailing.implicitHeight : 0
    }
}
