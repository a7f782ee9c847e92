/*
 * Builds a user session whose storage, daemon and biometric prompt are under a test's control, and
 * offers helpers to seed accounts beforehand and inspect the results afterwards. A test normally
 * seeds users, kiosk settings or unlock stamps, adjusts `runtimeUrl`, then calls `start()`, which
 * fills a container with overrides and reads the session provider. The stores made here and inside
 * the container are separate objects that meet in one in-memory secret storage and one temporary
 * home, so what a helper seeds is what the session finds. Accessors that go through the container
 * work only after `start()`.
 */
#pragma once

#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include "core/auth/kiosk_mode.h"
#include "core/auth/kiosk_runtime_service.h"
#include "core/auth/local_auth_service.h"
#include "core/auth/runtime_auth_service.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_migration_service.h"
#include "core/auth/user_registry.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/runtime/http_client.h"
#include "core/session/user_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

namespace kestrune::test {

/// Spins the event loop until the condition holds or the time is up.
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. Each pass handles pending events for up to 20 ms and then tests again, which
    // lets coroutines and network replies advance in between.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// A biometric check whose answers the test sets; it records each prompt's reason.
class FakeBiometrics : public BiometricAuthenticator
{
public:
    bool available = false;
    bool passes = false;
    QStringList reasons;

    QCoro::Task<bool> isDeviceSupported() override
    {
        const bool answer = available;
        co_return answer;
    }
    QCoro::Task<bool> canCheckBiometrics() override
    {
        const bool answer = available;
        co_return answer;
    }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        // The prompt is recorded whether or not it passes, so a test can count refused prompts as
        // well.
        reasons << reason;
        const bool answer = passes;
        co_return answer;
    }
};

/// A session over real stores in a temporary home: accounts in users.json, secrets in memory,
/// per-user SQLite files, and the account services talking to a daemon at `runtimeUrl` (the
/// fake server unless a test points elsewhere). Waiting for the daemon and synchronising are
/// recorded; a test may replace the wait.
struct SessionFixture
{
    TempDataDir home;
    FakeHttpServer server;
    // Initialised from `server`, so it must stay declared after it. `start()` copies the value; a
    // test that wants another address has to assign it before that call.
    QString runtimeUrl = server.baseUrl().toString();
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // Shares `storage` with the stores the container builds, so hashes written through this object
    // are visible to the session.
    std::shared_ptr<UserCredentialStore> credentials =
        std::make_shared<UserCredentialStore>(storage);
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::unique_ptr<Container> container;

    QStringList syncs;
    /// Requests the daemon had seen each time the session waited for it.
    QList<int> requestsSeenAtWaits;
    // Looked up at each wait, so it can be set or replaced even after `start()`. When empty, the
    // wait lasts one tick.
    std::function<QCoro::Task<>()> waitForRuntime;
    /// What a synchronisation does besides being recorded; nothing unless a test sets it.
    std::function<QCoro::Task<>(QString userId)> sync;

    ~SessionFixture()
    {
        // The hooks capture `this` and write to `syncs` and `requestsSeenAtWaits`, which are
        // declared after the container and would be destroyed before it. Resetting it here ends
        // its use of them while they still exist.
        container.reset();
        // Let closing databases and detached work finish before the home goes.
        for (int i = 0; i < 3; ++i)
            await(nextTick());
    }

