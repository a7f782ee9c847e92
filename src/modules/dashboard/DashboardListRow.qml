import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// A dense list row of a tile: leading, title and subtitle, trailing; a tap runs `tapped`.
Item {
    id: row

    property string title
    property string subtitle
    property Component leading: null
    property Component trailing: null
    property real sideInset: 16
    /// A 1-pixel divider above the row (every row but the first).
    property bool divided: false
    signal tapped

    implicitHeight: Math.max(48, texts.implicitHeight + 12)

    Rectangle {
        anchors.fill: parent
        color: KestruneTheme.colorScheme.onSurface
        opacity: area.pressed ? 0.12 : area.hovered ? 0.08 : 0
    }
    KestruneDivider {
        width: parent.width
        visible: row.divided
    }
    KestruneTapArea {
        id: area
        ringInset: true
        Accessible.name: row.title
        onClicked: row.tapped()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: row.sideInset
        anchors.rightMargin: row.sideInset
        spacing: 16

        Loader {
            active: row.leading !== null
            visible: active
            sourceComponent: row.leading
        }
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "rowTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                objectName: "rowSubtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        Loader {
            active: row.trailing !== null
            visible: active
            sourceComponent: row.trailing
        }
    }
}
