/*
 * Drives the user and kiosk registration services against a fake HTTP server and in-memory secure
 * storage. A test queues the replies, awaits a service call, then compares the recorded requests
 * and what was stored afterwards. Ids and tokens come from a counter, so request bodies can be
 * compared byte for byte. Both services share one pattern: ask the daemon whether the stored token
 * is still accepted, and register again under the existing id if it is not. The id in the daemon's
 * reply then replaces the one that was sent.
 */
#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include "core/auth/kiosk_runtime_service.h"
#include "core/auth/runtime_auth_service.h"
#include "core/common/errors.h"
#include "core/runtime/installation_settings.h"

#include <QTcpServer>

using namespace kestrune;
using namespace kestrune::test;


namespace {

/// A 127.0.0.1 URL on which nothing listens.
QString deadUrl()
{
    // Listening without naming a port lets the system pick a free one, and closing the socket
    // again leaves that port without a listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // The port must be read before close, because a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

/// Hands out "u1", "u2", ... so requests and stored values can be compared exactly.
UuidGenerator counter()
{
    // The count sits behind a shared pointer so that copies of the generator continue one
    // sequence. A count held by value would be copied along, and two copies could both hand out
    // "u1".
    auto next = std::make_shared<int>(0);
    return [next] { return QStringLiteral("u%1").arg(++*next); };
}

// Builds the body of a successful registration: ("a", "b", "A") gives a "user" object with id "a",
// username "b" and display_name "A".
Json userReply(const QString &id, const QString &username, const QString &displayName)
{
    return Json{{"user",
                 {{"id", json::ss(id)},
                  {"username", json::ss(username)},
                  {"display_name", json::ss(displayName)}}}};
}

// Runs the task and returns the message of an E it throws. E is named by the caller while T is
// deduced. Success yields a marker text, so a comparison with an expected message fails readably,
// and an exception of another type passes through instead of being mistaken for E.
template<typename E, typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const E &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// Member order matters: temp is built before the registry and destroyed after it, and storage must
// exist before credentials takes it. The services get this same storage, so tests can plant tokens
// before a call and read the results through credentials afterwards.
struct Fixture
{
    TempDataDir temp;
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    UserRegistry registry;
    UserCredentialStore credentials{storage};

    // Without a URL the service talks to the fake server. A new service gets a new counter, so its
    // first generated value is "u1" again, whatever earlier services used.
    std::unique_ptr<RuntimeAuthService> service(QString url = {})
    {
        return std::make_unique<RuntimeAuthService>(
            createHttpClient(), storage, url.isEmpty() ? server.baseUrl().toString() : url,
            counter());
    }
    // Picks the requests with exactly this path, in the order recorded, so a test can count calls
    // to one endpoint when others were used too.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }
    // Puts an account into the registry but stores no token, password or PIN for it, so tests add
    // just the credentials they need. For "a" the display name is "A" and the image path
    // "/pics/a". The fixed date, image path and biometrics flag let relink tests notice a field
    // that gets lost.
    LocalUserAccount seedAccount(const QString &id, const QString &username)
    {
        LocalUserAccount account;
        account.id = id;
        account.username = username;
        account.displayName = username.toUpper();
        account.createdAt = DateTime::utc(2024, 1, 2, 3, 4, 5);
        account.imagePath = QStringLiteral("/pics/") + username;
        account.biometricsEnabled = true;
        await(registry.upsertUser(account));
        return account;
    }
};

const QString registerPath = QStringLiteral("/api/v1/auth/register");
const QString mePath = QStringLiteral("/api/v1/auth/me");

} // namespace

class TestRuntimeAuthService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The daemon answers with an id other than the proposed one, and everything stored locally has
    // to follow the daemon's. The input carries stray spaces and a capital letter, to show that
    // the names are normalised before they are sent.
    void firstUserIsRegisteredUnderTheReturnedId()
    {
        Fixture f;
        f.server.enqueue("POST", registerPath,
                         FakeReply::json(userReply("srv-1", "alice", "Alice A")));
        auto service = f.service();

        const LocalUserAccount account = await(
            service->registerFirstUser(QStringLiteral("  Alice A "), true, QStringLiteral("pw"),
                                       QStringLiteral("1234"), QStringLiteral(" Alice")));

        const RecordedRequest request = f.server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, registerPath);
        // Token first, then the proposed id; user name trimmed and lower-cased.
        QCOMPARE(
            request.body,
            QByteArray(
                R"({"id":"u2","username":"alice","display_name":"Alice A","auth_token":"u1"})"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"),
                 "Bearer " + installation::developmentToken().toUtf8());

        QCOMPARE(account.id, QStringLiteral("srv-1"));
        QCOMPARE(account.username, QStringLiteral("alice"));
        QCOMPARE(account.displayName, QStringLiteral("Alice A"));
        QVERIFY(account.biometricsEnabled);
        QVERIFY(account.createdAt.isUtc());
        // The registry must hold this one account and nothing else, equal to the one the call
        // returned.
        QCOMPARE(await(f.registry.listUsers()), QList<LocalUserAccount>{account});
        // The generated token "u1" is kept under "srv-1". Filed under the proposed "u2" it would
        // not be found when the account is used later.
        QCOMPARE(await(f.credentials.readRuntimeToken(QStringLiteral("srv-1"))),
                 QStringLiteral("u1"));
        QVERIFY(await(f.credentials.verifyPassword(QStringLiteral("srv-1"), QStringLiteral("pw"))));
        QVERIFY(await(f.credentials.verifyPin(QStringLiteral("srv-1"), QStringLiteral("1234"))));
        QVERIFY(!f.storage->contents().contains(QStringLiteral("user:u2:runtime_token")));

        // Once an account exists, a first-user registration is refused. The request count below
        // stays at 1, which shows that the refusal comes before anything is sent.
        QCOMPARE(failureOf<RuntimeAuthException>(
                     service->registerFirstUser(QStringLiteral("B"), false, QStringLiteral("pw"),
                                                std::nullopt, QStringLiteral("b"))),
                 QStringLiteral("An account already exists on this device. Sign in to continue."));
        QCOMPARE(f.requestsTo(registerPath).size(), 1);
    }

