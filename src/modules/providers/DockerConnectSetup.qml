import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Providers

// Connects the daemon's container-engine provider to a local Docker or Podman socket.
// `compact` is set inside the plugin settings dialog; the view looks the same either way.
ColumnLayout {
    id: setup

    property bool compact: false
    readonly property DockerConnectSetupController controller: DockerConnectSetupController {}
    readonly property bool locked: controller.connected || controller.busy

    objectName: "dockerConnectSetup"
    spacing: 12

    KestruneCard {
        Layout.fillWidth: true
        title: "Container engine socket"
        Text {
            textFormat: Text.PlainText
            text: "Connect to a local Docker or Podman engine. Containers are discovered "
                  + "automatically and can be started, stopped, and monitored."
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
    CopyableErrorMessage {
        objectName: "dockerError"
        Layout.fillWidth: true
        visible: setup.controller.error.length > 0
        message: setup.controller.error
    }
    KestruneTextField {
        objectName: "socketPathField"
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        label: "Engine socket path"
        supportingText: "Default: /var/run/docker.sock"
        enabled: !setup.locked
        text: setup.controller.socketPath
        onTextEdited: setup.controller.socketPath = text
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: setup.controller.presets
            KestruneChip {
                required property var modelData
                text: modelData.label
                iconName: "lan"
                enabled: !setup.locked
                onClicked: setup.controller.socketPath = modelData.path
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Include stopped containers"
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Discover exited and created containers, not just running ones."
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        KestruneSwitch {
            objectName: "includeStoppedSwitch"
            checked: setup.controller.includeStopped
            enabled: !setup.locked
            onToggled: setup.controller.includeStopped = checked
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 12
        KestruneButton {
            objectName: "dockerDisconnect"
            visible: setup.controller.connected
            variant: "outlined"
            text: "Disconnect"
            iconName: "link_off"
            enabled: !setup.controller.busy
            onClicked: setup.controller.disconnectClicked()
        }
        KestruneChip {
            objectName: "dockerConnectedChip"
            visible: setup.controller.connected
            text: setup.controller.connectedText
            iconName: "check_circle"
            iconColor: KestruneTheme.colorScheme.primary
        }
        KestruneButton {
            objectName: "dockerConnect"
            visible: !setup.controller.connected
            text: "Connect"
            iconName: "link"
            busy: setup.controller.busy
            enabled: !setup.controller.busy
            onClicked: setup.controller.connectClicked()
        }
    }
}
