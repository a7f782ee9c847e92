/*
 * Drives the user session through restore, login, account creation, kiosk mode and sign-out
 * against a scripted HTTP server, in-memory secret storage and a fake biometric prompt. A test
 * seeds accounts, tokens and unlock stamps and scripts replies, then calls start() and awaits
 * ready(), because the restore works from that state. It then acts on the session and checks the
 * state, the active user id, stored keys, data files and received requests against each other. The
 * fixture is rebuilt around each test, but the first-frame gate is a shared instance that outlives
 * it and must be reopened by hand.
 */
#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "session_fixture.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/common/first_frame_gate.h"
#include "core/session/user_session.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using namespace kestrune::test;

namespace {

const QString registerPath = QStringLiteral("/api/v1/auth/register");
const QString mePath = QStringLiteral("/api/v1/auth/me");

// Builds the body of a successful registration. The id given here becomes the id of the local
// account: a reply with "srv-1" yields a created account whose id is "srv-1".
Json userReply(const QString &id, const QString &username, const QString &displayName)
{
    return Json{{"user",
                 {{"id", json::ss(id)},
                  {"username", json::ss(username)},
                  {"display_name", json::ss(displayName)}}}};
}

// Runs a task that is expected to throw E and returns the message for comparison. E is named by
// the caller and T is deduced from the task. An exception of another type is not caught here and
// leaves the helper, so a refusal of the wrong kind cannot pass as the right one.
template<typename E, typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        // A QCoro task can only be moved, not copied, so the by-value parameter is handed on here.
        await(std::move(task));
    } catch (const E &error) {
        return error.message();
    }
    // A task that succeeds yields this text, which matches no expected message, so the comparison
    // in the test fails and shows why.
    return QStringLiteral("(no failure)");
}

} // namespace

class TestUserSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // login() do not share storage, files or recorded requests.
    void init()
    {
        f = std::make_unique<SessionFixture>();
        // By default the daemon accepts whatever token it is asked about. A test that needs a
        // refusal sets its own default for the same path before start().
        f->server.setDefault("GET", mePath, FakeReply::json(Json{{"id", "x"}}));
    }
    void cleanup()
    {
        // A failed QVERIFY returns from the test at once, so restoreWaitsForTheFirstFrame() may
        // end with the gate still armed. Without opening it here, the restore in the following
        // tests would keep waiting.
        FirstFrameGate::instance().open();
        f.reset();
    }

    // The stale account is seeded first, so a restore that simply took the first account, or the
    // first stamp, would open a1 instead of a2.
    void restoreSignsInTheFirstAccountWithAFreshStampAndAToken()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("ann"), QStringLiteral("tok-a1"));
        f->seedAccount(QStringLiteral("a2"), QStringLiteral("bob"), QStringLiteral("tok-a2"));
        f->stamp(QStringLiteral("a1"), DateTime::nowUtc().subtract(std::chrono::hours(13)));
        f->stamp(QStringLiteral("a2"), DateTime::nowUtc());

        f->start();
        // Right after start() the restore has not finished, and the state must say so instead of
        // claiming that nobody is signed in.
        QVERIFY(f->session()->state().state == UserSessionState::unknown);
        await(f->session()->ready());

        QVERIFY(f->session()->state().state == UserSessionState::authenticated);
        QCOMPARE(f->session()->state().user->id, QStringLiteral("a2"));
        QCOMPARE(f->activeUserId(), QStringLiteral("a2"));
        // The stale stamp went on the way; the daemon token reached the configuration.
        QVERIFY(!f->storage->contents().contains(QStringLiteral("user:a1:session_unlocked")));
        // The sync is polled for because ready() alone is not taken as proof that it has run.
        // Comparing the whole list also shows that a2 was synced once and a1 not at all.
        QVERIFY(eventually([&] { return f->syncs == QStringList{QStringLiteral("a2")}; }));
        QCOMPARE(f->storage->contents().value(QStringLiteral("runtime.active_user_id")),
                 QStringLiteral("a2"));
        QCOMPARE(f->storedSetting(QStringLiteral("runtime.enabled")), QStringLiteral("true"));
    }

    // Two fresh stamps leave it open whose session it was, so the restore picks neither, although
    // either account alone could have been restored.
    void restoreOpensNoSessionWhenSeveralAreUnlocked()
    {
        // Left by a switch that kept the creator's unlock: neither may open without credentials.
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("ann"), QStringLiteral("tok-a1"));
        f->seedAccount(QStringLiteral("a2"), QStringLiteral("bea"), QStringLiteral("tok-a2"));
        f->stamp(QStringLiteral("a1"), DateTime::nowUtc());
        f->stamp(QStringLiteral("a2"), DateTime::nowUtc());

        f->start();
        await(f->session()->ready());
        QCOMPARE(f->session()->state(), UserSession::unauthenticated());
        QCOMPARE(f->activeUserId(), std::nullopt);
        // Both stamps must be gone as well. If one were left, the next start would find a single
        // unlocked account and open it without credentials.
        for (const char *id : {"a1", "a2"}) {
            QVERIFY(!f->storage->contents().contains(
                UserCredentialStore::sessionUnlockedKey(QString::fromLatin1(id))));
        }
    }

    void restoreWaitsForTheFirstFrame()
    {
        // The keyring is not read while a window waits for its first frame.
        f->seedKiosk(QStringLiteral("k1"), QStringLiteral("kt"));
        // Taken after seeding, so that only reads made by the restore count as an increase.
        const int seeded = f->storage->readCount();
        // The gate has to be armed before start(), or the restore could pass it before the test
        // looks.
        FirstFrameGate::instance().arm();
        f->start();
        // The condition must stay false for the whole wait, so this line costs its full timeout
        // when the test passes.
        QVERIFY(!eventually([&] { return f->storage->readCount() > seeded; }, 500));
        QCOMPARE(f->session()->state(), UserSession::unknown());

        FirstFrameGate::instance().open();
        await(f->session()->ready());
        // Shows that the restore does read the storage once the gate opens; otherwise the
        // unchanged count above would prove nothing.
        QVERIFY(f->storage->readCount() > seeded);
        QCOMPARE(f->session()->state(), UserSession::kiosk(QStringLiteral("k1")));
    }

    // A fresh unlock stamp is not enough for a restore: the session ends signed out, with no
    // active user id.
    void restoreSkipsAnAccountWithoutToken()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("ann"), QStringLiteral(""));
        f->stamp(QStringLiteral("a1"), DateTime::nowUtc());
        f->start();
        await(f->session()->ready());
        QCOMPARE(f->session()->state(), UserSession::unauthenticated());
        QCOMPARE(f->activeUserId(), std::nullopt);
    }

    // A refused kiosk token does not end kiosk mode by itself, since the tenant may be linked
    // again by registering. Here the check answers 401 and the registration 500, so both ways fail
    // and the kiosk is given up.
    void restoreClearsAKioskTheDaemonRefuses()
    {
        f->seedKiosk(QStringLiteral("k1"), QStringLiteral("kt"));
        f->server.setDefault("GET", mePath, FakeReply::json(Json{{"error", "Unauthorized"}}, 401));
        f->server.setDefault("POST", registerPath,
                             FakeReply::json(Json{{"error", {{"message", "boom"}}}}, 500));
        f->start();
        await(f->session()->ready());

        QCOMPARE(f->session()->state(), UserSession::unauthenticated());
        // The stored id, the token and kiosk.json must all go, so that nothing of the kiosk is
        // left for a later start to find.
        QVERIFY(!f->storage->contents().contains(QStringLiteral("kiosk:user_id")));
        QVERIFY(!f->storage->contents().contains(QStringLiteral("kiosk:auth_token")));
        QVERIFY(!QFile::exists(f->dataFile(QStringLiteral("kiosk.json"))));
    }

    void restoreWaitsForTheDaemonBeforeCheckingTheKiosk()
    {
        f->seedKiosk(QStringLiteral("k1"), QStringLiteral("kt"));
        f->start();
        await(f->session()->ready());

        QCOMPARE(f->session()->state(), UserSession::kiosk(QStringLiteral("k1")));
        QCOMPARE(f->activeUserId(), QStringLiteral("k1"));
        QVERIFY(!f->requestsSeenAtWaits.isEmpty());
        // The fixture notes how many requests the server had seen at each wait for the daemon.
        // Zero at the first wait means that no request was sent before the session had waited.
        QCOMPARE(f->requestsSeenAtWaits.first(), 0);
        QCOMPARE(f->server.requests().first().path, mePath);
        // The check is made with the kiosk's own stored token, the "kt" seeded above.
        QCOMPARE(f->server.requests().first().header("Authorization"), QByteArray("Bearer kt"));
    }

    // An unreadable users.json must not look like a device without accounts. ready() still
    // completes without throwing, but the state stays unknown instead of becoming unauthenticated.
    void failedMigrationLeavesTheSessionUnknown()
    {
        // QFile does not create missing folders, so the data folder has to exist before the file
        // is opened.
        QDir().mkpath(f->home.kestruneDataPath());
        QFile users(f->dataFile(QStringLiteral("users.json")));
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.write("not json");
        // Closing flushes the text to disk before start() can read the file.
        users.close();

        f->start();
        await(f->session()->ready());
        QCOMPARE(f->session()->state(), UserSession::unknown());
        QCOMPARE(f->activeUserId(), std::nullopt);
    }

    // The first four columns set up the account, the device, the prompt's answer and the request;
    // the last is the expected result. Asking for biometrics makes them the only way in, with no
    // fallback to a password or PIN. Without them, one correct secret is enough, even beside a
    // wrong one.
    void login_data()
    {
        QTest::addColumn<bool>("accountBiometrics");
        QTest::addColumn<bool>("deviceBiometrics");
        QTest::addColumn<bool>("promptPasses");
        QTest::addColumn<bool>("useBiometrics");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("signedIn");

        QTest::newRow("biometrics asked, account has them off, right password")
            << false << true << true << true << "pw"
            << "" << false;
        QTest::newRow("biometrics asked and passed") << true << true << true << true << ""
                                                     << "" << true;
        // Password and PIN both match the seeded account, yet the refused prompt decides.
        QTest::newRow("biometrics prompt refused") << true << true << false << true << "pw"
                                                   << "1234" << false;
        QTest::newRow("biometrics unavailable on the device")
            << true << false << true << true << "pw"
            << "" << false;
        // The wrong PIN does not spoil the right password; the next row checks the same the other
        // way round.
        QTest::newRow("wrong PIN, right password") << false << false << false << false << "pw"
                                                   << "9999" << true;
        QTest::newRow("right PIN, wrong password") << false << false << false << false << "nope"
                                                   << "1234" << true;
        QTest::newRow("wrong PIN, no password") << false << false << false << false << ""
                                                << "9999" << false;
        QTest::newRow("wrong password") << false << false << false << false << "nope"
                                        << "" << false;
        QTest::newRow("nothing given") << false << false << false << false << ""
                                       << "" << false;
    }
    void login()
    {
        QFETCH(bool, accountBiometrics);
        QFETCH(bool, deviceBiometrics);
        QFETCH(bool, promptPasses);
        QFETCH(bool, useBiometrics);
        QFETCH(QString, password);
        QFETCH(QString, pin);
        QFETCH(bool, signedIn);

        // The account is stored as "alice" and the login below asks for " ALICE", so the rows that
        // sign in also show that surrounding spaces and letter case are ignored.
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("alice"), QStringLiteral("tok"),
                       accountBiometrics, QStringLiteral("pw"), QStringLiteral("1234"));
        f->biometrics->available = deviceBiometrics;
        f->biometrics->passes = promptPasses;
        f->start();
        await(f->session()->ready());

        // The data rows write an omitted secret as an empty string. It is turned into nullopt
        // here, so login() sees it as not given instead of as a wrong value.
        const bool result = await(f->session()->login(
            QStringLiteral(" ALICE"),
            password.isEmpty() ? std::nullopt : std::optional<QString>(password),
            pin.isEmpty() ? std::nullopt : std::optional<QString>(pin), useBiometrics));
        QCOMPARE(result, signedIn);
        if (signedIn) {
            QVERIFY(f->session()->state().state == UserSessionState::authenticated);
            QCOMPARE(f->activeUserId(), QStringLiteral("a1"));
            QVERIFY(f->storage->contents().contains(QStringLiteral("user:a1:session_unlocked")));
        } else {
            QCOMPARE(f->session()->state(), UserSession::unauthenticated());
            // A failed login must not leave an unlock stamp, or a later start could restore the
            // account without credentials.
            QVERIFY(!f->storage->contents().contains(QStringLiteral("user:a1:session_unlocked")));
        }
        // The prompt appears only when the caller, the account and the device all allow it, and
        // that includes the row where it is then refused. Its text carries the name as typed but
        // trimmed: " ALICE" gives "ALICE", not the stored "alice".
        if (useBiometrics && accountBiometrics && deviceBiometrics)
            QCOMPARE(f->biometrics->reasons,
                     QStringList{QStringLiteral("Unlock Kestrune as ALICE")});
        else
            QVERIFY(f->biometrics->reasons.isEmpty());
    }

    // An unknown name gives the same plain false as a wrong password and does not throw.
    void loginOfAnUnknownNameIsFalse()
    {
        f->start();
        await(f->session()->ready());
        QVERIFY(!await(f->session()->login(QStringLiteral("nobody"), QStringLiteral("pw"),
                                           std::nullopt, false)));
    }

    // Code that reacts to the active user id may read the session and must find it already
    // updated. The session listener therefore still sees no active user, and the id follows as a
    // second notification.
    void listenersSeeTheSessionBeforeTheActiveUser()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("alice"), QStringLiteral("tok"), false,
                       QStringLiteral("pw"));
        f->start();
        await(f->session()->ready());

        QStringList seen;
        auto onSession = f->container->listen(userSessionProvider, [&](const UserSession &s) {
            const auto active = f->container->read(activeUserIdProvider);
            seen << toString(s.state) + QStringLiteral(" with active ") +
                        active.value_or(QStringLiteral("none"));
        });
        auto onActive =
            f->container->listen(activeUserIdProvider, [&](const std::optional<QString> &id) {
                seen << QStringLiteral("active ") + id.value_or(QStringLiteral("none"));
            });
        QVERIFY(await(f->session()->login(QStringLiteral("alice"), QStringLiteral("pw"),
                                          std::nullopt, false)));
        // Comparing the whole list also rules out repeated notifications and a call at the moment
        // of listening.
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("UserSessionState.authenticated with active none"),
                              QStringLiteral("active a1")}));
    }

    // Each refusal has its own exception type and message, and all of them must come before the
    // daemon is contacted.
    void createAccountRefusals()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("alice"), QStringLiteral("tok"), false,
                       QStringLiteral("pw"));
        f->start();
        await(f->session()->ready());
        auto session = f->session();

        // "Alice " collides with the stored "alice" once trimmed and compared without case, while
        // the message quotes the name exactly as it was given.
        QCOMPARE(failureOf<RuntimeAuthException>(
                     session->createAccount(QStringLiteral("A"), false, QStringLiteral("pw2"),
                                            std::nullopt, QStringLiteral("Alice "))),
                 QStringLiteral("Username \"Alice \" already exists on this device. Sign in "
                                "instead."));
        // The name is free this time. What blocks it is that nobody is signed in while an account
        // with a password exists.
        QCOMPARE(failureOf<RuntimeAuthException>(
                     session->createAccount(QStringLiteral("B"), false, QStringLiteral("pw2"),
                                            std::nullopt, QStringLiteral("bob"))),
                 QStringLiteral("Sign in with an existing account before adding another user."));

        // The kiosk is seeded after the restore, so the session state still says unauthenticated.
        // The refusal therefore has to come from the stored kiosk data and not from the state.
        f->seedKiosk(QStringLiteral("k1"), QStringLiteral("kt"));
        QCOMPARE(failureOf<KioskModeException>(
                     session->createAccount(QStringLiteral("B"), false, QStringLiteral("pw2"),
                                            std::nullopt, QStringLiteral("bob"))),
                 QStringLiteral("This device is in kiosk mode."));
        QCOMPARE(failureOf<KioskModeException>(session->enableKioskMode()),
                 QStringLiteral("Kiosk mode is only available before the first account is "
                                "created."));
        QCOMPARE(failureOf<PasskeyAuthException>(session->registerPasskeyForCurrentUser()),
                 QStringLiteral("Sign in before registering a passkey."));
        // No refused call may have registered anything on the daemon or changed the session.
        QCOMPARE(f->server.requests().size(), 0);
        QCOMPARE(session->state(), UserSession::unauthenticated());
    }

    // Unlike the account in createAccountRefusals(), this one is seeded with no password passed,
    // so it does not block a new account. The new one takes its place: the list afterwards holds
    // just the created account.
    void createAccountReplacesAnOwnerNobodyCanSignInTo()
    {
        f->seedAccount(QStringLiteral("00000000-0000-4000-8000-000000000001"),
                       QStringLiteral("owner"), QStringLiteral("dev"));
        f->server.enqueue("POST", registerPath,
                          FakeReply::json(userReply("srv-1", "carol", "Carol")));
        f->start();
        await(f->session()->ready());

        const LocalUserAccount created =
            await(f->session()->createAccount(QStringLiteral("Carol"), false, QStringLiteral("pw"),
                                              std::nullopt, QStringLiteral("Carol")));
        QCOMPARE(created.id, QStringLiteral("srv-1"));
        QCOMPARE(f->listUsers(), QList<LocalUserAccount>{created});
        QCOMPARE(f->session()->state().user, created);
        QCOMPARE(f->activeUserId(), QStringLiteral("srv-1"));
    }

    void createAccountWhileSignedInSignsTheNewAccountIn()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("alice"), QStringLiteral("tok-a1"),
                       false, QStringLiteral("pw"));
        f->stamp(QStringLiteral("a1"), DateTime::nowUtc());
        f->server.enqueue("POST", registerPath, FakeReply::json(userReply("srv-2", "bob", "Bob")));
        f->start();
        await(f->session()->ready());
        QCOMPARE(f->activeUserId(), QStringLiteral("a1"));

        const LocalUserAccount created =
            await(f->session()->createAccount(QStringLiteral("Bob"), false, QStringLiteral("pw"),
                                              std::nullopt, QStringLiteral("bob")));
        QCOMPARE(f->activeUserId(), QStringLiteral("srv-2"));
        QCOMPARE(f->listUsers().size(), 2);
        // The registration is sent in the name of the user who is signed in, with that user's
        // token.
        QCOMPARE(f->requestsTo(registerPath).first().header("Authorization"),
                 QByteArray("Bearer tok-a1"));
        QCOMPARE(created.username, QStringLiteral("bob"));

        // Each change of user ends the previous user's unlock: only the last may be restored.
        const auto unlocked = [&](const QString &id) {
            return f->storage->contents().contains(UserCredentialStore::sessionUnlockedKey(id));
        };
        QVERIFY(!unlocked(QStringLiteral("a1")));
        QVERIFY(unlocked(QStringLiteral("srv-2")));
        // Signing in as alice without signing bob out first must move the unlock back the same
        // way.
        QVERIFY(await(f->session()->login(QStringLiteral("alice"), QStringLiteral("pw"),
                                          std::nullopt, false)));
        QVERIFY(unlocked(QStringLiteral("a1")));
        QVERIFY(!unlocked(QStringLiteral("srv-2")));
    }

    // Finishing the setup sets a password and PIN, signs the owner in and turns off the biometrics
    // the account was seeded with.
    void completedOwnerSignsInAndCannotBeCompletedTwice()
    {
        const LocalUserAccount owner =
            f->seedAccount(QStringLiteral("00000000-0000-4000-8000-000000000001"),
                           QStringLiteral("owner"), QStringLiteral("dev"), true);
        f->start();
        await(f->session()->ready());

        await(f->session()->completeMigratedAccountSetup(QStringLiteral("pw"), QStringLiteral("12"),
                                                         owner));
        QVERIFY(f->session()->state().state == UserSessionState::authenticated);
        QVERIFY(!f->listUsers().first().biometricsEnabled);
        QVERIFY(await(f->credentials->verifyPin(owner.id, QStringLiteral("12"))));

        // With a password in place this would reset it without knowing it.
        await(f->session()->signOut());
        // The owner value passed here was taken before the first setup, so the refusal has to rest
        // on what is stored now and not on the argument.
        QCOMPARE(failureOf<StateError>(f->session()->completeMigratedAccountSetup(
                     QStringLiteral("other"), std::nullopt, owner)),
                 QStringLiteral("This account is already set up. Sign in instead."));
        // The first password still verifies, so the refused call changed nothing.
        QVERIFY(await(f->credentials->verifyPassword(owner.id, QStringLiteral("pw"))));
    }

    void signOutOfTheKioskLeavesKioskMode()
    {
        // The reply holds only an id, which is all that kiosk mode needs; it becomes both the
        // kiosk user and the active user.
        f->server.enqueue("POST", registerPath, FakeReply::json(Json{{"user", {{"id", "k-9"}}}}));
        f->start();
        await(f->session()->ready());

        await(f->session()->enableKioskMode());
        QCOMPARE(f->session()->state(), UserSession::kiosk(QStringLiteral("k-9")));
        QCOMPARE(f->activeUserId(), QStringLiteral("k-9"));
        QVERIFY(QFile::exists(f->dataFile(QStringLiteral("kiosk.json"))));

        await(f->session()->signOut());
        QCOMPARE(f->session()->state(), UserSession::unauthenticated());
        QCOMPARE(f->activeUserId(), std::nullopt);
        QVERIFY(!QFile::exists(f->dataFile(QStringLiteral("kiosk.json"))));
        QVERIFY(!f->storage->contents().contains(QStringLiteral("kiosk:user_id")));
        QVERIFY(!f->storage->contents().contains(QStringLiteral("kiosk:auth_token")));
    }

    // Signing out must end the session in memory even when stored keys cannot be deleted, and the
    // caller must still learn of the failure.
    void signOutEndsSignedOutEvenWhenAStepFails()
    {
        f->seedAccount(QStringLiteral("a1"), QStringLiteral("alice"), QStringLiteral("tok"));
        f->stamp(QStringLiteral("a1"), DateTime::nowUtc());
        f->start();
        await(f->session()->ready());
        QCOMPARE(f->activeUserId(), QStringLiteral("a1"));

        // Set only after the restore has finished, so that the error hits signOut() and not the
        // start.
        f->storage->setDeleteError(std::make_exception_ptr(
            PlatformException(QStringLiteral("io"), QStringLiteral("disk"))));
        bool failed = false;
        try {
            await(f->session()->signOut());
        } catch (const PlatformException &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(f->session()->state(), UserSession::unauthenticated());
        QCOMPARE(f->activeUserId(), std::nullopt);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included below it.
KESTRUNE_TEST(TestUserSession)
#include "tst_user_session.moc"
