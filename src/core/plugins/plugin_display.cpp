/*
 * Turns a discovered plugin into the texts, icon name and colour that the interface shows, without
 * reading the disk or keeping state between calls. The switches have no default case and leave one
 * enumerator to the return after them, so a value they do not name gets that same fallback.
 * subtitle and metadataLine both take their wording from typeLabel, which keeps the type's name
 * the same in both.
 */
#include "core/plugins/plugin_display.h"

#include <QMap>

namespace kestrune {

PluginStatusDisplay PluginDisplay::statusFor(const DiscoveredPlugin &plugin)
{
    // Comes before the status, so a disabled plugin with a broken manifest shows grey, not red.
    if (!plugin.enabled)
        return {QStringLiteral("Disabled"), grey};
    switch (plugin.status) {
    case PluginDiscoveryStatus::valid:
        // The daemon's view matters only here: a loaded plugin whose entry file is gone still
        // shows "Missing entry".
        return plugin.loadedInRuntime ? PluginStatusDisplay{QStringLiteral("Active"), green}
                                      : PluginStatusDisplay{QStringLiteral("Ready"), blue};
    case PluginDiscoveryStatus::missingEntry:
        return {QStringLiteral("Missing entry"), orange};
    case PluginDiscoveryStatus::invalidManifest:
        break;
    }
    return {QStringLiteral("Invalid"), red};
}

QString PluginDisplay::iconFor(const DiscoveredPlugin &plugin)
{
    // Built on the first call and shared afterwards; the keys match exactly, including case.
    static const QMap<QString, QString> byProviderType = {
        {QStringLiteral("tuya.smart"), QStringLiteral("home")},
        {QStringLiteral("homeassistant.core"), QStringLiteral("home_max")},
        {QStringLiteral("docker.engine"), QStringLiteral("view_in_ar")},
        {QStringLiteral("local.network"), QStringLiteral("lan")},
        {QStringLiteral("uptimekuma.monitor"), QStringLiteral("monitor_heart")},
        {QStringLiteral("proxmox.ve"), QStringLiteral("dns")},
        {QStringLiteral("kubernetes.cluster"), QStringLiteral("hub")},
    };
    const QStringList &types = plugin.manifest.providerTypes;
    // Only the first type is looked up. When it is not in the table, a known second type does not
    // help and the plugin's type decides.
    if (!types.isEmpty() && byProviderType.contains(types.first()))
        return byProviderType.value(types.first());
    switch (plugin.manifest.type) {
    case PluginType::notification:
        return QStringLiteral("notifications");
    case PluginType::capability:
        return QStringLiteral("extension");
    case PluginType::provider:
        break;
    }
    return QStringLiteral("hub");
}

QString PluginDisplay::typeLabel(PluginType type)
{
    switch (type) {
    case PluginType::capability:
        return QStringLiteral("Capability");
    case PluginType::notification:
        return QStringLiteral("Notification");
    case PluginType::provider:
        break;
    }
    return QStringLiteral("Provider");
}

QString PluginDisplay::subtitle(const DiscoveredPlugin &plugin)
{
    // A description of nothing but spaces counts as none.
    const QString description = plugin.manifest.description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        return description;
    return typeLabel(plugin.manifest.type) + QStringLiteral(" plugin");
}

QString PluginDisplay::metadataLine(const DiscoveredPlugin &plugin)
{
    const QStringList &types = plugin.manifest.providerTypes;
    const QString providers =
        types.isEmpty() ? QStringLiteral("No providers") : types.join(QStringLiteral(", "));
    // Version 1.2.0 of a provider with two types reads "v1.2.0 · Provider · docker.engine,
    // local.network".
    return QStringLiteral("v") + plugin.manifest.version + QStringLiteral(" \u00b7 ") +
           typeLabel(plugin.manifest.type) + QStringLiteral(" \u00b7 ") + providers;
}

std::optional<QString> PluginDisplay::issueMessage(const DiscoveredPlugin &plugin)
{
    // The text caught while loading says more than the general sentences below, so it goes first.
    // The enabled flag is not consulted: a disabled plugin still reports its problem.
    if (plugin.error)
        return plugin.error;
    switch (plugin.status) {
    case PluginDiscoveryStatus::missingEntry:
        return QStringLiteral("Entry file not found at ") + plugin.entryPath;
    case PluginDiscoveryStatus::invalidManifest:
        return QStringLiteral("Invalid manifest at ") + plugin.manifestPath;
    case PluginDiscoveryStatus::valid:
        break;
    }
    return std::nullopt;
}

} // namespace kestrune
