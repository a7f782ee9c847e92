/*
 * Keeps the set of disabled plugin ids in a JSON file, with each change loading the set, altering
 * it and writing the whole file back. The absence of the file is what marks a first run:
 * loadDisabled then has the defaults worked out from the accounts file and saved before it
 * returns. Even a plain query such as isEnabled can therefore write to disk.
 */
#include "core/hosting/plugin_enabled_store.h"

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/hosting/plugin_constants.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <algorithm>

namespace kestrune {

namespace {

// Gives back the trimmed id, which callers must use from then on, because the ids read from the
// file are trimmed too.
QString requireId(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("Plugin id cannot be empty"));
    return trimmed;
}

QStringList disabledFrom(const QString &text)
{
    QStringList disabled;
    const std::optional<Json> parsed = json::tryParse(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return disabled;
    auto list = parsed->find("disabled");
    if (list == parsed->end() || !list->is_array())
        return disabled;
    // Entries that are no use are skipped instead of failing the list: ["a", 3, " a ", ""] gives
    // just "a".
    for (const Json &item : *list) {
        if (!item.is_string())
            continue;
        const QString id = json::qs(item.get<std::string>()).trimmed();
        if (!id.isEmpty() && !disabled.contains(id))
            disabled.append(id);
    }
    return disabled;
}

} // namespace

QCoro::Task<QString> PluginEnabledStore::storagePath()
{
    const std::optional<QString> relative = QStringLiteral("plugin-preferences.json");
    QString path = co_await AppFiles::kestruneSupportPath(relative);
    co_return path;
}

QCoro::Task<QStringList> PluginEnabledStore::loadDisabled() const
{
    const QString path = co_await storagePath();
    const appfiles::StoredText stored =
        co_await appfiles::readStoredText(path, appfiles::notJsonObject);
    if (stored.damaged) {
        // Read as nothing disabled, and written so at once: the file moved aside must not make
        // the next read a first run.
        const QStringList none;
        co_await saveDisabled(none);
        co_return none;
    }
    // No text and no damage means there is no file yet, so this is the first run.
    if (!stored.text)
        co_return co_await initializeDefaults();
    co_return disabledFrom(*stored.text);
}

QCoro::Task<QStringList> PluginEnabledStore::initializeDefaults() const
{
    // Only the text of the accounts file decides; it is not parsed.
    const std::optional<QString> relative = QStringLiteral("users.json");
    const QString path = co_await AppFiles::kestruneSupportPath(relative);
    bool existingInstall = false;
    try {
        const std::optional<QString> users = co_await appfiles::readString(path);
        const QString trimmed = users.value_or(QString()).trimmed();
        // Blank text and an empty list both mean that no account exists: "[]" with a newline after
        // it counts as fresh, a list with one account does not.
        existingInstall = !trimmed.isEmpty() && trimmed != QLatin1String("[]");
    } catch (const FormatException &) {
        // Bytes that are not text are still more than blank or "[]".
        existingInstall = true;
    }
    QStringList disabled;
    // An existing install starts with nothing disabled, so the plugins it already uses stay on.
    if (!existingInstall)
        disabled = PluginConstants::bundledProviderPluginIds();
    co_await saveDisabled(disabled);
    co_return disabled;
}

QCoro::Task<> PluginEnabledStore::saveDisabled(QStringList disabled) const
{
    // Sorting makes the same set give the same file. The list is this function's own copy, so on a
    // first run initializeDefaults still returns table order, while the next load returns the
    // sorted order of the file.
    std::sort(disabled.begin(), disabled.end());
    Json ids = Json::array();
    for (const QString &id : disabled)
        ids.push_back(json::ss(id));
    Json object = Json::object();
    object["disabled"] = std::move(ids);
    object["initialized"] = true;
    const QString path = co_await storagePath();
    const QString text = json::compact(object) + QLatin1Char('\n');
    co_await appfiles::writeString(path, text);
}

QCoro::Task<> PluginEnabledStore::setEnabled(QString id, bool enabled) const
{
    const QString pluginId = requireId(id);
    QStringList disabled = co_await loadDisabled();
    if (enabled)
        disabled.removeAll(pluginId);
    else if (!disabled.contains(pluginId))
        disabled.append(pluginId);
    co_await saveDisabled(disabled);
}

QCoro::Task<bool> PluginEnabledStore::isEnabled(QString id) const
{
    const QStringList disabled = co_await loadDisabled();
    co_return !disabled.contains(id);
}

QCoro::Task<bool> PluginEnabledStore::ensureEnabled(QString id) const
{
    const QString pluginId = requireId(id);
    // On a first run this load has just saved the defaults, so on a fresh install a shipped
    // provider plugin is found disabled here and gets enabled.
    QStringList disabled = co_await loadDisabled();
    if (!disabled.contains(pluginId))
        co_return false;
    disabled.removeAll(pluginId);
    co_await saveDisabled(disabled);
    co_return true;
}

} // namespace kestrune
