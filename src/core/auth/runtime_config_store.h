#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/runtime/runtime_config.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

/// A secure-storage read that treats the recoverable platform failures (a cancelled prompt, a
/// missing entitlement) as no value; every other failure reaches the caller.
QCoro::Task<std::optional<QString>>
readSecureRecoverably(std::shared_ptr<KestruneSecureStorage> storage, QString key);

/// Where each user's connection configuration lives: switch and URL in the open user's
/// settings, the bearer token and the last resolved user id in secure storage.
class RuntimeConfigStore
{
public:
    static const QString enabledKey;
    static const QString urlKey;
    static const QString activeUserIdKey;

    /// Over the settings of the open database, with the system keychain, the account
    /// registry and its credentials.
    explicit RuntimeConfigStore(std::shared_ptr<SettingsRepository> settings);
    /// The same over the given secure storages and registry (tests give in-memory ones).
    RuntimeConfigStore(std::shared_ptr<SettingsRepository> settings,
                       std::shared_ptr<KestruneSecureStorage> secureStorage,
                       std::shared_ptr<KestruneSecureStorage> credentialStorage,
                       std::shared_ptr<UserRegistry> registry);

    /// The user whose configuration was last saved or resolved.
    QCoro::Task<std::optional<QString>> activeUserId() const;
    /// The configuration of the current user: the kiosk tenant, else the last active user,
    /// else the first account with an unlocked session; the built-in default when none.
    QCoro::Task<RuntimeConfig> load() const;
    /// The stored values completed with their defaults (missing keys are written); a kiosk
    /// tenant's token comes from the kiosk configuration.
    QCoro::Task<RuntimeConfig> loadForUser(QString userId) const;
    /// loadForUser, and an incomplete configuration of a user who has a stored token is
    /// repaired: enabled, with the stored or default URL, and saved.
    QCoro::Task<RuntimeConfig> resolveForUser(QString userId) const;
    QCoro::Task<> saveForUser(QString userId, RuntimeConfig config) const;
    /// saveForUser for the active user; fails with a StateError when there is none.
    QCoro::Task<> save(RuntimeConfig config) const;
    /// Enables the daemon at the loopback URL, leaving keys that hold a value alone.
    QCoro::Task<> ensureEmbeddedDefaultsForUser() const;

private:
    QCoro::Task<std::optional<QString>> resolveUserId() const;
    QCoro::Task<std::optional<QString>> readToken(const QString &userId) const;

    std::shared_ptr<SettingsRepository> m_settings;
    std::shared_ptr<KestruneSecureStorage> m_secure;
    std::shared_ptr<UserCredentialStore> m_credentials;
    std::shared_ptr<UserRegistry> m_registry;
    std::shared_ptr<KioskModeStore> m_kiosk;
};

/// A new store over the active user's settings whenever that user changes.
inline const Provider<std::shared_ptr<RuntimeConfigStore>> runtimeConfigStoreProvider{
    "runtimeConfigStoreProvider", [](Ref &ref) {
        return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider));
    }};

/// The current user's connection configuration.
inline const FutureProvider<RuntimeConfig> runtimeConfigProvider{
    "runtimeConfigProvider", [](Ref &ref) -> QCoro::Task<RuntimeConfig> {
        auto store = ref.watch(runtimeConfigStoreProvider);
        return [](std::shared_ptr<RuntimeConfigStore> store) -> QCoro::Task<RuntimeConfig> {
            co_return co_await store->load();
        }(std::move(store));
    }};

} // namespace kestrune
