/*
 * Pairs provider types with the plugins that serve them and answers lookups from that one table.
 * The id list is derived from the table too, so a new row reaches every lookup.
 */
#include "core/hosting/plugin_constants.h"

#include <utility>

namespace kestrune {

namespace {

const std::pair<const char *, const char *> providerPlugins[] = {
    {"tuya.smart", "com.veltora.tuya"},
    {"homeassistant.core", "com.kestrune.homeassistant"},
    {"docker.engine", "com.kestrune.docker"},
    {"local.network", "com.kestrune.local-network"},
    {"uptimekuma.monitor", "com.kestrune.uptime-kuma"},
    {"proxmox.ve", "com.kestrune.proxmox"},
    {"kubernetes.cluster", "com.kestrune.kubernetes"},
};

} // namespace

const QStringList &PluginConstants::bundledProviderPluginIds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList ids = [] {
        QStringList list;
        for (const auto &[type, id] : providerPlugins)
            list.append(QLatin1String(id));
        return list;
    }();
    return ids;
}

bool PluginConstants::isBundledProviderPlugin(const QString &id)
{
    return bundledProviderPluginIds().contains(id);
}

std::optional<QString> PluginConstants::pluginIdForProviderType(const QString &type)
{
    // The comparison is exact: "Docker.Engine" finds nothing, "docker.engine" gives
    // "com.kestrune.docker".
    for (const auto &[providerType, id] : providerPlugins) {
        if (type == QLatin1String(providerType))
            return QLatin1String(id);
    }
    return std::nullopt;
}

} // namespace kestrune