    // Call it once seeding is done. Overrides are registered before the first read because that
    // read runs the factories, and a service built earlier would not come from them.
    void start()
    {
        container = std::make_unique<Container>();
        // The factories capture copies of the shared pointer and of the address, not the fixture,
        // so they keep the storage alive by themselves.
        auto s = storage;
        const QString url = runtimeUrl;
        container->overrideWith(userCredentialStoreProvider,
                                [s](Ref &) { return std::make_shared<UserCredentialStore>(s); });
        container->overrideWith(kioskModeStoreProvider,
                                [s](Ref &) { return std::make_shared<KioskModeStore>(s); });
        container->overrideWith(runtimeAuthServiceProvider, [s, url](Ref &) {
            return std::make_shared<RuntimeAuthService>(createHttpClient(), s, url);
        });
        // Watches the kiosk store provider rather than making a store, so it receives the
        // overridden one and depends on it.
        container->overrideWith(kioskRuntimeServiceProvider, [s, url](Ref &ref) {
            return std::make_shared<KioskRuntimeService>(createHttpClient(),
                                                         ref.watch(kioskModeStoreProvider), s, url);
        });
        container->overrideWith(userMigrationServiceProvider, [s, url](Ref &) {
            return std::make_shared<UserMigrationService>(
                std::make_shared<UserRegistry>(), std::make_shared<UserCredentialStore>(s), url);
        });
        container->overrideWith(runtimeConfigStoreProvider, [s](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider), s, s,
                                                        std::make_shared<UserRegistry>());
        });
        // The same fake object goes into the service, so changing `available` or `passes` after
        // the start affects later checks.
        auto bio = biometrics;
        container->overrideWith(localAuthServiceProvider,
                                [bio](Ref &) { return std::make_shared<LocalAuthService>(bio); });
        container->overrideWith(sessionRuntimeHooksProvider, [this](Ref &) {
            SessionRuntimeHooks hooks;
            // This lambda is a plain function that returns a task, not a coroutine. The request
            // count is therefore noted at the moment of the call: a first entry of 0 means the
            // session waited before sending the daemon anything.
            hooks.waitForRuntime = [this](Container &) -> QCoro::Task<> {
                requestsSeenAtWaits << server.requests().size();
                if (waitForRuntime)
                    return waitForRuntime();
                return nextTick();
            };
            // The user id is recorded before the test's own `sync` runs, so a synchronisation that
            // fails or never finishes still appears in `syncs`.
            hooks.syncIfConfigured = [this](Container &, QString userId) -> QCoro::Task<> {
                syncs << userId;
                if (sync)
                    return sync(userId);
                return nextTick();
            };
            return hooks;
        });
        // Providers are built on first read, so this line is what brings the session into being.
        container->read(userSessionProvider);
    }

    std::shared_ptr<UserSessionNotifier> session()
    {
        return container->notifier(userSessionProvider);
    }
    std::optional<QString> activeUserId() { return container->read(activeUserIdProvider); }
    // Only joins the name to the data folder; the file need not exist.
    QString dataFile(const QString &name) const
    {
        return QDir(home.kestruneDataPath()).filePath(name);
    }
    // Matches the whole path exactly and keeps the order in which the server lists the requests.
    // An empty list means none was made to that path.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }
    // Uses a fresh registry, independent of the ones in the container, so it also works before
    // `start()`. The temporary lives until the end of the full expression and so outlasts the
    // awaited task.
    QList<LocalUserAccount> listUsers() { return await(UserRegistry().listUsers()); }
    /// A setting in the active user's store.
    std::optional<QString> storedSetting(const QString &key)
    {
        return await(container->read(settingsRepositoryProvider)->get(key));
    }

    // Writes the account first, then only the secrets that were given. The display name is the
    // username in capitals, so "anna" becomes "ANNA" and a test can tell the two fields apart.
    LocalUserAccount seedAccount(const QString &id, const QString &username, const QString &token,
                                 bool biometricsEnabled = false, const QString &password = {},
                                 const QString &pin = {})
    {
        LocalUserAccount account;
        account.id = id;
        account.username = username;
        account.displayName = username.toUpper();
        // A fixed time, so comparisons of accounts do not depend on the clock.
        account.createdAt = DateTime::utc(2024, 1, 2, 3, 4, 5);
        account.biometricsEnabled = biometricsEnabled;
        await(UserRegistry().upsertUser(account));
        // Tests for null, not empty: `QString()` leaves the user without a token entry, while an
        // empty but non-null string is stored as an empty token. Password and PIN below are
        // skipped in both cases.
        if (!token.isNull())
            storage->contents().insert(UserCredentialStore::runtimeTokenKey(id), token);
        if (!password.isEmpty())
            await(credentials->storePasswordHash(id, password));
        if (!pin.isEmpty())
            await(credentials->storePinHash(id, pin));
        return account;
    }
    // Sets the stored unlock time directly, so a test can place it in the past or future without
    // waiting.
    void stamp(const QString &id, const DateTime &at)
    {
        storage->contents().insert(UserCredentialStore::sessionUnlockedKey(id), utcStamp(at));
    }
    void seedKiosk(const QString &userId, const QString &token)
    {
        await(KioskModeStore(storage).save(KioskConfig{userId, token}));
    }
};

} // namespace kestrune::test
