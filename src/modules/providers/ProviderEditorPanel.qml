import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Providers

// The add/edit panel of one provider kind: its title and description, then the kind's setup
// view. Adding and editing show the same setup view, which loads its state from the daemon.
Flickable {
    id: panel

    // "tuya", "docker", "localNetwork", "homeAssistant", "uptimeKuma", "proxmox",
    // "kubernetes" or "generic".
    property string body: "generic"
    property string title
    property string description

    objectName: "providerEditorPanel"
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 24
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: T.ScrollBar {
        id: bar
        policy: T.ScrollBar.AsNeeded
        implicitWidth: 6
        contentItem: Rectangle {
            radius: 3
            color: KestruneTheme.colorScheme.outline
            opacity: bar.active ? 0.8 : 0
        }
    }

    ColumnLayout {
        id: column
        width: panel.width
        spacing: 8

        Text {
            objectName: "editorTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: panel.title
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.titleLarge
            color: KestruneTheme.colorScheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: panel.description.length > 0
            text: panel.description
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Item { implicitHeight: 4 }
        Loader {
            id: bodyLoader
            Layout.fillWidth: true
            Layout.preferredHeight: item ? (panel.body === "localNetwork"
                                            ? Math.max(item.implicitHeight, 480)
                                            : item.implicitHeight) : 0
            sourceComponent: {
                switch (panel.body) {
                case "tuya": return tuyaBody
                case "docker": return dockerBody
                case "localNetwork": return localNetworkBody
                case "homeAssistant": return homeAssistantBody
                case "uptimeKuma": return uptimeKumaBody
                case "proxmox": return proxmoxBody
                case "kubernetes": return kubernetesBody
                }
                return genericBody
            }
        }
    }

    Component { id: tuyaBody; TuyaConnectSetup { compact: false } }
    Component { id: dockerBody; DockerConnectSetup { compact: false } }
    Component { id: localNetworkBody; LocalNetworkConnectSetup {} }
    Component { id: homeAssistantBody; HomeAssistantConnectSetup {} }
    Component { id: uptimeKumaBody; UptimeKumaConnectSetup {} }
    Component { id: proxmoxBody; ProxmoxConnectSetup {} }
    Component { id: kubernetesBody; KubernetesConnectSetup {} }
    Component {
        id: genericBody
        KestruneCard {
            Text {
                objectName: "genericProviderInfo"
                textFormat: Text.PlainText
                text: "Configuration for this provider type is not available in the client yet."
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurface
            }
        }
    }
}
