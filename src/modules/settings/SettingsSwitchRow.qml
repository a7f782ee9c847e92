import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared

// A list row with a title, a subtitle and a switch at the end; a tap anywhere toggles it.
T.AbstractButton {
    id: row

    property string title
    property string subtitle
    property bool on: false
    signal switched(bool on)

    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    hoverEnabled: true
    onClicked: switched(!on)

    background: Item {
        StateLayer {
            anchors.fill: parent
            control: row
        }
        // Inside the row's edge: rows touch their neighbours.
        KestruneFocusRing {
            control: row
            inset: true
        }
    }
    contentItem: RowLayout {
        spacing: 16
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
                opacity: row.enabled ? 1 : 0.38
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
                opacity: row.enabled ? 1 : 0.38
            }
        }
        KestruneSwitch {
            enabled: row.enabled
            checked: row.on
            // The row decides; the switch only shows.
            onToggled: { checked = Qt.binding(() => row.on); row.switched(!row.on) }
        }
    }
}
