#pragma once

#include "core/plugins/plugin_manifest.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

enum class PluginDiscoveryStatus { valid, invalidManifest, missingEntry };

/// A plugin folder found on disk, with what the user and the running daemon say of it.
struct DiscoveredPlugin
{
    PluginManifest manifest;
    QString directory;
    QString manifestPath;
    /// Empty for an invalid manifest.
    QString entryPath;
    PluginDiscoveryStatus status = PluginDiscoveryStatus::valid;
    /// Why the manifest is invalid.
    std::optional<QString> error;
    bool loadedInRuntime = false;
    bool enabled = true;

    const QString &id() const { return manifest.id; }
    bool operator==(const DiscoveredPlugin &) const = default;

    /// A copy with the given flags replaced.
    DiscoveredPlugin copyWith(std::optional<bool> enabled,
                              std::optional<bool> loadedInRuntime = std::nullopt) const;
};

/// Finds plugin folders below root folders and reads their manifests. Stateless.
class PluginDiscovery
{
public:
    PluginManifestParser parser;

    /// The plugins below the folders (searched in order, each once), sorted by name. The first
    /// plugin of an id wins, so only the first invalid one is listed. A bad plugin never fails
    /// the discovery; a folder that cannot be listed does (FileSystemException).
    QCoro::Task<QList<DiscoveredPlugin>> discover(QStringList dirs) const;

    /// The plugin folders below `dir`: `dir` itself when it holds a manifest, else those of
    /// its subfolders in the order the system lists them. Links to folders are followed; a
    /// folder already visited is not entered again, so a cycle of links ends.
    static QCoro::Task<QStringList> findManifestDirs(QString dir);

    /// Reads one plugin folder; a folder whose manifest cannot be used gives the invalid
    /// placeholder with the failure's text.
    QCoro::Task<DiscoveredPlugin> loadPlugin(QString dir) const;
};

} // namespace kestrune
