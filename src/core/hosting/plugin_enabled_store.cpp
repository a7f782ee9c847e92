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

QString requireId(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("Plugin id cannot be empty"));
    return trimmed;
}

/// Whether the text is the object this store writes (blank counts as nothing stored).
bool isReadable(const QString &text)
{
    if (text.trimmed().isEmpty())
        return true;
    const std::optional<Json> parsed = json::tryParse(text.toUtf8());
    return parsed && parsed->is_object();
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
    const std::optional<QString> text = co_await appfiles::readString(path);
    if (!text)
        co_return co_await initializeDefaults();
    co_return disabledFrom(*text);
}

QCoro::Task<QStringList> PluginEnabledStore::initializeDefaults() const
{
    // Only the text of the accounts file decides; it is not parsed.
    const std::optional<QString> relative = QStringLiteral("users.json");
    const QString path = co_await AppFiles::kestruneSupportPath(relative);
    const std::optional<QString> users = co_await appfiles::readString(path);
    const QString trimmed = users.value_or(QString()).trimmed();
    const bool existingInstall = !trimmed.isEmpty() && trimmed != QLatin1String("[]");
    QStringList disabled;
    if (!existingInstall)
        disabled = PluginConstants::bundledProviderPluginIds();
    co_await saveDisabled(disabled);
    co_return disabled;
}

QCoro::Task<> PluginEnabledStore::saveDisabled(QStringList disabled) const
{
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

QCoro::Task<QStringList> PluginEnabledStore::loadForChange(bool &damaged) const
{
    // A damaged file reads as nothing disabled and the change replaces it; its text is kept
    // beside it first, so that nothing in it is lost.
    const QString path = co_await storagePath();
    const std::optional<QString> text = co_await appfiles::readString(path);
    damaged = text && !isReadable(*text);
    if (damaged) {
        co_await appfiles::keepDamagedCopy(path, *text);
        co_return QStringList();
    }
    co_return co_await loadDisabled();
}

QCoro::Task<> PluginEnabledStore::setEnabled(QString id, bool enabled) const
{
    const QString pluginId = requireId(id);
    bool damaged = false;
    QStringList disabled = co_await loadForChange(damaged);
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
    bool damaged = false;
    QStringList disabled = co_await loadForChange(damaged);
    if (!disabled.contains(pluginId)) {
        // Left as it is, a damaged file would be copied again at every connect.
        if (damaged)
            co_await saveDisabled(disabled);
        co_return false;
    }
    disabled.removeAll(pluginId);
    co_await saveDisabled(disabled);
    co_return true;
}

} // namespace kestrune