    void bearerOfARegistration_data()
    {
        QTest::addColumn<QString>("bootstrap");
        QTest::addColumn<QByteArray>("expected");
        // A null string means that nothing is put into storage. The next row is blank but not
        // null, so it is stored, and it must lead to the same development token.
        QTest::newRow("none stored") << QString() << installation::developmentToken().toUtf8();
        QTest::newRow("blank stored")
            << QStringLiteral("   ") << installation::developmentToken().toUtf8();
        // The surrounding spaces must be gone from the header, and a usable stored token takes
        // precedence over the development token.
        QTest::newRow("strong stored")
            << QStringLiteral(" kstr_strong ") << QByteArray("kstr_strong");
    }
    void bearerOfARegistration()
    {
        QFETCH(QString, bootstrap);
        QFETCH(QByteArray, expected);
        Fixture f;
        // isNull rather than isEmpty keeps "no entry" apart from an entry with unusable content.
        if (!bootstrap.isNull())
            f.storage->contents().insert(QStringLiteral("runtime:bootstrap_auth_token"), bootstrap);
        f.server.enqueue("POST", registerPath, FakeReply::json(userReply("a", "a", "A")));
        // The temporary service lives until the end of this full expression, so await must be part
        // of it. A task kept for a later statement would outlive its service.
        await(f.service()->registerFirstUser(QStringLiteral("A"), false, QStringLiteral("pw"),
                                             QString(), QStringLiteral("a")));
        QCOMPARE(f.server.lastRequest().header("Authorization"), "Bearer " + expected);
        // An empty PIN stores no PIN hash.
        QVERIFY(!await(f.credentials.hasPin(QStringLiteral("a"))));
    }

