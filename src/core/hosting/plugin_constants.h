#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

/// The provider plugins that ship with the daemon.
class PluginConstants
{
public:
    /// The seven shipped provider plugin ids, in table order.
    static const QStringList &bundledProviderPluginIds();
    /// Exact comparison with the shipped ids.
    static bool isBundledProviderPlugin(const QString &id);
    /// The shipped plugin that serves a provider type, or none.
    static std::optional<QString> pluginIdForProviderType(const QString &type);
};

} // namespace kestrune
