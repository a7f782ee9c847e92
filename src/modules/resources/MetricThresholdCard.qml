import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The warning and critical thresholds of one ticked metric.
KestruneCard {
    id: card

    required property var metric
    property string warningText
    property string criticalText
    signal warningEdited(string text)
    signal criticalEdited(string text)

    objectName: "thresholdCard_" + metric.key
    contentPadding: 16

    ColumnLayout {
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: card.metric.label
            font: KestruneTheme.textTheme.titleSmall
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 4
            text: "Current: " + card.metric.current
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        RowLayout {
            Layout.topMargin: 8
            Layout.fillWidth: true
            spacing: 8
            KestruneTextField {
                objectName: "warning_" + card.metric.key
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "Warning"
                suffixText: card.metric.unit
                enabled: card.enabled
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: card.warningText
                onTextEdited: card.warningEdited(text)
            }
            KestruneTextField {
                objectName: "critical_" + card.metric.key
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "Critical"
                suffixText: card.metric.unit
                enabled: card.enabled
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: card.criticalText
                onTextEdited: card.criticalEdited(text)
            }
        }
    }
}
