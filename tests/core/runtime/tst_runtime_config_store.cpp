/*
 * Exercises the runtime configuration and connection-mode stores, then the container entries built
 * on them. The enabled flag and the URL are kept in a settings repository, while the tokens and
 * the active user id are kept in secure storage, so most slots prepare one side directly, call the
 * store and then inspect both sides. Loading fills in missing settings, resolving may also repair
 * and record the active user, and saving trims what it writes. The shared members are rebuilt
 * before each slot; the slots on container entries create containers of their own so that they can
 * start without a user.
 */
#include "await.h"
#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_registry.h"
#include "core/common/errors.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/connection_mode_store.h"
#include "core/services/tuya_auth_service.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"
#include "test_main.h"

using namespace kestrune;
using test::await;

namespace {

// The URL written for a user who has none stored; the tests compare against it both in the
// returned configuration and in the settings.
const QString loopback = QStringLiteral("http://127.0.0.1:7420");
const QString tokenMissing =
    QStringLiteral("Runtime auth token is missing. Sign out and sign in again.");

// One id fills the username and the display name too, so a test can register several distinct
// accounts from single letters.
LocalUserAccount account(const QString &id)
{
    LocalUserAccount user;
    user.id = id;
    user.username = id;
    user.displayName = id;
    user.createdAt = DateTime::nowUtc();
    return user;
}

} // namespace

/// The store over a real user database (through the container's entries) and in-memory
/// secure storage; the account registry lives in a temporary data directory.
class TestRuntimeConfigStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    std::unique_ptr<Container> m_container;
    // Handed to the store for both of its secure-storage arguments. Tests reach into contents() to
    // plant values with their spaces intact, which saving through the store would trim.
    std::shared_ptr<test::InMemorySecureStorage> m_secure;
    std::shared_ptr<SettingsRepository> m_settings;
    std::shared_ptr<RuntimeConfigStore> m_store;

    // Reads the repository behind the store's back. A nullopt means the key was never written,
    // which is different from a stored empty string.
    std::optional<QString> setting(const QString &key) { return await(m_settings->get(key)); }
    QString tokenKey(const QString &userId) const
    {
        return UserCredentialStore::runtimeTokenKey(userId);
    }
    // Saves through KioskModeStore over the same m_secure, so the configuration store finds the
    // record in the form that class writes.
    void storeKiosk(const QString &userId, const QString &token)
    {
        await(KioskModeStore(m_secure).save(KioskConfig{userId, token}));
    }

