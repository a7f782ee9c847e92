#pragma once

#include "core/common/json.h"
#include "core/container/container.h"
#include "core/hosting/embedded_runtime_paths.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace kestrune {

class EmbeddedRuntimeConfigWriter;

/// Each plugin's settings, kept in the "plugins" -> "config" section of "kestruned.yaml":
/// plugin id to a map of settings (or a single value). Stateless: every call reads the file
/// again, and a save rewrites the whole file through the configuration writer.
class PluginConfigStore
{
public:
    using WriterFactory = std::function<EmbeddedRuntimeConfigWriter()>;

    /// `makeWriter` builds the writer a save uses; empty means the product's writer.
    explicit PluginConfigStore(EmbeddedRuntimeHost host = EmbeddedRuntimeHost::system(),
                               WriterFactory makeWriter = {});

    /// Every plugin's settings; the defaults when the daemon cannot be located, the file is
    /// missing or empty, or it has no settings. A file that is there but cannot be read (not
    /// YAML, not a mapping, over the node or size limit) reads as the defaults too, once moved
    /// aside to "kestruned.yaml.damaged" (or "-2" and on) and logged.
    QCoro::Task<Json> loadAll() const;
    /// One plugin's settings map; empty when it has none or its entry is not a map.
    QCoro::Task<Json> loadPlugin(QString id) const;
    /// Replaces the plugin's whole entry and rewrites the configuration file.
    QCoro::Task<> savePlugin(QString id, Json settings) const;

    /// The Tuya plugin polling every 30 seconds.
    static Json defaultSettings();

private:
    EmbeddedRuntimeHost m_host;
    WriterFactory m_makeWriter;
};

inline const Provider<std::shared_ptr<const PluginConfigStore>> pluginConfigStoreProvider{
    "pluginConfigStoreProvider", [](Ref &) {
        static const auto store = std::make_shared<const PluginConfigStore>();
        return store;
    }};

} // namespace kestrune
