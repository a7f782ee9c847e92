import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The Advanced tab: the daemon's metrics cache, server mode, the connection mode, runtime
// discovery and pairing, and the runtime connection override.
SettingsTabScroll {
    id: tab

    required property SettingsPageController controller
    readonly property var scheme: KestruneTheme.colorScheme

    objectName: "settingsAdvancedTab"

    SettingsCard {
        objectName: "metricsCacheCard"
        heading: "Metrics cache"
        explanation: "How long Kestrune keeps resource metrics before refreshing them. On startup the cache is warmed once, then refreshes are staggered in small bursts so devices are not polled all at once."

        KestruneTextField {
            objectName: "metricsMinutesField"
            // Up to 320 wide where the card has room (a width taken from the parent is the
            // column's own narrow guess, which cut the label).
            Layout.fillWidth: true
            Layout.maximumWidth: 320
            label: "Cache duration (minutes)"
            supportingText: "1–60 minutes"
            inputMethodHints: Qt.ImhDigitsOnly
            enabled: tab.controller.metricsLoaded && !tab.controller.metricsSaving
            text: tab.controller.metricsMinutes
            onTextEdited: tab.controller.metricsMinutes = text
        }
        Text {
            objectName: "metricsLoadError"
            textFormat: Text.PlainText
            Layout.topMargin: 12
            Layout.fillWidth: true
            visible: tab.controller.metricsLoadError.length > 0
            wrapMode: Text.Wrap
            text: "Could not load current value from runtime. Saving will apply the duration below."
            font: KestruneTheme.textTheme.bodySmall
            color: tab.scheme.error
        }
        KestruneButton {
            objectName: "saveMetricsCache"
            Layout.topMargin: 12
            variant: "tonal"
            enabled: !tab.controller.metricsSaving
            text: tab.controller.metricsSaving ? "Saving…" : "Save metrics cache"
            onClicked: tab.controller.saveMetricsCache()
        }
    }

    SettingsCard {
        objectName: "serverModeCard"
        heading: "Server mode"
        explanation: "Expose the embedded kestruned on your network so phones and other devices can connect. Loopback (this app) always works. Use a firewall or VPN for anything beyond your LAN."

        SettingsSwitchRow {
            objectName: "serverModeSwitch"
            Layout.fillWidth: true
            title: "Enable server mode"
            subtitle: tab.controller.serverModeEnabled ? "Binding 0.0.0.0:7420"
                                                       : "Binding 127.0.0.1:7420 only"
            on: tab.controller.serverModeEnabled
            enabled: !tab.controller.serverModeApplying
            onSwitched: (on) => tab.controller.serverModeEnabled = on
        }
        SettingsRadioRow {
            objectName: "scopeLocalSubnet"
            Layout.fillWidth: true
            title: "Local network only"
            subtitle: tab.controller.localSubnetSubtitle
            selected: tab.controller.serverModeScope === "localSubnet"
            enabled: tab.controller.serverModeEnabled && !tab.controller.serverModeApplying
            onChosen: tab.controller.serverModeScope = "localSubnet"
        }
        SettingsRadioRow {
            objectName: "scopeAnywhere"
            Layout.fillWidth: true
            title: "Anywhere (0.0.0.0/0)"
            subtitle: "Allow any client address — only for trusted networks"
            selected: tab.controller.serverModeScope === "anywhere"
            enabled: tab.controller.serverModeEnabled && !tab.controller.serverModeApplying
            onChosen: tab.controller.serverModeScope = "anywhere"
        }
        KestruneButton {
            objectName: "applyServerMode"
            Layout.topMargin: 8
            variant: "tonal"
            enabled: tab.controller.configLoaded && !tab.controller.serverModeApplying
            text: tab.controller.serverModeApplying ? "Applying…" : "Apply & restart runtime"
            onClicked: tab.controller.applyServerMode()
        }
        Text {
            objectName: "serverModeMessage"
            textFormat: Text.PlainText
            Layout.topMargin: 12
            Layout.fillWidth: true
            visible: tab.controller.serverModeMessage.length > 0
            wrapMode: Text.Wrap
            text: tab.controller.serverModeMessage
            font: KestruneTheme.textTheme.bodySmall
            color: tab.scheme.onSurfaceVariant
        }
    }

    SettingsCard {
        objectName: "connectionModeCard"
        heading: "Connection mode"
        explanation: "Standalone uses local adapters and cached data (no kestruned). Connected uses embedded or remote Kestrune Runtime for sync and automation."
        explanationGap: 12

        KestruneSegmentedButton {
            objectName: "connectionModeControl"
            enabled: !tab.controller.connectionModeBusy
            model: [
                {text: "Connected", value: "connected", iconName: "dns"},
                {text: "Standalone", value: "standalone", iconName: "smartphone"}
            ]
            currentIndex: tab.controller.connectionMode === "standalone" ? 1 : 0
            onActivated: (index, value) => tab.controller.chooseConnectionMode(value)
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: tab.controller.connectionMode === "standalone"
                  ? "No kestruned required. Use local provider adapters and cached data. Automation and workflows need Connected mode."
                  : "Use Kestrune Runtime (embedded on desktop or a remote URL on mobile) for sync, monitoring, and automation."
            font: KestruneTheme.textTheme.bodySmall
            color: tab.scheme.onSurfaceVariant
        }
    }

    RuntimeDiscoveryPanel {
        Layout.fillWidth: true
    }

    RuntimeConnectionCard {
        Layout.fillWidth: true
        controller: tab.controller
    }
}
