import Kestrune.Providers

// The Proxmox VE plugin's settings form.
YamlPluginConnectSetup {
    pluginId: "com.kestrune.proxmox"
}
