/*
 * Walks root folders for manifests, turns each folder found into a DiscoveredPlugin, and returns
 * them without repeated ids. discover drives it: findManifestDirs gathers the folders of one root,
 * then loadPlugin reads, parses and checks each. Failures inside loadPlugin's try block become a
 * status and an error text on the plugin, while those of the folder walk pass through to the
 * caller. Folders are handled one after another, which makes "the first of an id wins" follow the
 * order of the roots.
 */
#include "core/plugins/plugin_discovery.h"

#include "core/common/yaml_values.h"

#include "core/common/errors.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

namespace kestrune {

namespace {

const QString manifestFileName = QStringLiteral("kestrune-plugin.yaml");

QString joinPath(const QString &base, const QString &relative)
{
    if (base.endsWith(QLatin1Char('/')))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

// Recurses depth first, with one visited set and one result list shared by all levels. The
// arguments are taken by value because a coroutine may outlive the caller's references while it is
// suspended.
QCoro::Task<> collectManifestDirs(QString dir, std::shared_ptr<QSet<QString>> visited,
                                  std::shared_ptr<QStringList> found)
{
    if (!co_await appfiles::isDirectory(dir))
        co_return;
    // The canonical path is the same through whichever link the folder is reached. It is empty
    // when the folder has vanished since the check above, and then nothing is recorded.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (visited->contains(canonical))
            co_return;
        visited->insert(canonical);
    }
    const QString manifest = joinPath(dir, manifestFileName);
    // A manifest ends the descent, so a plugin nested inside another plugin's folder is not found.
    if (co_await appfiles::exists(manifest)) {
        found->append(QDir::cleanPath(dir));
        co_return;
    }
    const QStringList children = co_await appfiles::listDirectories(dir);
    for (const QString &child : children)
        co_await collectManifestDirs(child, visited, found);
}

/// Whether `target` is `folder` or inside it, compared as whole path segments, so a sibling
/// folder that merely shares the name's beginning does not count as inside.
bool isWithin(const QString &folder, const QString &target)
{
    // For "/p/foo" the prefix is "/p/foo/", which "/p/foobar/x.js" does not start with.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return target == folder || target.startsWith(prefix);
}

/// The path with its links resolved: of the path itself when it exists, else of its nearest
/// existing parent with the rest appended (a missing entry still cannot hide behind a link).
QString resolvedPath(const QString &path)
{
    QString existing = path;
    QString rest;
    // Take "/p/a/lib/x.js" where only "/p/a" exists and links to "/q": the rest grows to "x.js",
    // then "lib/x.js", and the result is "/q/lib/x.js".
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // A root is its own parent; without this the loop would not end.
        if (parent == existing)
            return path;
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : u'/' + rest);
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
}

/// The entry must name a file inside the plugin folder, as written and after resolving
/// links: `index.js -> /etc/passwd`, or a linked subfolder, leads outside.
bool entryStaysInside(const QString &dir, const QString &entry)
{
    if (QDir::isAbsolutePath(entry))
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    // Cleaning folds the dots first: "../other/x.js" in "/p/foo" becomes "/p/other/x.js" and is
    // refused.
    const QString target = QDir::cleanPath(joinPath(folder, entry));
    if (!isWithin(folder, target))
        return false;
    // The folder is resolved as well, since a plugin folder reached through a link would otherwise
    // never contain its own resolved entry.
    return isWithin(resolvedPath(folder), resolvedPath(target));
}

} // namespace

DiscoveredPlugin DiscoveredPlugin::copyWith(std::optional<bool> enabled,
                                            std::optional<bool> loadedInRuntime) const
{
    DiscoveredPlugin copy = *this;
    if (enabled)
        copy.enabled = *enabled;
    if (loadedInRuntime)
        copy.loadedInRuntime = *loadedInRuntime;
    return copy;
}

QCoro::Task<QStringList> PluginDiscovery::findManifestDirs(QString dir)
{
    auto found = std::make_shared<QStringList>();
    const auto visited = std::make_shared<QSet<QString>>();
    co_await collectManifestDirs(dir, visited, found);
    QStringList result = *found;
    co_return result;
}

QCoro::Task<DiscoveredPlugin> PluginDiscovery::loadPlugin(QString dir) const
{
    DiscoveredPlugin plugin;
    plugin.directory = dir;
    plugin.manifestPath = joinPath(dir, manifestFileName);
    try {
        const std::optional<QString> text =
            co_await appfiles::readStringAtMost(plugin.manifestPath, yaml::maxDocumentBytes);
        if (!text)
            throw StateError(QStringLiteral("Missing manifest at ") + plugin.manifestPath);
        plugin.manifest = parser.parse(*text);
        if (!entryStaysInside(dir, plugin.manifest.entry))
            throw StateError(QStringLiteral("Plugin entry escapes plugin directory: ") +
                             plugin.manifest.entry);
        plugin.entryPath = QDir::cleanPath(joinPath(dir, plugin.manifest.entry));
        const QFileInfo entry(plugin.entryPath);
        // A directory at the entry's path counts as missing too.
        plugin.status = entry.exists() && entry.isFile() ? PluginDiscoveryStatus::valid
                                                         : PluginDiscoveryStatus::missingEntry;
    } catch (...) {
        // The manifest may already be parsed when the entry check throws, so it is replaced whole
        // and no id or entry of a refused plugin remains.
        plugin.manifest = PluginManifest::invalidPlaceholder();
        plugin.entryPath.clear();
        plugin.status = PluginDiscoveryStatus::invalidManifest;
        plugin.error = errorText(std::current_exception());
    }
    co_return plugin;
}

QCoro::Task<QList<DiscoveredPlugin>> PluginDiscovery::discover(QStringList dirs) const
{
    // A list rather than a set keeps the search order; cleaning makes "/p" and "/p/" one root.
    QStringList roots;
    for (const QString &dir : dirs) {
        const QString root = QDir::cleanPath(dir);
        if (!roots.contains(root))
            roots.append(root);
    }
    QList<DiscoveredPlugin> plugins;
    QSet<QString> ids;
    for (const QString &root : roots) {
        const QStringList pluginDirs = co_await findManifestDirs(root);
        for (const QString &dir : pluginDirs) {
            DiscoveredPlugin plugin = co_await loadPlugin(dir);
            // Also drops a folder found twice through overlapping roots, because each root starts
            // with its own visited set.
            if (ids.contains(plugin.id()))
                continue;
            ids.insert(plugin.id());
            plugins.append(std::move(plugin));
        }
    }
    // Plain code-unit order: upper-case names come before lower-case ones.
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const DiscoveredPlugin &a, const DiscoveredPlugin &b) {
                         return a.manifest.name < b.manifest.name;
                     });
    co_return plugins;
}

} // namespace kestrune