    // Adding a user is authorised by the creator's own runtime token. The bootstrap token is
    // planted as a decoy: it must not step in when the creator has no token, nor be sent when
    // there is one.
    void additionalUserUsesTheCreatorsToken()
    {
        Fixture f;
        f.storage->contents().insert(QStringLiteral("runtime:bootstrap_auth_token"),
                                     QStringLiteral("kstr_strong"));
        const LocalUserAccount creator = f.seedAccount(QStringLiteral("c1"), QStringLiteral("c"));
        auto service = f.service();

        QCOMPARE(failureOf<StateError>(service->registerAdditionalUser(
                     creator, QStringLiteral("B"), false, QStringLiteral("pw"), std::nullopt,
                     QStringLiteral("b"))),
                 QStringLiteral("Creator session is not available"));
        // An empty stored token counts as no token, with the same error as the missing entry
        // above.
        await(f.credentials.storeRuntimeToken(creator.id, QString()));
        QCOMPARE(failureOf<StateError>(service->registerAdditionalUser(
                     creator, QStringLiteral("B"), false, QStringLiteral("pw"), std::nullopt,
                     QStringLiteral("b"))),
                 QStringLiteral("Creator session is not available"));
        // Both refusals happen locally, before a request goes out.
        QCOMPARE(f.server.requests().size(), 0);

        await(f.credentials.storeRuntimeToken(creator.id, QStringLiteral("creator-token")));
        f.server.enqueue("POST", registerPath, FakeReply::json(userReply("b1", "b", "B")));
        const LocalUserAccount added = await(service->registerAdditionalUser(
            creator, QStringLiteral("B"), false, QStringLiteral("pw"), std::nullopt,
            QStringLiteral("b")));
        QCOMPARE(f.server.lastRequest().header("Authorization"),
                 QByteArray("Bearer creator-token"));
        QCOMPARE(added.id, QStringLiteral("b1"));
        // The new account is added after the creator, who stays in the list.
        const QList<LocalUserAccount> users = await(f.registry.listUsers());
        QCOMPARE(users.size(), 2);
        QCOMPARE(users.at(1).id, QStringLiteral("b1"));
    }

    // The rows follow the choice of message: text supplied by the daemon is shown if it is usable,
    // otherwise the status code picks a fixed sentence. A success status whose reply cannot be
    // used has its own message.
    void registrationFailures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");

