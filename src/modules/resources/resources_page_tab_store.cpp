#include "modules/resources/resources_page_tab_store.h"

#include "core/common/json.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

namespace kestrune {

QCoro::Task<ResourcesPageTab> ResourcesPageTabStore::load() const
{
    const QString path = co_await resolveStoragePath();
    const std::optional<QString> text = co_await appfiles::readString(path);
    if (!text)
        co_return ResourcesPageTab::areas;
    const std::optional<Json> decoded = json::tryParse(text->toUtf8());
    if (!decoded || !decoded->is_object())
        co_return ResourcesPageTab::areas;
    const Json tab = json::member(*decoded, "tab");
    if (tab.is_null())
        co_return ResourcesPageTabPersistence::fromStorageKey(std::nullopt);
    if (!tab.is_string())
        co_return ResourcesPageTab::areas;
    co_return ResourcesPageTabPersistence::fromStorageKey(json::qs(tab.get<std::string>()));
}

QCoro::Task<> ResourcesPageTabStore::save(ResourcesPageTab tab) const
{
    const QString path = co_await resolveStoragePath();
    const Json body{{"tab", json::ss(resourcesPageTabName(tab))}};
    const QString text = json::compact(body);
    // The hub saves the link's tab on every opening, and a durable write waits for the disk
    // twice (the file, then its folder): hundreds of milliseconds on a busy disk. A file that
    // already says so is left alone.
    std::optional<QString> stored;
    try {
        stored = co_await appfiles::readString(path);
    } catch (...) {
        // Unreadable: written anew.
    }
    if (stored == text)
        co_return;
    co_await appfiles::writeString(path, text);
}

QCoro::Task<QString> ResourcesPageTabStore::resolveStoragePath()
{
    const std::optional<QString> relative = QString::fromLatin1(fileName);
    co_return co_await AppFiles::kestruneSupportPath(relative);
}

} // namespace kestrune
