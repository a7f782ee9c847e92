#include "modules/resources/resources_page_tab_store.h"

#include "core/common/json.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"
#include "shared/pages/off_ui_thread.h"

#include <QScopeGuard>

#include <mutex>
#include <utility>

namespace kestrune {

namespace {

// The file is the device's: every store of the process writes it one save at a time, and
// until a save is on the disk a load gives what it says.
struct TabFile
{
    std::mutex writing;
    std::mutex state;
    quint64 asked = 0;
    std::optional<std::pair<QString, ResourcesPageTab>> unwritten;
};

TabFile &tabFile()
{
    static TabFile file;
    return file;
}

ResourcesPageTab decode(const std::optional<QString> &text)
{
    if (!text)
        return ResourcesPageTab::areas;
    const std::optional<Json> decoded = json::tryParse(text->toUtf8());
    if (!decoded || !decoded->is_object())
        return ResourcesPageTab::areas;
    const Json tab = json::member(*decoded, "tab");
    if (tab.is_null())
        return ResourcesPageTabPersistence::fromStorageKey(std::nullopt);
    if (!tab.is_string())
        return ResourcesPageTab::areas;
    return ResourcesPageTabPersistence::fromStorageKey(json::qs(tab.get<std::string>()));
}

QString storagePath()
{
    return AppFiles::kestruneSupportPathNow(QString::fromLatin1(ResourcesPageTabStore::fileName));
}

} // namespace

QCoro::Task<ResourcesPageTab> ResourcesPageTabStore::load() const
{
    // A small read, done here: the hub opens on the remembered tab in its first frame.
    const QString path = storagePath();
    TabFile &file = tabFile();
    {
        std::lock_guard guard(file.state);
        if (file.unwritten && file.unwritten->first == path)
            co_return file.unwritten->second;
    }
    co_return decode(appfiles::readStoredTextNow(path, appfiles::notJsonObject).text);
}

QCoro::Task<> ResourcesPageTabStore::save(ResourcesPageTab tab) const
{
    const QString path = storagePath();
    TabFile &file = tabFile();
    quint64 ticket = 0;
    {
        std::lock_guard guard(file.state);
        ticket = ++file.asked;
        file.unwritten = std::make_pair(path, tab);
    }
    // The hub saves the link's tab on every opening, and a durable write waits for the disk
    // twice (the file, then its folder): hundreds of milliseconds on a busy disk, so not on the
    // UI thread. A file that already says so is left alone; a save overtaken by a later one is
    // left to that one.
    const auto write = [path, tab, ticket, &file] {
        std::lock_guard writing(file.writing);
        {
            std::lock_guard guard(file.state);
            if (file.asked != ticket)
                return false;
        }
        // Written or failed, the file says what it says again.
        const auto written = qScopeGuard([&file, ticket] {
            std::lock_guard guard(file.state);
            if (file.asked == ticket)
                file.unwritten.reset();
        });
        const QString text = json::compact(Json{{"tab", json::ss(resourcesPageTabName(tab))}});
        std::optional<QString> stored;
        try {
            stored = appfiles::readStoredTextNow(path, appfiles::notJsonObject).text;
        } catch (...) {
            // Unreadable: written anew.
        }
        if (stored != text)
            appfiles::writeStringNow(path, text);
        return true;
    };
    co_await offUiThread(write);
}

} // namespace kestrune
