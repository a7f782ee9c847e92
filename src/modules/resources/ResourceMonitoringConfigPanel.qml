import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The scanned metrics with a check box each, then a threshold card per ticked metric in the
// order of the scan.
Flickable {
    id: root

    required property var controller

    objectName: "monitoringConfigPanel"
    clip: true
    contentWidth: width
    contentHeight: body.height
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: body
        width: root.width
        spacing: 0

        Text {
            objectName: "noMetrics"
            textFormat: Text.PlainText
            visible: root.controller.metrics.length === 0
            topPadding: 24
            bottomPadding: 24
            text: "No metrics available for this resource."
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurface
        }

        Column {
            width: parent.width
            visible: root.controller.metrics.length > 0
            Text {
                textFormat: Text.PlainText
                text: "Available metrics"
                font: KestruneTheme.textTheme.titleSmall
                color: KestruneTheme.colorScheme.onSurface
            }
            Item { width: 1; height: 8 }
            Repeater {
                model: root.controller.metrics
                delegate: RowLayout {
                    required property var modelData
                    width: body.width
                    spacing: 8
                    KestruneCheckBox {
                        objectName: "metricTick_" + modelData.key
                        checked: modelData.ticked
                        enabled: !root.controller.saving
                        onClicked: root.controller.toggleMetric(modelData.key, checked)
                    }
                    Column {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.label
                            font: KestruneTheme.textTheme.bodyLarge
                            color: KestruneTheme.colorScheme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.key
                            font: KestruneTheme.textTheme.bodySmall
                            color: KestruneTheme.colorScheme.onSurfaceVariant
                        }
                    }
                }
            }
        }

        Column {
            width: parent.width
            visible: root.controller.anyTicked
            Item { width: 1; height: 16 }
            Text {
                textFormat: Text.PlainText
                text: "Alert thresholds"
                font: KestruneTheme.textTheme.titleSmall
                color: KestruneTheme.colorScheme.onSurface
            }
            Item { width: 1; height: 8 }
            Repeater {
                model: root.controller.metrics
                delegate: Column {
                    required property var modelData
                    width: body.width
                    visible: modelData.ticked
                    Item { width: 1; height: 8 }
                    MetricThresholdCard {
                        width: parent.width
                        metric: modelData
                        enabled: !root.controller.saving
                        warningText: root.controller.warningTexts[modelData.key] || ""
                        criticalText: root.controller.criticalTexts[modelData.key] || ""
                        onWarningEdited: (text) => root.controller.setWarning(modelData.key, text)
                        onCriticalEdited: (text) => root.controller.setCritical(modelData.key, text)
                    }
                }
            }
        }
    }
}
