/*
 * Runs AppBootstrap over scripted steps and checks which of them ran, in what order and with which
 * arguments. Recorder supplies the steps: its fields choose each outcome before the run, and its
 * log and error text are read afterwards. The first stage migrates, waits for the session and
 * starts the runtime; the second reads the connection mode, relinks a kiosk or user and syncs. The
 * last test takes the container's own steps instead and replaces the three of the first stage.
 */
#include "app/app_bootstrap.h"
#include "app/container_services.h"
#include "await.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/session/runtime_connection_notifier.h"
#include "temp_data_dir.h"
#include "test_main.h"

using namespace kestrune;

namespace {

/// Steps that record what ran, with the outcome of each chosen by the test.
struct Recorder
{
    // One entry per step in the order run, with the arguments where they matter, such as
    // "save:u2:tok". Reading the session and marking an error leave no entry.
    QStringList log;
    QString bootstrapError;
    bool failMigration = false;
    bool failRuntime = false;
    bool noActiveUser = false;
    AppBootstrap::ConnectionMode mode = AppBootstrap::ConnectionMode::Connected;
    std::optional<AppBootstrap::Kiosk> kiosk;
    AppBootstrap::Session session;
    // Empty means that relinking gives back the id it was asked about.
    QString relinkedUserId;
    std::optional<QString> token;
    bool failRelink = false;

    // The lambdas capture this recorder by pointer, so it must stay in place and outlive the
    // bootstrap run that uses them.
    AppBootstrap::Steps steps()
    {
        AppBootstrap::Steps s;
        s.migrateLegacyInstallIfNeeded = [this]() -> QCoro::Task<> {
            log << "migrate";
            if (failMigration)
                throw PlainException("users.json is not writable");
            co_return;
        };
        s.sessionReady = [this]() -> QCoro::Task<> {
            log << "ready";
            co_return;
        };
        s.embeddedRuntimeStatus = [this]() -> QCoro::Task<> {
            log << "runtime";
            if (failRuntime)
                throw StateError("Node.js was not found");
            co_return;
        };
        s.loadConnectionMode = [this]() -> QCoro::Task<AppBootstrap::ConnectionMode> {
            log << "mode";
            if (noActiveUser)
                throw StateError("No active user");
            co_return mode;
        };
        s.loadKioskConfig = [this]() -> QCoro::Task<std::optional<AppBootstrap::Kiosk>> {
            log << "kiosk";
            co_return kiosk;
        };
        s.ensureKioskSyncedWithRuntime =
            [this](AppBootstrap::Kiosk k) -> QCoro::Task<AppBootstrap::Kiosk> {
            log << "kiosk-relink";
            // The token changes on the way through, so the later "save:" entry tells whether the
            // relinked kiosk or the loaded one was stored.
            k.authToken = "new-kiosk-token";
            co_return k;
        };
        s.currentSession = [this]() { return session; };
        s.ensureUserSyncedWithRuntime = [this](QString userId) -> QCoro::Task<QString> {
            log << "user-relink:" + userId;
            if (failRelink)
                throw RuntimeApiException("Daemon unreachable");
            co_return relinkedUserId.isEmpty() ? userId : relinkedUserId;
        };
        s.readRuntimeToken = [this](QString userId) -> QCoro::Task<std::optional<QString>> {
            log << "token:" + userId;
            co_return token;
        };
        s.saveTokenForUser = [this](QString userId, QString t) -> QCoro::Task<> {
            log << "save:" + userId + ":" + t;
            co_return;
        };
        s.syncIfConfigured = [this]() -> QCoro::Task<> {
            log << "sync";
            co_return;
        };
        s.markBootstrapError = [this](std::exception_ptr e) {
            // The prefix is added here and not by AppBootstrap, so finding it in a test proves
            // that this step was called.
            bootstrapError = "Embedded runtime failed: " + errorText(e);
        };
        return s;
    }
};

} // namespace

