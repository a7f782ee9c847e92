// The console's small files, read through their real stores: users.json, the server-mode
// file, the plugin lists and the kiosk marker. The first byte picks the store, the rest is the
// file's content.
#include "core/auth/kiosk_mode.h"
#include "core/auth/user_registry.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/hosting/server_mode_store.h"
#include "core/storage/app_files.h"
#include "fuzz_support.h"
#include "in_memory_secure_storage.h"

#include <QDir>
#include <QFileInfo>

using namespace kestrune;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(content);
}

/// Damaged files are kept beside themselves: one run's copies must not pile up for the next.
void removeKeptCopies()
{
    QDir dir(AppFiles::kestruneSupportPathNow());
    for (const QString &name : dir.entryList({QStringLiteral("*.damaged*")}, QDir::Files))
        dir.remove(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ensureApplication();
    const QByteArray content = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        const QString path = test::await(UserRegistry::filePath());
        writeFile(path, content);
        fuzz::expectingRefusals([&] {
            const UserRegistry registry;
            (void)test::await(registry.listUsers());
            (void)test::await(registry.findByUsername(QStringLiteral("admin")));
        });
        break;
    }
    case 1: {
        const QString path = test::await(ServerModeStore::filePath());
        writeFile(path, content);
        fuzz::expectingRefusals([&] {
            const ServerModeConfig config = test::await(ServerModeStore().load());
            (void)config.allowCidrs(QStringLiteral("192.168.1.0/24"));
        });
        break;
    }
    case 2: {
        const QString path = test::await(CustomPluginDirsStore::storagePath());
        writeFile(path, content);
        fuzz::expectingRefusals([&] { (void)test::await(CustomPluginDirsStore().load()); });
        break;
    }
    case 3: {
        const QString path = test::await(PluginEnabledStore::storagePath());
        writeFile(path, content);
        fuzz::expectingRefusals([&] { (void)test::await(PluginEnabledStore().loadDisabled()); });
        break;
    }
    case 4: {
        // Older consoles wrote the kiosk marker, token included, as a JSON file.
        const QString path =
            test::await(AppFiles::kestruneSupportPath(QStringLiteral("kiosk.json")));
        writeFile(path, content);
        auto storage = std::make_shared<test::InMemorySecureStorage>();
        fuzz::expectingRefusals([&] { (void)test::await(KioskModeStore(storage).load()); });
        break;
    }
    }
    removeKeptCopies();
    return 0;
}