        // The plain-text content type marks the body as something other than JSON, so these rows
        // reach the handling of raw text.
        const auto text = [](int status, QByteArray body) {
            return FakeReply::withStatus(status, std::move(body))
                .withHeader("Content-Type", "text/plain");
        };
        // The body is complete, so the status alone causes the failure: 200 is required, not just
        // any 2xx.
        QTest::newRow("201 with a user") << FakeReply::json(userReply("a", "a", "A"), 201)
                                         << QStringLiteral("Runtime registration failed");
        QTest::newRow("200 without user")
            << FakeReply::json(Json{{"ok", true}}) << QStringLiteral("Runtime registration failed");
        QTest::newRow("200 user not an object") << FakeReply::json(Json{{"user", "a"}})
                                                << QStringLiteral("Runtime registration failed");
        // The exact text "Unauthorized" is replaced by advice on how to recover, whereas "Username
        // taken" in the next row is passed on unchanged.
        QTest::newRow("Unauthorized text")
            << FakeReply::json(Json{{"error", "Unauthorized"}}, 401)
            << QStringLiteral("Kestrune still has a registered account from a previous install. "
                              "Sign in with that account, or run \"npm run reset:db -- --force\" "
                              "after quitting the app to start fresh.");
        QTest::newRow("error text") << FakeReply::json(Json{{"error", "Username taken"}}, 409)
                                    << QStringLiteral("Username taken");
        // The error may also be an object, in which case its "message" is what gets shown.
        QTest::newRow("error object message")
            << FakeReply::json(Json{{"error", {{"message", "Bad name"}}}}, 400)
            << QStringLiteral("Bad name");
        // An empty error text counts as absent, so the sentence for status 409 is used.
        QTest::newRow("empty error text, 409") << FakeReply::json(Json{{"error", ""}}, 409)
                                               << QStringLiteral("That username is already taken.");
        QTest::newRow("plain text body") << text(400, "  nope  ") << QStringLiteral("nope");
        // This stock phrase says nothing useful to a user, so it is dropped and the status
        // decides. With 500 the runtime is blamed; with 400, in the next row, the general sentence
        // appears.
        QTest::newRow("Internal Server Error, 500")
            << text(500, "Internal Server Error")
            << QStringLiteral("Kestrune runtime encountered an error during registration. Quit "
                              "and reopen the app, then try again.");
        QTest::newRow("Internal Server Error, 400")
            << text(400, "Internal Server Error")
            << QStringLiteral("Account registration failed. Please try again.");
        // The same status with the text "Unauthorized" gives the reset advice above. Without any
        // text it gives this shorter hint.
        QTest::newRow("empty 401")
            << text(401, "")
            << QStringLiteral("Sign in with an existing account before adding another user.");
        // A body of spaces is trimmed to nothing and treated as empty, and 503 shares the sentence
        // used for 500.
        QTest::newRow("blank 503")
            << text(503, "  ")
            << QStringLiteral("Kestrune runtime encountered an error during registration. Quit "
                              "and reopen the app, then try again.");
        // An array has no "error" to read and 404 has no sentence of its own, so the general one
        // is left.
        QTest::newRow("JSON array 404")
            << FakeReply::json(Json::array({1}), 404)
            << QStringLiteral("Account registration failed. Please try again.");
    }
    void registrationFailures()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        Fixture f;
        f.server.enqueue("POST", registerPath, reply);
        QCOMPARE(failureOf<RuntimeAuthException>(f.service()->registerFirstUser(
                     QStringLiteral("A"), false, QStringLiteral("pw"), std::nullopt,
                     QStringLiteral("a"))),
                 message);
        // 201 is refused although the daemon may keep the user; nothing is stored locally.
        QVERIFY(!await(f.registry.hasUsers()));
        QVERIFY(f.storage->contents().isEmpty());
    }

    // Here "user" is an object, unlike in the failure rows above, so the reply passes that check
    // and breaks when its fields are read. The resulting TypeError is not turned into a
    // RuntimeAuthException, which callers have to allow for.
    void registrationWithAUserOfTheWrongShape()
    {
        Fixture f;
        f.server.enqueue("POST", registerPath,
                         FakeReply::json(Json{{"user", {{"id", 7}, {"username", "a"}}}}));
        QVERIFY_THROWS_EXCEPTION(TypeError, await(f.service()->registerFirstUser(
                                                QStringLiteral("A"), false, QStringLiteral("pw"),
                                                std::nullopt, QStringLiteral("a"))));
    }

    // With no HTTP reply there is neither status nor body to build a message from. The connection
    // failure must still arrive as a RuntimeAuthException, since failureOf would let another type
    // escape.
    void registrationWithTheDaemonDown()
    {
        Fixture f;
        QCOMPARE(failureOf<RuntimeAuthException>(f.service(deadUrl())->registerFirstUser(
                     QStringLiteral("A"), false, QStringLiteral("pw"), std::nullopt,
                     QStringLiteral("a"))),
                 QStringLiteral("Kestrune runtime is not running. Wait a moment and try again."));
    }

    void acceptedTokenKeepsTheAccount()
    {
        Fixture f;
        const LocalUserAccount account = f.seedAccount(QStringLiteral("a1"), QStringLiteral("a"));
        await(f.credentials.storeRuntimeToken(account.id, QStringLiteral("tok-a")));
        f.server.enqueue("GET", mePath, FakeReply::json(Json{{"id", "a1"}}));

        // No registration reply is queued, and the count of 1 below proves that an accepted token
        // leads to no second request.
        QCOMPARE(await(f.service()->ensureUserSyncedWithRuntime(account)), account);
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest me = f.server.lastRequest();
        QCOMPARE(me.header("Authorization"), QByteArray("Bearer tok-a"));
        QCOMPARE(me.header("Accept"), QByteArray("application/json"));
        QVERIFY(me.body.isEmpty());
    }

    // Anything but a 200 from the token check leads to a new registration. The last column says
    // whether the check is sent at all: with an empty or missing token there is nothing to ask
    // about.
    void tokenNotAcceptedRelinks_data()
    {
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<FakeReply>("meReply");
        QTest::addColumn<int>("meRequests");
        QTest::newRow("refused") << QStringLiteral("old") << FakeReply::withStatus(401) << 1;
        QTest::newRow("204 is not 200") << QStringLiteral("old") << FakeReply::withStatus(204) << 1;
        QTest::newRow("empty token, not asked") << QString() << FakeReply() << 0;
        QTest::newRow("no token, not asked") << QStringLiteral("<none>") << FakeReply() << 0;
    }
    void tokenNotAcceptedRelinks()
    {
        QFETCH(QString, storedToken);
        QFETCH(FakeReply, meReply);
        QFETCH(int, meRequests);
        Fixture f;
        const LocalUserAccount account = f.seedAccount(QStringLiteral("a1"), QStringLiteral("a"));
        if (storedToken != QLatin1String("<none>"))
            await(f.credentials.storeRuntimeToken(account.id, storedToken));
        // The check's reply is queued just for the rows that send the check. In the others the
        // FakeReply merely fills the column.
        if (meRequests)
            f.server.enqueue("GET", mePath, meReply);
        f.server.enqueue("POST", registerPath, FakeReply::json(userReply("a1", "a", "A")));

        const LocalUserAccount relinked = await(f.service()->ensureUserSyncedWithRuntime(account));
        QCOMPARE(f.requestsTo(mePath).size(), meRequests);
        // The stored account's own id, name and display name, untouched, with a new token.
        QCOMPARE(f.server.lastRequest().body,
                 QByteArray(R"({"id":"a1","username":"a","display_name":"A","auth_token":"u1"})"));
        // The old token has just been refused or was never there, so the relink is authorised with
        // the development token, no bootstrap token being stored.
        QCOMPARE(f.server.lastRequest().header("Authorization"),
                 "Bearer " + installation::developmentToken().toUtf8());
        QCOMPARE(relinked.id, QStringLiteral("a1"));
        QCOMPARE(relinked.displayName, QStringLiteral("A"));
        // The reply carries neither creation time, image path nor biometrics flag, so these must
        // be taken over from the local account.
        QCOMPARE(relinked.createdAt, account.createdAt);
        QCOMPARE(relinked.imagePath, account.imagePath);
        QVERIFY(relinked.biometricsEnabled);
        QCOMPARE(await(f.credentials.readRuntimeToken(QStringLiteral("a1"))), QStringLiteral("u1"));
        // The daemon returned the same id, so the entry is updated in place and not duplicated.
        QCOMPARE(await(f.registry.listUsers()).size(), 1);
    }

    // When the daemon answers with another id, the account and the secrets filed under the old id
    // have to move together, or the user would be locked out. The second account shows that others
    // are left alone. Calling the relink directly skips the token check, so one queued reply is
    // enough.
    void relinkUnderANewIdMovesTheAccount()
    {
        Fixture f;
        const LocalUserAccount first = f.seedAccount(QStringLiteral("a1"), QStringLiteral("a"));
        const LocalUserAccount second = f.seedAccount(QStringLiteral("b1"), QStringLiteral("b"));
        await(f.credentials.storePasswordHash(first.id, QStringLiteral("pw")));
        await(f.credentials.storePinHash(first.id, QStringLiteral("1234")));
        await(f.credentials.markSessionUnlocked(first.id));
        f.server.enqueue("POST", registerPath, FakeReply::json(userReply("a2", "a", "A")));

        const LocalUserAccount relinked = await(f.service()->relinkUserRuntimeToken(first));

        QCOMPARE(relinked.id, QStringLiteral("a2"));
        const QList<LocalUserAccount> users = await(f.registry.listUsers());
        QCOMPARE(users.size(), 2);
        // The account moves to the end of the list: [a1, b1] becomes [b1, a2].
        QCOMPARE(users.at(0), second);
        QCOMPARE(users.at(1), relinked);
        QCOMPARE(await(f.credentials.readRuntimeToken(QStringLiteral("a2"))), QStringLiteral("u1"));
        // The user can still sign in under the new id, and stays signed in.
        QVERIFY(await(f.credentials.verifyPassword(QStringLiteral("a2"), QStringLiteral("pw"))));
        QVERIFY(await(f.credentials.verifyPin(QStringLiteral("a2"), QStringLiteral("1234"))));
        QVERIFY(await(f.credentials.isSessionUnlocked(QStringLiteral("a2"))));
        // The old id must keep no credentials or unlocked session, so these entries are moved and
        // not copied.
        QVERIFY(!await(f.credentials.hasPassword(QStringLiteral("a1"))));
        QVERIFY(!await(f.credentials.hasPin(QStringLiteral("a1"))));
        QVERIFY(!f.storage->contents().contains(
            UserCredentialStore::sessionUnlockedKey(QStringLiteral("a1"))));
    }

    void relinkWithTheDaemonDown()
    {
        Fixture f;
        const LocalUserAccount account = f.seedAccount(QStringLiteral("a1"), QStringLiteral("a"));
        await(f.credentials.storeRuntimeToken(account.id, QStringLiteral("tok")));
        // The token check fails silently, the registration then says why.
        QCOMPARE(failureOf<RuntimeAuthException>(
                     f.service(deadUrl())->ensureUserSyncedWithRuntime(account)),
                 QStringLiteral("Kestrune runtime is not running. Wait a moment and try again."));
        // The old token survives because the new one is stored after a successful registration,
        // not before the attempt. A later try can therefore still use it.
        QCOMPARE(await(f.credentials.readRuntimeToken(account.id)), QStringLiteral("tok"));
    }
};

