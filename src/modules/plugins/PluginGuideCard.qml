import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Plugins

// The plugin development guide: the steps, then the manifest, layout and interface blocks,
// each with a Copy button.
KestruneCard {
    id: card

    required property PluginsPanelController controller

    objectName: "pluginGuideCard"
    title: "Plugin development guide"

    ColumnLayout {
        spacing: 8

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Manifest, layout, and provider / notification interfaces."
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            text: "Steps"
            font: KestruneTheme.textTheme.titleSmall
            color: KestruneTheme.colorScheme.onSurface
        }
        Repeater {
            model: card.controller.guideSteps
            Text {
                textFormat: Text.PlainText
                required property int index
                required property string modelData
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: (index + 1) + ". " + modelData
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurface
            }
        }
        Repeater {
            model: card.controller.guideSections
            ColumnLayout {
                id: section
                required property var modelData
                objectName: "guideSection"
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: section.modelData.title
                        wrapMode: Text.Wrap
                        font: KestruneTheme.textTheme.titleSmall
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    KestruneButton {
                        objectName: "copyGuide"
                        variant: "text"
                        iconName: "content_copy"
                        text: "Copy"
                        onClicked: {
                            KestruneClipboard.setText(section.modelData.body)
                            if (section.visible)
                                KestruneMessenger.showSnackBar(section.modelData.title + " copied")
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: body.implicitHeight + 24
                    radius: 8
                    color: KestruneTheme.colorScheme.surfaceContainerHighest
                    TextEdit {
                        id: body
                        textFormat: TextEdit.PlainText
                        x: 12
                        y: 12
                        width: parent.width - 24
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        // The body's last line feed belongs to the copied text, not the box.
                        text: section.modelData.body.replace(/\n$/, "")
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: KestruneTheme.colorScheme.onSurface
                        selectionColor: KestruneTheme.colorScheme.primaryContainer
                        selectedTextColor: KestruneTheme.colorScheme.onPrimaryContainer
                    }
                }
            }
        }
    }
}