class TestAppBootstrap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stageOneFailureIsReportedAndStops_data()
    {
        QTest::addColumn<bool>("migration");
        QTest::addColumn<QString>("error");
        // errorText puts the kind of error in front: "Exception: " for a PlainException, "Bad
        // state: " for a StateError.
        QTest::newRow("migration")
            << true << "Embedded runtime failed: Exception: users.json is not writable";
        QTest::newRow("daemon start")
            << false << "Embedded runtime failed: Bad state: Node.js was not found";
    }
    void stageOneFailureIsReportedAndStops()
    {
        QFETCH(bool, migration);
        QFETCH(QString, error);
        Recorder r;
        r.failMigration = migration;
        // Just one of the two steps fails in each row; in the "daemon start" row the migration
        // succeeds first.
        r.failRuntime = !migration;
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        QVERIFY(r.bootstrapError.startsWith("Embedded runtime failed: "));
        if (!error.isEmpty())
            QCOMPARE(r.bootstrapError, error);
        // "mode" opens the second stage and "sync" ends it, so the absence of both shows that the
        // stage never began.
        QVERIFY(!r.log.contains("mode"));
        QVERIFY(!r.log.contains("sync"));
    }

    void withoutASessionStageTwoEndsAtTheModeRead()
    {
        Recorder r;
        r.noActiveUser = true;
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        // The mode read throws here. That ends the run before the kiosk and sync steps, and unlike
        // a first-stage failure it is not reported as an error.
        QCOMPARE(r.log, (QStringList{"migrate", "ready", "runtime", "mode"}));
        QVERIFY(r.bootstrapError.isEmpty());
    }

    void kioskIsRelinkedAndSavedBeforeTheSync()
    {
        Recorder r;
        r.kiosk = AppBootstrap::Kiosk{"kiosk-1", "old"};
        // A user is signed in as well, yet the expected log has no "user-relink" or "token" entry:
        // a configured kiosk takes the place of the user.
        r.session = {true, QStringLiteral("u1")};
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        QCOMPARE(r.log, (QStringList{"migrate", "ready", "runtime", "mode", "kiosk", "kiosk-relink",
                                     "save:kiosk-1:new-kiosk-token", "sync"}));
    }

    void signedInUserGetsTheRelinkedAccountsToken()
    {
        Recorder r;
        r.session = {true, QStringLiteral("u1")};
        r.relinkedUserId = "u2";
        r.token = "tok";
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        // mid(4) skips "migrate", "ready", "runtime" and "mode". Relinking turns u1 into u2, and
        // both the token read and the save must then use u2, not the session's id.
        QCOMPARE(r.log.mid(4),
                 (QStringList{"kiosk", "user-relink:u1", "token:u2", "save:u2:tok", "sync"}));
    }

    void tokenStepIsSkippedWhenThereIsNothingToCopy_data()
    {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("empty token")
            << true << "" << QStringList{"kiosk", "user-relink:u1", "token:u1", "sync"};
        // A token is available in this row, so only the missing sign-in can be what stops the
        // relink and the save.
        QTest::newRow("not signed in") << false << "tok" << QStringList{"kiosk", "sync"};
    }
    void tokenStepIsSkippedWhenThereIsNothingToCopy()
    {
        QFETCH(bool, authenticated);
        QFETCH(QString, token);
        QFETCH(QStringList, tail);
        Recorder r;
        r.session = {authenticated, QStringLiteral("u1")};
        // Assigning the string always fills the optional: the "empty token" row tests a present
        // but empty token, not a missing one.
        r.token = token;
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        QCOMPARE(r.log.mid(4), tail);
    }

    void standaloneSkipsTheTokenStep()
    {
        Recorder r;
        r.mode = AppBootstrap::ConnectionMode::Standalone;
        r.session = {true, QStringLiteral("u1")};
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        // Standalone mode passes over the kiosk lookup too, not just the user's relink and token,
        // and still syncs.
        QCOMPARE(r.log.mid(4), QStringList{"sync"});
    }

    void stageTwoFailureIsDroppedAndSkipsTheSync()
    {
        Recorder r;
        r.session = {true, QStringLiteral("u1")};
        r.failRelink = true;
        AppBootstrap bootstrap(r.steps());
        test::await(bootstrap.run());
        // The relink throws before the sync is reached. The error is swallowed: run() ends
        // normally and no bootstrap error is marked.
        QVERIFY(!r.log.contains("sync"));
        QVERIFY(r.bootstrapError.isEmpty());
    }

    // What main builds: a failed first stage shows in the connection state, not only in
    // the log, so the welcome page can say why the daemon is missing.
    void productionStageOneFailureShowsInTheConnectionState()
    {
        // Declared before the container, so the temporary data folder is destroyed after it.
        test::TempDataDir home;
        Container container;
        std::optional<AppBootstrap::Steps> production = containerServices(container).bootstrap;
        QVERIFY(production);
        AppBootstrap::Steps steps = *production;
        // Only the runtime step may fail, so the two before it become no-ops. The step that marks
        // the error stays the container's own, and it is the one under test.
        steps.migrateLegacyInstallIfNeeded = []() -> QCoro::Task<> { co_return; };
        steps.sessionReady = []() -> QCoro::Task<> { co_return; };
        steps.embeddedRuntimeStatus = []() -> QCoro::Task<> {
            throw StateError(QStringLiteral("listen EADDRINUSE: 127.0.0.1:7420"));
            // Never reached, but it makes the lambda a coroutine: the exception is then kept in
            // the task and surfaces when the task is awaited, not at the call.
            co_return;
        };
        AppBootstrap bootstrap(steps);
        test::await(bootstrap.run());
        const RuntimeConnectionState state = container.read(runtimeConnectionProvider);
        QCOMPARE(state.status, RuntimeConnectionStatus::error);
        QCOMPARE(state.message.value_or(QString()),
                 QStringLiteral("Embedded runtime failed: Bad state: listen EADDRINUSE: "
                                "127.0.0.1:7420"));
    }
};

KESTRUNE_TEST(TestAppBootstrap)
#include "tst_app_bootstrap.moc"