class TestKioskRuntimeService : public QObject
{
    Q_OBJECT

    struct Kiosk
    {
        TempDataDir temp;
        FakeHttpServer server;
        std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
        std::shared_ptr<KioskModeStore> store = std::make_shared<KioskModeStore>(storage);
        // The service is declared last because its initialiser reads server, store and storage,
        // and members are built in order of declaration. Reading through store in the tests shows
        // what the service saved.
        KioskRuntimeService service{createHttpClient(), store, storage, server.baseUrl().toString(),
                                    counter()};
    };

private Q_SLOTS:
    void registerTenantStoresWhatTheDaemonReturns()
    {
        Kiosk k;
        k.server.enqueue("POST", registerPath,
                         FakeReply::json(Json{{"user", {{"id", "kiosk-srv"}}}}));
        const KioskConfig config = await(k.service.registerKioskTenant());
        // The kiosk draws its id first and its token second, the reverse of a user registration,
        // so here "u1" is the id and "u2" the token.
        QCOMPARE(k.server.lastRequest().body,
                 QByteArray(
                     R"({"id":"u1","username":"kiosk","display_name":"Kiosk","auth_token":"u2"})"));
        QCOMPARE(k.server.lastRequest().header("Authorization"),
                 "Bearer " + installation::developmentToken().toUtf8());
        // The saved pair mixes both sides: the id the daemon returned and the token generated
        // locally. The reply needs no more than the id.
        QCOMPARE(config, (KioskConfig{QStringLiteral("kiosk-srv"), QStringLiteral("u2")}));
        QCOMPARE(await(k.store->load()), config);
    }

