/*
 * Joins three views of the plugins: what discovery finds on disk, which ids the user disabled, and
 * which ids the daemon's registry names. The disk and the disabled list come first and their
 * failures reach the caller; the registry is asked last and can only add the loaded mark.
 * pluginRegistryFetchFor settles the configuration beforehand and hands over either a request or
 * an empty function.
 */
#include "core/plugins/plugin_list.h"

#include <QSet>

namespace kestrune {

namespace {

/// The ids the registry names; none when an id is not text (the list then shows nothing as
/// loaded).
std::optional<QSet<QString>> loadedIds(const QList<Json> &entries)
{
    QSet<QString> ids;
    for (const Json &entry : entries) {
        const Json id = json::member(entry, "plugin_id");
        // An entry with a null id is skipped alone, while another kind of non-text id discards the
        // whole set.
        if (id.is_null())
            continue;
        if (!id.is_string())
            return std::nullopt;
        ids.insert(json::qs(id.get<std::string>()));
    }
    return ids;
}

} // namespace

PluginRegistryFetch pluginRegistryFetch(std::shared_ptr<RuntimeApiClient> client,
                                        RuntimeConfig config)
{
    if (!client || !config.isConfigured())
        return {};
    return [client, config]() { return client->getRegistry(config); };
}

QCoro::Task<QList<DiscoveredPlugin>>
listDiscoveredPlugins(EmbeddedRuntimeHost host, QStringList customDirs,
                      std::shared_ptr<const PluginEnabledStore> enabledStore,
                      PluginRegistryFetch fetchRegistry)
{
    const EmbeddedRuntimePaths paths = co_await EmbeddedRuntimePaths::resolve(host);
    const QStringList disabled = co_await enabledStore->loadDisabled();
    // The custom folders come last, so a custom plugin cannot replace one from the earlier folders
    // that has the same id.
    const QStringList roots = paths.pluginDirs + customDirs;
    const QList<DiscoveredPlugin> discovered = co_await PluginDiscovery().discover(roots);

    QList<DiscoveredPlugin> plugins;
    plugins.reserve(discovered.size());
    for (const DiscoveredPlugin &plugin : discovered)
        plugins.append(plugin.copyWith(!disabled.contains(plugin.id())));
    if (!fetchRegistry)
        co_return plugins;

    // Stays empty both when the request throws and when an id is unreadable; either way the marks
    // are left off.
    std::optional<QSet<QString>> loaded;
    try {
        loaded = loadedIds(co_await fetchRegistry());
    } catch (...) {
        // The list is still useful without the daemon's view.
    }
    if (!loaded)
        co_return plugins;
    for (DiscoveredPlugin &plugin : plugins) {
        if (loaded->contains(plugin.id()))
            plugin.loadedInRuntime = true;
    }
    co_return plugins;
}

QCoro::Task<PluginRegistryFetch>
pluginRegistryFetchFor(std::shared_ptr<RuntimeApiClient> client,
                       std::optional<QCoro::Task<RuntimeConfig>> config)
{
    RuntimeConfig current = RuntimeConfig::builtInDefault();
    if (config) {
        try {
            // A task gives its result once, so it is moved out of the optional to be awaited.
            current = co_await std::move(*config);
        } catch (...) {
            current = RuntimeConfig::builtInDefault();
        }
    }
    co_return pluginRegistryFetch(std::move(client), current);
}

} // namespace kestrune
