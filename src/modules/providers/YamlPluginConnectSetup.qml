import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Providers

// The settings form of a form-based provider plugin: one field per setting, saved into the
// daemon's configuration file, after which the daemon restarts and the console synchronises.
Item {
    id: form

    property alias pluginId: ctl.pluginId
    readonly property YamlPluginConnectSetupController controller: ctl

    YamlPluginConnectSetupController { id: ctl }

    objectName: "yamlPluginConnectSetup"
    implicitHeight: ctl.loading ? 96 : column.implicitHeight

    KestruneCircularProgress {
        objectName: "formLoading"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }

    ColumnLayout {
        id: column
        width: parent.width
        visible: !ctl.loading
        spacing: 12

        CopyableErrorMessage {
            objectName: "formError"
            Layout.fillWidth: true
            visible: ctl.error.length > 0
            message: ctl.error
        }
        Repeater {
            model: ctl.fields
            KestruneTextField {
                required property var modelData
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                objectName: "field_" + modelData.key
                label: modelData.label
                supportingText: modelData.hint
                echoMode: modelData.obscure ? TextInput.Password : TextInput.Normal
                inputMethodHints: modelData.obscure
                                  ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
                enabled: !ctl.busy
                // Reading the revision takes the loaded value again after each load.
                text: ctl.valuesRevision, ctl.value(modelData.key)
                onTextEdited: ctl.setValue(modelData.key, text)
            }
        }
        KestruneButton {
            objectName: "formSave"
            Layout.alignment: Qt.AlignRight
            text: "Save"
            busy: ctl.busy
            enabled: !ctl.busy
            onClicked: ctl.saveClicked()
        }
    }
}
