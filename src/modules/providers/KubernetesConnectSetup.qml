import Kestrune.Providers

// The Kubernetes plugin's settings form.
YamlPluginConnectSetup {
    pluginId: "com.kestrune.kubernetes"
}
