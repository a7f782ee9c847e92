import Kestrune.Providers

// The Uptime Kuma plugin's settings form.
YamlPluginConnectSetup {
    pluginId: "com.kestrune.uptime-kuma"
}
