#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/installation_settings.h"

#include "await.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <memory>
#include <optional>

namespace kestrune::test {

/// A signed-in user's container: the user "u1" is active, over a real database in a temporary
/// home and an in-memory keychain that holds its connection's secrets and the kiosk state.
class SignedInUser
{
public:
    SignedInUser()
    {
        auto secure = storage;
        container.overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container.overrideWithValue(kioskModeStoreProvider,
                                    std::make_shared<KioskModeStore>(secure));
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
    }

    /// Stores u1's connection to the daemon at `url`.
    void saveConnection(const QString &url,
                        std::optional<QString> token = installation::developmentToken(),
                        bool enabled = true)
    {
        RuntimeConfig config;
        config.enabled = enabled;
        config.url = url;
        config.authToken = std::move(token);
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    TempDataDir home;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // After the storage, so that it ends first.
    Container container;
};

} // namespace kestrune::test
