import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One listed plugin: its header with the status chip and, for a plugin whose manifest is
// valid, the settings button and the enabled switch; a plugin with an issue is tinted and
// says why below the header.
KestruneCard {
    id: tile

    required property string pluginId
    required property string name
    required property string subtitle
    required property string metadataLine
    required property string iconName
    required property string statusLabel
    required property color statusColor
    required property string issue
    required property bool valid
    required property bool pluginEnabled
    property bool busy: false
    signal settingsRequested
    signal enabledToggled(bool enabled)

    objectName: "pluginTile_" + pluginId
    readonly property color errorTint: KestruneTheme.colorScheme.errorContainer
    color: issue.length > 0
           ? Qt.tint(KestruneTheme.current.cardColor,
                     Qt.rgba(errorTint.r, errorTint.g, errorTint.b, 0.35))
           : KestruneTheme.current.cardColor

    ColumnLayout {
        spacing: 8

        PluginListHeader {
            Layout.fillWidth: true
            iconName: tile.iconName
            name: tile.name
            subtitle: tile.subtitle
            metadataLine: tile.metadataLine
            trailing: ColumnLayout {
                spacing: 4
                PluginStatusChip {
                    Layout.alignment: Qt.AlignRight
                    label: tile.statusLabel
                    statusColor: tile.statusColor
                    base: tile.color
                }
                KestruneIconButton {
                    objectName: "pluginSettingsButton"
                    Layout.alignment: Qt.AlignRight
                    visible: tile.valid
                    iconName: "settings"
                    iconOutlined: true
                    tooltip: "Plugin settings"
                    enabled: !tile.busy
                    onClicked: tile.settingsRequested()
                }
                KestruneSwitch {
                    objectName: "pluginEnabledSwitch"
                    Layout.alignment: Qt.AlignRight
                    visible: tile.valid
                    checked: tile.pluginEnabled
                    enabled: !tile.busy
                    onToggled: {
                        const wanted = checked
                        // The switch shows the stored flag until the discovery says otherwise.
                        checked = Qt.binding(() => tile.pluginEnabled)
                        tile.enabledToggled(wanted)
                    }
                }
                Item {
                    objectName: "pluginActionsSpacer"
                    visible: !tile.valid
                    implicitWidth: 1
                    implicitHeight: 88
                }
            }
        }
        Text {
            objectName: "pluginIssue"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: tile.issue.length > 0
            text: tile.issue
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodySmall
            color: KestruneTheme.colorScheme.error
        }
    }
}
