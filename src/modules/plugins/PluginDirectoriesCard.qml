import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Plugins

// The custom plugin directories: one row per stored path with its remove button, the path
// field and the add button. Every control waits while the panel is busy.
KestruneCard {
    id: card

    required property PluginsPanelController controller

    objectName: "pluginDirectoriesCard"
    title: "Plugin directories"

    ColumnLayout {
        spacing: 8

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "kestruned scans these directories for kestrune-plugin.yaml. Bundled plugins are discovered automatically; add paths here for local development."
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Text {
            objectName: "noDirectories"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: card.controller.directories.length === 0
            text: "No custom directories configured."
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurface
        }
        Repeater {
            model: card.controller.directories
            RowLayout {
                required property string modelData
                objectName: "directoryRow"
                Layout.fillWidth: true
                spacing: 8
                TextEdit {
                    textFormat: TextEdit.PlainText
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    text: modelData
                    font.family: "monospace"
                    font.pixelSize: 13
                    color: KestruneTheme.colorScheme.onSurface
                    selectionColor: KestruneTheme.colorScheme.primaryContainer
                    selectedTextColor: KestruneTheme.colorScheme.onPrimaryContainer
                }
                KestruneIconButton {
                    objectName: "removeDirectory"
                    iconName: "delete"
                    iconOutlined: true
                    tooltip: "Remove directory"
                    enabled: !card.controller.busy
                    onClicked: card.controller.removeDirectoryClicked(modelData)
                }
            }
        }
        KestruneTextField {
            objectName: "directoryPath"
            Layout.fillWidth: true
            Layout.topMargin: 4
            label: "Plugin directory path"
            placeholderText: "/path/to/my-plugin or ~/.kestrune/plugins"
            enabled: !card.controller.busy
            text: card.controller.pathText
            onTextEdited: card.controller.pathText = text
            onAccepted: card.controller.addDirectoryClicked()
        }
        KestruneButton {
            objectName: "addDirectory"
            Layout.alignment: Qt.AlignRight
            variant: "tonal"
            text: "Add directory"
            busy: card.controller.busy
            enabled: !card.controller.busy
            onClicked: card.controller.addDirectoryClicked()
        }
    }
}