    void failedRegistrations()
    {
        Kiosk k;
        k.storage->contents().insert(QStringLiteral("runtime:bootstrap_auth_token"),
                                     QStringLiteral("kstr_strong"));
        // As for users, 201 is refused even though the body holds a usable id.
        k.server.enqueue("POST", registerPath, FakeReply::json(Json{{"user", {{"id", "k"}}}}, 201));
        QCOMPARE(failureOf<KioskModeException>(k.service.registerKioskTenant()),
                 QStringLiteral("Unable to initialize kiosk mode in Kestrune runtime."));
        QCOMPARE(k.server.lastRequest().header("Authorization"), QByteArray("Bearer kstr_strong"));
        k.server.enqueue("POST", registerPath, FakeReply::json(Json{{"ok", true}}));
        QCOMPARE(failureOf<KioskModeException>(k.service.registerKioskTenant()),
                 QStringLiteral("Unable to initialize kiosk mode in Kestrune runtime."));
        // A refusal stays the HTTP client's error, for the pages to word.
        k.server.enqueue("POST", registerPath, FakeReply::json(Json{{"error", "nope"}}, 401));
        // failureOf returns just the message, and this case needs the status code, so the
        // exception is caught here. QFAIL covers the path on which nothing is thrown.
        try {
            await(k.service.registerKioskTenant());
            QFAIL("a refused registration must fail");
        } catch (const HttpClientException &error) {
            QCOMPARE(error.statusCode(), 401);
        }
        // None of the three failures may leave a configuration behind, or the kiosk would start
        // with an id and token that were not confirmed.
        QCOMPARE(await(k.store->load()), std::nullopt);
    }

    void ensureRelinksARefusedToken()
    {
        Kiosk k;
        const KioskConfig stored{QStringLiteral("k1"), QStringLiteral("old")};
        await(k.store->save(stored));

        // An empty object is enough: the check goes by the 200 and needs nothing from the body.
        k.server.enqueue("GET", mePath, FakeReply::json(Json::object()));
        QCOMPARE(await(k.service.ensureKioskSyncedWithRuntime(stored)), stored);
        QCOMPARE(k.server.lastRequest().header("Authorization"), QByteArray("Bearer old"));

        k.server.enqueue("GET", mePath, FakeReply::withStatus(401));
        k.server.enqueue("POST", registerPath, FakeReply::json(Json{{"user", {{"id", "k2"}}}}));
        const KioskConfig relinked = await(k.service.ensureKioskSyncedWithRuntime(stored));
        // The stored id "k1" is sent again so that the daemon can recognise the tenant. The token
        // is "u1" because the accepted check before drew nothing from the counter.
        QCOMPARE(k.server.lastRequest().body,
                 QByteArray(
                     R"({"id":"k1","username":"kiosk","display_name":"Kiosk","auth_token":"u1"})"));
        // The daemon's "k2" replaces "k1", and the pair is saved as well as returned, so the next
        // load does not bring back the refused token.
        QCOMPARE(relinked, (KioskConfig{QStringLiteral("k2"), QStringLiteral("u1")}));
        QCOMPARE(await(k.store->load()), relinked);
    }
};

KESTRUNE_TEST(TestRuntimeAuthService)
KESTRUNE_TEST(TestKioskRuntimeService)

#include "tst_runtime_auth_service.moc"
