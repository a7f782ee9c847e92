#pragma once

#include "core/common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

enum class PluginType { provider, capability, notification };

/// Permissions a manifest may declare; the daemon reads them, the console does not keep them.
enum class PluginPermission { network, storage, filesystem, notifications };

/// The manifest's spelling ("provider", ...).
QString pluginTypeName(PluginType type);
std::optional<PluginType> pluginTypeFromName(const QString &name);

/// The checked content of a plugin's "kestrune-plugin.yaml".
struct PluginManifest
{
    QString id;
    QString name;
    QString version;
    PluginType type = PluginType::provider;
    /// Relative to the plugin folder.
    QString entry;
    QStringList providerTypes;
    std::optional<QString> description;
    std::optional<QString> author;
    std::optional<QString> homepage;
    std::optional<QString> minRuntimeVersion;

    bool operator==(const PluginManifest &) const = default;

    /// Checks the keys of a manifest mapping in a fixed order, so the first bad key decides
    /// the error: FormatException for a missing or invalid required key, TypeError for an
    /// optional key that holds something other than text.
    static PluginManifest fromMap(const Json &map);
    /// What an unreadable plugin is listed with.
    static PluginManifest invalidPlaceholder();
};

/// Reads manifest text. Stateless.
class PluginManifestParser
{
public:
    /// Throws YamlException for text that is not YAML, FormatException or TypeError for a
    /// manifest that breaks the rules (a provider plugin must name its provider types).
    PluginManifest parse(const QString &text) const;
};

} // namespace kestrune
