import Kestrune.Providers

// The Home Assistant plugin's settings form.
YamlPluginConnectSetup {
    pluginId: "com.kestrune.homeassistant"
}
