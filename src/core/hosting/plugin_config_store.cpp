/*
 * Reads and replaces plugin settings inside the daemon's YAML configuration. Both loaders go
 * through one function that finds the file, checks it and falls back to the defaults; a save loads
 * the whole map the same way, swaps one entry and hands the map to the writer. The work sits in
 * free coroutines that take copies of the host and the writer factory, so a running call does not
 * depend on the store object.
 */
#include "core/hosting/plugin_config_store.h"

#include "core/common/yaml_values.h"
#include "core/hosting/embedded_runtime_config_writer.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

namespace kestrune {

namespace {

QCoro::Task<Json> loadAllFrom(EmbeddedRuntimeHost host)
{
    std::optional<EmbeddedRuntimePaths> paths;
    try {
        // A daemon that cannot be located only means defaults for a reader; savePluginWith
        // resolves the paths itself, uncaught, so there the same failure reaches the caller.
        paths = co_await EmbeddedRuntimePaths::resolve(host);
    } catch (...) {
    }
    if (!paths)
        co_return PluginConfigStore::defaultSettings();

    // A file that is there but cannot be read reads as the defaults, which the next start or
    // save writes in its place: it is moved aside first, so that no setting is lost.
    const appfiles::FormCheck mapping = [](const QString &text) -> QString {
        try {
            const Json parsed = yaml::parse(text);
            // Null is let through: an empty file has no settings but is not damaged.
            if (!parsed.is_null() && !parsed.is_object())
                return QStringLiteral("the document is not a YAML mapping");
        } catch (const KestruneException &error) {
            return error.message();
        }
        return QString();
    };
    const appfiles::StoredText stored =
        co_await appfiles::readStoredText(paths->configPath, mapping);
    const std::optional<QString> text = stored.text;
    const Json root = text ? yaml::parse(*text) : Json();
    if (!text || root.is_null())
        co_return PluginConfigStore::defaultSettings();
    const Json plugins = json::member(root, "plugins");
    const Json config = json::member(plugins, "config");
    if (!config.is_object() || config.empty())
        co_return PluginConfigStore::defaultSettings();
    co_return config;
}

QCoro::Task<> savePluginWith(EmbeddedRuntimeHost host, PluginConfigStore::WriterFactory makeWriter,
                             QString id, Json settings)
{
    const EmbeddedRuntimePaths paths = co_await EmbeddedRuntimePaths::resolve(host);
    Json all = co_await loadAllFrom(host);
    // The defaults count as loaded settings, so the first save of another plugin into a missing
    // file passes the Tuya entry on to the writer as well.
    all[json::ss(id)] = std::move(settings);
    EmbeddedRuntimeConfigWriter writer = makeWriter ? makeWriter() : EmbeddedRuntimeConfigWriter();
    co_await writer.write(paths, std::move(all));
}

} // namespace

PluginConfigStore::PluginConfigStore(EmbeddedRuntimeHost host, WriterFactory makeWriter)
    : m_host(std::move(host))
    , m_makeWriter(std::move(makeWriter))
{}

Json PluginConfigStore::defaultSettings()
{
    Json settings = Json::object();
    settings["com.veltora.tuya"] = Json::object({{"poll_interval_seconds", 30}});
    return settings;
}

QCoro::Task<Json> PluginConfigStore::loadAll() const
{
    return loadAllFrom(m_host);
}

QCoro::Task<Json> PluginConfigStore::loadPlugin(QString id) const
{
    // The lambda captures nothing: its arguments live in the coroutine's frame, while captures
    // would vanish with the lambda object.
    return [](EmbeddedRuntimeHost host, QString id) -> QCoro::Task<Json> {
        const Json all = co_await loadAllFrom(host);
        const Json entry = json::member(all, json::ss(id));
        co_return entry.is_object() ? entry : Json::object();
    }(m_host, std::move(id));
}

QCoro::Task<> PluginConfigStore::savePlugin(QString id, Json settings) const
{
    return savePluginWith(m_host, m_makeWriter, std::move(id), std::move(settings));
}

} // namespace kestrune
