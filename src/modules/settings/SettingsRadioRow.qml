import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared

// A list row of a single-choice group: radio at the start, title and subtitle.
T.AbstractButton {
    id: row

    property string title
    property string subtitle
    property bool selected: false
    signal chosen

    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    hoverEnabled: true
    onClicked: chosen()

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
        KestruneRadioButton {
            enabled: row.enabled
            checked: row.selected
            onClicked: { checked = Qt.binding(() => row.selected); row.chosen() }
        }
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
    }
}