private Q_SLOTS:
    // The order matters: the temporary directory has to exist before anything opens files in it,
    // and the active user has to be set before the settings repository is read, because that
    // repository belongs to the user.
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        QVERIFY(m_temp->isValid());
        m_container = std::make_unique<Container>();
        m_container->notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        m_settings = m_container->read(settingsRepositoryProvider);
        m_secure = std::make_shared<test::InMemorySecureStorage>();
        m_store = std::make_shared<RuntimeConfigStore>(m_settings, m_secure, m_secure,
                                                       std::make_shared<UserRegistry>());
    }
    // Releases in the reverse order of creation, so that the holders of the database are gone
    // before the directory beneath it is removed. The secure storage is simply replaced by the
    // next init().
    void cleanup()
    {
        m_store.reset();
        m_settings.reset();
        m_container.reset();
        m_temp.reset();
    }

    // Loading also writes: with both settings missing, "true" and the loopback URL are returned
    // and stored. No token is made up, so the missing token is the reason the configuration is not
    // usable.
    void freshUserGetsTheEmbeddedDefaults()
    {
        const RuntimeConfig config = await(m_store->loadForUser(QStringLiteral("u1")));
        QCOMPARE(config, (RuntimeConfig{true, loopback, std::nullopt}));
        QCOMPARE(config.notConfiguredReason(), tokenMissing);
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("true"));
        QCOMPARE(setting(RuntimeConfigStore::urlKey), loopback);

        // Stored values are used as they are, an empty URL included.
        await(m_settings->set(RuntimeConfigStore::urlKey, QString()));
        m_secure->contents()[tokenKey(QStringLiteral("u1"))] = QStringLiteral(" tok ");
        const RuntimeConfig stored = await(m_store->loadForUser(QStringLiteral("u1")));
        QCOMPARE(stored.url, QString());
        QCOMPARE(stored.authToken, QStringLiteral(" tok "));
        // The token is present now, so the empty URL is what blocks the configuration. It also
        // shows that an empty stored URL counts as a value and is not replaced by the default.
        QCOMPARE(stored.notConfiguredReason(), QStringLiteral("Runtime URL is not set."));
    }

    // The stored text must equal "true" exactly; another case, a number or a leading space reads
    // as disabled.
    void onlyExactTrueEnables_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("TRUE") << QStringLiteral("TRUE") << false;
        QTest::newRow("1") << QStringLiteral("1") << false;
        QTest::newRow("false") << QStringLiteral("false") << false;
        QTest::newRow("spaced") << QStringLiteral(" true") << false;
    }
    // Follows one stored text through three stages. For "1", loading gives disabled and leaves "1"
    // in place, resolving without a token changes nothing, and resolving with a token returns
    // enabled and overwrites the text with "true".
    void onlyExactTrueEnables()
    {
        QFETCH(QString, stored);
        QFETCH(bool, enabled);
        await(m_settings->set(RuntimeConfigStore::enabledKey, stored));
        const QString user = QStringLiteral("u1");
        QCOMPARE(await(m_store->loadForUser(user)).enabled, enabled);
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), stored);

        // Without a token nothing is repaired.
        QCOMPARE(await(m_store->resolveForUser(user)).enabled, enabled);
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), stored);
        // The active user id is recorded only once the configuration is complete, so a failed
        // resolve must leave no trace in secure storage.
        QVERIFY(!m_secure->contents().contains(RuntimeConfigStore::activeUserIdKey));

        // With one, the configuration is re-enabled and saved.
        m_secure->contents()[tokenKey(user)] = QStringLiteral("tok");
        const RuntimeConfig resolved = await(m_store->resolveForUser(user));
        QCOMPARE(resolved, (RuntimeConfig{true, loopback, QStringLiteral("tok")}));
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("true"));
        QCOMPARE(m_secure->contents().value(RuntimeConfigStore::activeUserIdKey), user);
    }

    // The user id passed in selects the token key, while the flag and the URL come from the one
    // repository given to the store. That is why settings changed here affect both k1 and u1.
    void resolveRepairsWithTheUsersOwnTokenOnly()
    {
        // A kiosk tenant's own token key is empty: the kiosk token completes the
        // configuration in loadForUser.
        const QString kiosk = QStringLiteral("k1");
        storeKiosk(kiosk, QStringLiteral("kiosk-token"));
        const RuntimeConfig config = await(m_store->loadForUser(kiosk));
        QVERIFY(config.isConfigured());
        QCOMPARE(config.authToken, QStringLiteral("kiosk-token"));
        // A complete configuration passes through resolving unchanged, yet its user still becomes
        // the active one.
        QCOMPARE(await(m_store->resolveForUser(kiosk)), config);
        QCOMPARE(m_secure->contents().value(RuntimeConfigStore::activeUserIdKey), kiosk);

        // Disabled: the repair step reads only the tenant's own key, which is empty.
        await(m_settings->set(RuntimeConfigStore::enabledKey, QStringLiteral("false")));
        // Although a kiosk token exists, it does not count for the repair: the lookup under k1's
        // own key finds nothing, so the flag stays "false".
        const RuntimeConfig disabled = await(m_store->resolveForUser(kiosk));
        QVERIFY(!disabled.enabled);
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("false"));

        // An existing URL is kept by the repair; the token comes back as stored.
        const QString user = QStringLiteral("u1");
        await(
            m_settings->set(RuntimeConfigStore::urlKey, QStringLiteral(" http://10.0.0.2:7420/ ")));
        m_secure->contents()[tokenKey(user)] = QStringLiteral(" tok ");
        // The flag is still "false" from the step above, which is what sets off the repair. The
        // returned values keep their spaces while the saved ones are trimmed: " tok " comes back,
        // "tok" is stored. The URL's trailing slash survives.
        const RuntimeConfig repaired = await(m_store->resolveForUser(user));
        QCOMPARE(repaired, (RuntimeConfig{true, QStringLiteral(" http://10.0.0.2:7420/ "),
                                          QStringLiteral(" tok ")}));
        QCOMPARE(setting(RuntimeConfigStore::urlKey), QStringLiteral("http://10.0.0.2:7420/"));
        QCOMPARE(m_secure->contents().value(tokenKey(user)), QStringLiteral("tok"));
        QCOMPARE(m_secure->contents().value(RuntimeConfigStore::activeUserIdKey), user);
    }

    // Adds one source of the user at a time, from the weakest to the strongest, so each later step
    // has to override the result of the one before.
    void loadResolvesKioskThenActiveThenUnlocked()
    {
        // Nobody: the built-in default, and no setting is written.
        QCOMPARE(await(m_store->load()), RuntimeConfig::builtInDefault());
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), std::nullopt);
        QCOMPARE(setting(RuntimeConfigStore::urlKey), std::nullopt);

        // Uses the same data directory as the registry inside m_store, so accounts added here are
        // visible to the store.
        const UserRegistry registry;
        UserCredentialStore credentials(m_secure);
        for (const char *id : {"a", "b", "c"}) {
            await(registry.upsertUser(account(QString::fromLatin1(id))));
            m_secure->contents()[tokenKey(QString::fromLatin1(id))] =
                QStringLiteral("token-") + QString::fromLatin1(id);
        }
        await(credentials.markSessionUnlocked(QStringLiteral("b")));
        await(credentials.markSessionUnlocked(QStringLiteral("c")));
        // User a has a token but no unlocked session and is skipped. Of the two unlocked users, b
        // comes first in the registry and was also unlocked first.
        QCOMPARE(await(m_store->load()).authToken, QStringLiteral("token-b"));
        QCOMPARE(await(m_store->activeUserId()), QStringLiteral("b"));

        // A recorded active id wins over the first unlocked user, so the answer moves from b to c.
        m_secure->contents()[RuntimeConfigStore::activeUserIdKey] = QStringLiteral("c");
        QCOMPARE(await(m_store->load()).authToken, QStringLiteral("token-c"));

        // The kiosk record wins over the active id c. Its own token is used as well, even though a
        // has "token-a" under its key.
        storeKiosk(QStringLiteral("a"), QStringLiteral("kiosk-token"));
        QCOMPARE(await(m_store->load()).authToken, QStringLiteral("kiosk-token"));
        QCOMPARE(await(m_store->activeUserId()), QStringLiteral("a"));
    }

    // Without a kiosk record, an active id or an unlocked account there is nobody to save for, and
    // save() throws.
    void saveWritesTrimmedValuesForTheActiveUser()
    {
        QVERIFY_THROWS_EXCEPTION(
            StateError, await(m_store->save(RuntimeConfig{true, loopback, QStringLiteral("t")})));
        // The macro above checks only the type of the exception; this second call catches it to
        // compare the text.
        try {
            await(m_store->save(RuntimeConfig::builtInDefault()));
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("No active user for runtime config"));
        }
        // The user is determined before anything is written, so a refused save leaves neither
        // settings nor secure storage half updated.
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), std::nullopt);
        QCOMPARE(m_secure->writeCount(), 0);

        const QString user = QStringLiteral("u1");
        // Saving for a named user needs no active one. It also makes u1 active, which is what lets
        // the plain save() further down find its user.
        await(m_store->saveForUser(
            user, RuntimeConfig{false, QStringLiteral("  http://h:1  "), QStringLiteral(" t ")}));
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("false"));
        QCOMPARE(setting(RuntimeConfigStore::urlKey), QStringLiteral("http://h:1"));
        QCOMPARE(m_secure->contents().value(tokenKey(user)), QStringLiteral("t"));

        // A blank token removes the stored one.
        await(m_store->save(RuntimeConfig{true, loopback, QStringLiteral("   ")}));
        QVERIFY(!m_secure->contents().contains(tokenKey(user)));
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("true"));
    }

    // Only missing keys are filled: the stored "false" stays, while the absent URL becomes the
    // loopback one.
    void ensureDefaultsKeepsStoredValues()
    {
        await(m_settings->set(RuntimeConfigStore::enabledKey, QStringLiteral("false")));
        await(m_store->ensureEmbeddedDefaultsForUser());
        QCOMPARE(setting(RuntimeConfigStore::enabledKey), QStringLiteral("false"));
        QCOMPARE(setting(RuntimeConfigStore::urlKey), loopback);
    }

    // A read error is recoverable through its code or its message. The number -34018 may be part
    // of a longer text, and "user canceled" matches in any case.
    void recoverableSecureReads_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("recoverable");
        QTest::newRow("cancelled") << QStringLiteral("-128") << QString() << true;
        QTest::newRow("entitlement code") << QStringLiteral("errSec-34018") << QString() << true;
        QTest::newRow("entitlement message")
            << QStringLiteral("x") << QStringLiteral("OSStatus -34018") << true;
        QTest::newRow("user canceled")
            << QStringLiteral("x") << QStringLiteral("User Canceled the prompt") << true;
        QTest::newRow("other") << QStringLiteral("-25300") << QStringLiteral("not found") << false;
    }
    void recoverableSecureReads()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, recoverable);
        // An id is stored first, so a nullopt below can only come from the failed read and not
        // from a missing key.
        m_secure->contents()[RuntimeConfigStore::activeUserIdKey] = QStringLiteral("u1");
        // An empty message column becomes an exception without a message, so those rows are
        // decided by the code alone.
        m_secure->setReadError(std::make_exception_ptr(
            PlatformException(code, message.isEmpty() ? std::nullopt : std::optional(message))));
        // A recoverable error is treated as having no active user; other platform errors reach the
        // caller unchanged.
        if (recoverable) {
            QCOMPARE(await(m_store->activeUserId()), std::nullopt);
        } else {
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(m_store->activeUserId()));
        }
    }

    // A missing value and an unknown one both read as connected. The match is case-sensitive, so
    // "Standalone" with a capital falls back too.
    void connectionModeRoundTrip()
    {
        ConnectionModeStore store(m_settings);
        QCOMPARE(await(store.load()), ConnectionMode::connected);
        await(store.save(ConnectionMode::standalone));
        QCOMPARE(setting(ConnectionModeStore::modeKey), QStringLiteral("standalone"));
        QCOMPARE(await(store.load()), ConnectionMode::standalone);
        await(m_settings->set(ConnectionModeStore::modeKey, QStringLiteral("Standalone")));
        QCOMPARE(await(store.load()), ConnectionMode::connected);
    }

    // The stores belong to the active user, so the entries must fail without one and be rebuilt
    // when the user changes.
    void entriesFollowTheActiveUser()
    {
        Container container;
        // Nobody signed in: the stores fail with the missing-user error.
        QVERIFY_THROWS_EXCEPTION(ProviderException, container.read(runtimeConfigStoreProvider));
        // An asynchronous entry reports the failure when its future is awaited; QFAIL is reached
        // only if that await returns normally.
        try {
            await(container.future(connectionModeProvider));
            QFAIL("no error");
        } catch (const KestruneException &error) {
            QVERIFY2(error.message().contains(QStringLiteral("No active user")),
                     qPrintable(error.message()));
        }

        container.notifier(activeUserIdProvider)->set(QStringLiteral("x"));
        // Held across the change of user, so the later comparison can tell a rebuilt store from a
        // reused one.
        auto first = container.read(connectionModeStoreProvider);
        await(first->save(ConnectionMode::standalone));
        // The earlier failure is not remembered: setting a user makes the entry load again, now
        // from x's settings.
        QCOMPARE(await(container.future(connectionModeProvider)), ConnectionMode::standalone);

        container.notifier(activeUserIdProvider)->set(QStringLiteral("y"));
        QVERIFY(container.read(connectionModeStoreProvider) != first);
        // Nothing was saved for y, so it gets the default and does not inherit x's standalone
        // mode.
        QCOMPARE(await(container.future(connectionModeProvider)), ConnectionMode::connected);
    }

    void tuyaStatusNeedsACompleteConfiguration()
    {
        test::FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/tuya/auth/status"),
                          test::FakeReply::json(Json::parse(R"({"connected":true,"uid":"u"})")));
        // Each call builds a new container, so no earlier status is reused, and overriding the
        // configuration removes the need for a signed-in user.
        const auto statusFor = [&](RuntimeConfig config) {
            Container container;
            container.overrideWith(runtimeConfigProvider,
                                   [config](Ref &) -> QCoro::Task<RuntimeConfig> {
                                       // The configuration is passed to the coroutine as a
                                       // parameter because parameters are copied into its frame.
                                       // Captures would live in the lambda object, which may be
                                       // gone when the coroutine resumes.
                                       return [](RuntimeConfig c) -> QCoro::Task<RuntimeConfig> {
                                           co_return c;
                                       }(config);
                                   });
            return await(container.future(tuyaAuthStatusProvider));
        };
        const QString url = server.baseUrl().toString();

        QCOMPARE(statusFor(RuntimeConfig{true, url, std::nullopt}), std::nullopt);
        // An incomplete configuration is detected before any network traffic.
        QCOMPARE(server.requests().size(), 0);

        const auto status = statusFor(RuntimeConfig{true, url, QStringLiteral("t")});
        QVERIFY(status && status->connected);
        QCOMPARE(status->uid, QStringLiteral("u"));

        server.setDefault("GET", QStringLiteral("/api/v1/tuya/auth/status"),
                          test::FakeReply::withStatus(500));
        // A server error gives no status at all instead of an exception.
        QCOMPARE(statusFor(RuntimeConfig{true, url, QStringLiteral("t")}), std::nullopt);

        // No user signed in: nothing, not an error.
        Container signedOut;
        QCOMPARE(await(signedOut.future(tuyaAuthStatusProvider)), std::nullopt);
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
KESTRUNE_TEST(TestRuntimeConfigStore)
#include "tst_runtime_config_store.moc"
