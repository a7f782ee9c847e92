/*
 * Keeps the user's plugin folders as a JSON array of strings in a support file. Loading and saving
 * both pass through the same cleaning step, so comparisons in add and remove work on normalised
 * paths. Each change reads the file, edits the list and writes it whole.
 */
#include "core/hosting/custom_plugin_dirs_store.h"

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <QDir>

#include <algorithm>

namespace kestrune {

// For example, " /b/ ", "/a/../b", "" and "/a" become "/a", "/b": the first two both normalise to
// "/b", the blank is dropped and the rest is sorted. Comparison is case-sensitive, and the folders
// need not exist.
QStringList CustomPluginDirsStore::clean(const QStringList &dirs)
{
    QStringList cleaned;
    for (const QString &dir : dirs) {
        const QString trimmed = dir.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString normalized = QDir::cleanPath(trimmed);
        if (!cleaned.contains(normalized))
            cleaned.append(normalized);
    }
    std::sort(cleaned.begin(), cleaned.end());
    return cleaned;
}

QCoro::Task<QString> CustomPluginDirsStore::storagePath()
{
    const std::optional<QString> relative = QStringLiteral("plugin-dirs.json");
    QString path = co_await AppFiles::kestruneSupportPath(relative);
    co_return path;
}

QCoro::Task<QStringList> CustomPluginDirsStore::load() const
{
    const QString path = co_await storagePath();
    const appfiles::StoredText stored =
        co_await appfiles::readStoredText(path, appfiles::notJsonArray);
    // No text means there is nothing to parse, which counts as an empty list rather than an error.
    if (!stored.text)
        co_return QStringList();
    const std::optional<Json> parsed = json::tryParse(stored.text->toUtf8());
    if (!parsed || !parsed->is_array())
        co_return QStringList();
    QStringList dirs;
    for (const Json &item : *parsed) {
        // Entries that are not strings are skipped, so one odd item does not cost the user the
        // others.
        if (item.is_string())
            dirs.append(json::qs(item.get<std::string>()));
    }
    // The file may have been edited by hand, so its content is cleaned like any other input.
    co_return clean(dirs);
}

QCoro::Task<> CustomPluginDirsStore::save(QStringList dirs) const
{
    // Starting from an explicit array makes an empty list write "[]" rather than null, which load
    // would not accept as an array.
    Json list = Json::array();
    for (const QString &dir : clean(dirs))
        list.push_back(json::ss(dir));
    const QString path = co_await storagePath();
    const QString text = json::compact(list) + QLatin1Char('\n');
    co_await appfiles::writeString(path, text);
}

QCoro::Task<QStringList> CustomPluginDirsStore::add(QString path) const
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("Plugin directory path cannot be empty"));
    const QString normalized = QDir::cleanPath(trimmed);
    if (!co_await appfiles::isDirectory(normalized))
        // Shown after "Failed to add plugin directory: " exactly as written.
        throw KestruneException(QStringLiteral("Directory does not exist: ") + normalized);
    QStringList dirs = co_await load();
    if (!dirs.contains(normalized)) {
        dirs.append(normalized);
        // Sorted here too, so the returned list has the same order as the one save writes.
        std::sort(dirs.begin(), dirs.end());
        co_await save(dirs);
    }
    co_return dirs;
}

QCoro::Task<QStringList> CustomPluginDirsStore::remove(QString path) const
{
    // Normalised as in clean, so "/b/" removes a stored "/b". The folder need not exist, which
    // lets stale entries be removed.
    const QString normalized = QDir::cleanPath(path.trimmed());
    QStringList dirs = co_await load();
    dirs.removeAll(normalized);
    // Written even when nothing matched, unlike in add.
    co_await save(dirs);
    co_return dirs;
}

} // namespace kestrune
