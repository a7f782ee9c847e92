#pragma once

#include "core/plugins/plugin_discovery.h"

#include <QString>

#include <optional>

namespace kestrune {

/// A plugin's status as its chip shows it: the label and its colour (ARGB).
struct PluginStatusDisplay
{
    QString label;
    quint32 color = 0;

    bool operator==(const PluginStatusDisplay &) const = default;
};

/// How a discovered plugin is presented in lists and in its settings dialog. Pure rules.
class PluginDisplay
{
public:
    static constexpr quint32 grey = 0xFF9E9E9E;
    static constexpr quint32 green = 0xFF43A047;
    static constexpr quint32 blue = 0xFF1E88E5;
    static constexpr quint32 orange = 0xFFFB8C00;
    static constexpr quint32 red = 0xFFE53935;

    /// Disabled first, then what discovery and the daemon say of it.
    static PluginStatusDisplay statusFor(const DiscoveredPlugin &plugin);
    /// An outlined Material icon name: by the first declared provider type, else by type.
    static QString iconFor(const DiscoveredPlugin &plugin);
    /// "Provider", "Capability" or "Notification".
    static QString typeLabel(PluginType type);
    /// The trimmed description, else "<type label> plugin".
    static QString subtitle(const DiscoveredPlugin &plugin);
    /// "v<version> · <type label> · <provider types or No providers>".
    static QString metadataLine(const DiscoveredPlugin &plugin);
    /// Why the plugin cannot be used, or none.
    static std::optional<QString> issueMessage(const DiscoveredPlugin &plugin);
};

} // namespace kestrune
