#include "await.h"
#include "core/auth/format_auth_error.h"
#include "core/auth/kiosk_mode.h"
#include "core/auth/user_registry.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/plugin_config_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/logging/kestrune_logger.h"
#include "core/runtime/installation_settings.h"
#include "core/session/server_mode_config_notifier.h"
#include "core/storage/stored_file.h"
#include "daemon_fixture.h"
#include "fake_http_server.h"
#include "stderr_capture.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kestrune;
using kestrune::test::DaemonFixture;
using kestrune::test::FakeHttpServer;
using kestrune::test::FakeReply;

namespace {

// A value that is not a string gives an empty string, so a wrong type shows up as a failed
// comparison rather than a type error thrown by get().
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Runs the action and gives the text of what it throws, or a fixed text when it returns normally,
// so that a missing error fails the comparison. An exception of neither kind passes through to the
// caller.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const KestruneException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

// Creates the parent folder first, since QFile does not. The file is closed when the function
// returns, so a daemon started afterwards sees the whole content.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The marker keeps a missing file apart from an empty one in comparisons.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// A file's own text followed by padding that takes it past the ceiling of small files.
QByteArray overSize(QByteArray start, const QByteArray &end)
{
    // The padding alone is as long as the limit, so the texts around it push the file past it. The
    // closing text is kept so that the content stays well formed and its size is what gets it
    // refused.
    start += QByteArray(int(appfiles::maxSmallFileBytes), 'x');
    return start + end;
}

/// A container whose launcher entries use the fixture's host and options.
std::unique_ptr<Container> containerFor(DaemonFixture &fixture)
{
    auto container = std::make_unique<Container>();
    // The overrides have to be in place before an entry is first read, because the launcher is
    // made from them.
    container->overrideWithValue(embeddedRuntimeHostProvider, fixture.tree.host);
    container->overrideWithValue(embeddedRuntimeLauncherOptionsProvider, fixture.options);
    return container;
}

} // namespace

class TestEmbeddedRuntimeLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsDevelopmentDaemonWithItsEnvironment()
    {
        DaemonFixture fixture;
        // Program environment, then the first env file with a value, win; the support env
        // file takes the merge of the others.
        fixture.setEnv(QStringLiteral("TUYA_PROGRAM"), QStringLiteral("from-program"));
        // Four cases are laid out across the sources. TUYA_PROGRAM is in the environment and in
        // the named file, TUYA_A in both files, TUYA_B just in the repository's file, and TUYA_C
        // has no value. OTHER lacks the TUYA_ prefix and must not reach the child.
        const QString named = fixture.tree.path(QStringLiteral("named.env"));
        writeFile(named, "TUYA_A=named\nTUYA_PROGRAM=named\nOTHER=named\n");
        fixture.setEnv(QStringLiteral("KESTRUNE_ENV_FILE"), named);
        writeFile(fixture.repo + QStringLiteral("/.env"), "TUYA_A=repo\nTUYA_B=repo\nTUYA_C=\n");
        auto launcher = fixture.makeLauncher();

        const EmbeddedRuntimeStatus status = test::await(launcher->ensureStarted());
        QVERIFY(status.running);
        QCOMPARE(status.message,
                 std::optional<QString>(QStringLiteral("Embedded runtime (development)")));
        QVERIFY(status.pid.has_value());
        QCOMPARE(launcher->status(), status);

        const QList<Json> starts = fixture.starts();
        QCOMPARE(starts.size(), 1);
        const Json &start = starts.first();
        QCOMPARE(start["pid"].get<qint64>(), *status.pid);
        // Both sides are made canonical because a temporary folder may be reached through a
        // symbolic link, while a process reports its real working folder.
        QCOMPARE(QFileInfo(text(start["cwd"])).canonicalFilePath(),
                 QFileInfo(fixture.repo).canonicalFilePath());
        // The script path is the sole argument; the location of the configuration, the data folder
        // and the token travel in the environment.
        QCOMPARE(start["argv"].size(), std::size_t(1));
        QCOMPARE(text(start["argv"][0]), fixture.repo + QStringLiteral("/runtime/dist/index.js"));

        const Json &env = start["env"];
        const QString config = fixture.supportFile(QStringLiteral("kestruned.yaml"));
        QCOMPARE(text(env["KESTRUNE_CONFIG"]), config);
        QVERIFY(QFile::exists(config));
        QCOMPARE(text(env["KESTRUNE_DATA_DIR"]), fixture.supportFile(QStringLiteral("data")));
        QVERIFY(QFileInfo(fixture.supportFile(QStringLiteral("data"))).isDir());
        // The record holds secrets in the form recordedSecret gives them, so the expected token
        // goes through the same function.
        QCOMPARE(text(env["KESTRUNE_AUTH_TOKEN"]),
                 test::recordedSecret(installation::developmentToken()));
        QCOMPARE(text(env["KESTRUNE_APPLE_TEAM_ID"]), installation::defaultAppleTeamId());
        // The child is pointed at the support env file, not at the named file that this variable
        // held when the launcher was made.
        QCOMPARE(text(env["KESTRUNE_ENV_FILE"]), fixture.supportFile(QStringLiteral(".env")));
        // The program's value beats the one in the named file. Below, TUYA_A comes from the named
        // file, which is read ahead of the repository's, and TUYA_B falls through to the
        // repository's because no earlier source has it.
        QCOMPARE(text(env["TUYA_PROGRAM"]), QStringLiteral("from-program"));
        QCOMPARE(text(env["TUYA_A"]), QStringLiteral("named"));
        QCOMPARE(text(env["TUYA_B"]), QStringLiteral("repo"));
        QCOMPARE(text(env["TUYA_C"]), QString());
        QVERIFY(!env.contains("OTHER"));
        QCOMPARE(text(start["config"]["requested_host"]), QStringLiteral("127.0.0.1"));

        QVERIFY(fixture.stdoutLines.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("[kestruned] kestruned ")));
        for (const QString &line : fixture.stdoutLines + fixture.stderrLines) {
            QVERIFY(line.startsWith(QStringLiteral("[kestruned] ")));
            // The prefix "[kestruned] " is 12 characters long, so this looks at the text behind
            // it: blank output lines must not be forwarded.
            QVERIFY(!line.mid(12).trimmed().isEmpty());
        }

        // A second call finds it healthy and keeps the child's message and id.
        QCOMPARE(test::await(launcher->ensureStarted()), status);
        QCOMPARE(fixture.starts().size(), 1);

        int exits = 0;
        // Set before stop() so that a call would be counted. An end that was asked for must not be
        // reported as an exit, or a handler that restarts the daemon would bring it back.
        fixture.onExit = [&exits] { ++exits; };
        test::await(launcher->stop());
        QCOMPARE(launcher->status(), EmbeddedRuntimeStatus::notRunning());
        // Waits on the process itself, since the launcher's status alone does not prove that the
        // child has gone.
        QVERIFY(QTest::qWaitFor([&] { return !test::processAlive(*status.pid); }, 5000));
        // stop() returns once the child's end has been handled.
        QCOMPARE(exits, 0);
    }

    void teamIdFromEnvironmentIsTrimmed()
    {
        DaemonFixture fixture;
        fixture.setEnv(QStringLiteral("KESTRUNE_APPLE_TEAM_ID"), QStringLiteral("  ABCDE12345 "));
        auto launcher = fixture.makeLauncher();
        const EmbeddedRuntimePaths paths =
            test::await(EmbeddedRuntimePaths::resolve(fixture.tree.host));
        // Builds the environment without starting a child, so the values can be checked directly.
        QMap<QString, QString> env = test::await(launcher->runtimeEnvironment(paths));
        QCOMPARE(env.value(QStringLiteral("KESTRUNE_APPLE_TEAM_ID")), QStringLiteral("ABCDE12345"));

        // The same launcher sees the new value, so the environment is read at each call and not
        // kept from its creation. Blanks alone count as no value and give the default team.
        fixture.setEnv(QStringLiteral("KESTRUNE_APPLE_TEAM_ID"), QStringLiteral("   "));
        env = test::await(launcher->runtimeEnvironment(paths));
        QCOMPARE(env.value(QStringLiteral("KESTRUNE_APPLE_TEAM_ID")),
                 installation::defaultAppleTeamId());
        // No support env file yet: an inherited KESTRUNE_ENV_FILE passes unchanged.
        QVERIFY(!env.contains(QStringLiteral("KESTRUNE_ENV_FILE")));
    }

    void concurrentStartsShareOneChild()
    {
        DaemonFixture fixture;
        auto launcher = fixture.makeLauncher();
        // The launcher is a parameter and not a capture: parameters are copied into the
        // coroutine's frame, whereas captures stay in the lambda object and could be gone after a
        // suspension.
        auto both = [](std::shared_ptr<EmbeddedRuntimeLauncher> launcher)
            -> QCoro::Task<QPair<EmbeddedRuntimeStatus, EmbeddedRuntimeStatus>> {
            // A QCoro task runs at once up to its first suspension, so both calls are under way
            // before the first one is awaited.
            auto first = launcher->ensureStarted();
            auto second = launcher->ensureStarted();
            const EmbeddedRuntimeStatus a = co_await std::move(first);
            const EmbeddedRuntimeStatus b = co_await std::move(second);
            co_return qMakePair(a, b);
        };
        const auto [a, b] = test::await(both(launcher));
        // Equal statuses include equal process ids, and the single recorded start below confirms
        // that the second call joined the first.
        QCOMPARE(a, b);
        QVERIFY(a.running && a.pid);
        QCOMPARE(fixture.starts().size(), 1);
    }

    void exitedChildIsStartedAgain_data()
    {
        QTest::addColumn<int>("code");
        // The exit code decides whether the launcher logs a line; the restart is the same for
        // both.
        QTest::newRow("code 1") << 1;
        QTest::newRow("code 0") << 0;
    }
    void exitedChildIsStartedAgain()
    {
        QFETCH(int, code);
        DaemonFixture fixture;
        // Only the first start exits by itself.
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_EXIT_CODE"), QString::number(code));
        // The delay lets the first child become healthy before it ends, so this is an exit after a
        // successful start, not a failed start.
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_EXIT_AFTER_MS"), QStringLiteral("400"));
        auto launcher = fixture.makeLauncher();
        int exits = 0;
        // Runs while the launcher already reports that nothing is running, so a new start is
        // possible from inside the handler. The variables have to go before ensureStarted(), or
        // the second child would exit as well. The start is detached because the handler is not a
        // coroutine and cannot await it.
        fixture.onExit = [&] {
            ++exits;
            QCOMPARE(launcher->status(), EmbeddedRuntimeStatus::notRunning());
            fixture.unsetEnv(QStringLiteral("KESTRUNE_TEST_EXIT_CODE"));
            fixture.unsetEnv(QStringLiteral("KESTRUNE_TEST_EXIT_AFTER_MS"));
            detach(launcher->ensureStarted());
        };
        const EmbeddedRuntimeStatus first = test::await(launcher->ensureStarted());
        QVERIFY(first.running);

        QVERIFY(QTest::qWaitFor([&] { return fixture.listeningStarts().size() == 2; }, 15000));
        // A child records that it listens before the launcher has seen it healthy, so the two
        // conditions are waited for one after the other.
        QVERIFY(QTest::qWaitFor([&] { return launcher->status().running; }, 15000));
        QCOMPARE(exits, 1);
        QVERIFY(launcher->status().pid != first.pid);
        const QString exitLine = QStringLiteral("[kestruned] exited with code 1");
        // The line must be present for code 1 and absent for code 0, so one comparison covers both
        // rows.
        QCOMPARE(fixture.stderrLines.contains(exitLine), code == 1);
        for (const QString &line : fixture.stderrLines)
            QVERIFY(!line.startsWith(QStringLiteral("[kestruned] exited with code 0")));
    }

    void stopKillsDaemonThatIgnoresTerminate()
    {
        DaemonFixture fixture;
        // The child ignores the polite request to end, which leaves the forced kill as the way
        // out.
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_IGNORE_SIGTERM"), QStringLiteral("1"));
        auto launcher = fixture.makeLauncher();
        int exits = 0;
        fixture.onExit = [&exits] { ++exits; };
        const EmbeddedRuntimeStatus status = test::await(launcher->ensureStarted());
        QVERIFY(status.pid);

        QElapsedTimer timer;
        timer.start();
        test::await(launcher->stop());
        const qint64 elapsed = timer.elapsed();
        // The lower bound shows that the daemon gets time to end by itself before it is killed,
        // the upper one that stop() does not wait on without limit.
        QVERIFY2(elapsed >= 2500 && elapsed < 6000, qPrintable(QString::number(elapsed)));
        QVERIFY(QTest::qWaitFor([&] { return !test::processAlive(*status.pid); }, 3000));
        QCOMPARE(launcher->status(), EmbeddedRuntimeStatus::notRunning());
        QCOMPARE(exits, 0);
        // The daemon saw the terminate request before it was killed.
        QVERIFY(fixture.stdoutLines.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("ignoring SIGTERM")));
    }

    void neverHealthyDaemonFailsAndIsStopped()
    {
        DaemonFixture fixture;
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_NEVER_HEALTHY"), QStringLiteral("1"));
        // The limit also holds for the second, healthy start below: a loaded machine can take
        // a few seconds to start Node.js.
        fixture.options.startTimeout = std::chrono::seconds(8);
        auto launcher = fixture.makeLauncher();
        int exits = 0;
        fixture.onExit = [&exits] { ++exits; };
        const QString error = errorOf([&] { test::await(launcher->ensureStarted()); });
        // The message stands alone, without an exit code, because the child was still running when
        // the time ran out and was then ended by the launcher.
        QCOMPARE(error, EmbeddedRuntimeLauncher::startFailedMessage);
        QCOMPARE(launcher->status(), EmbeddedRuntimeStatus::notRunning());
        // The child did open its port, so what failed was the health check and not the process.
        // Its id is taken from the record, since the failed call returned no status.
        const QList<Json> starts = fixture.listeningStarts();
        QCOMPARE(starts.size(), 1);
        const qint64 pid = starts.first()["pid"].get<qint64>();
        QVERIFY(QTest::qWaitFor([&] { return !test::processAlive(pid); }, 5000));
        QCOMPARE(exits, 0);

        // The failed attempt is cleared: the next call tries again.
        fixture.unsetEnv(QStringLiteral("KESTRUNE_TEST_NEVER_HEALTHY"));
        QVERIFY(test::await(launcher->ensureStarted()).running);
        // The failed start and the successful one make two records.
        QCOMPARE(fixture.listeningStarts().size(), 2);
    }

    // A child that ends during the start (a taken port, a bad configuration) ends the wait
    // at once, and its exit code is in the error.
    void childExitingDuringStartFailsWithItsCode()
    {
        DaemonFixture fixture;
        // No delay is set, so the child ends while the launcher is still waiting for it to become
        // healthy.
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_EXIT_CODE"), QStringLiteral("3"));
        // The limit is set far above what the exit needs, so running out of time cannot be what
        // ends the wait.
        fixture.options.startTimeout = std::chrono::seconds(60);
        auto launcher = fixture.makeLauncher();
        const QString error = errorOf([&] { test::await(launcher->ensureStarted()); });
        QCOMPARE(error, EmbeddedRuntimeLauncher::startFailedMessage +
                            QStringLiteral(" kestruned exited with code 3 while starting."));
        QCOMPARE(launcher->status(), EmbeddedRuntimeStatus::notRunning());
        QVERIFY(!launcher->childPid());
    }

    // Something on the port accepts connections and never answers: every health probe is cut
    // short, so the start fails at its deadline, not after the client's long receive limit.
    void silentListenerCannotStretchTheStart()
    {
        DaemonFixture fixture;
        QTcpServer silent;
        // Keeps the accepted sockets at hand for the count below. They belong to the server, which
        // leaves them open until it is destroyed at the end of the test.
        QList<QTcpSocket *> held;
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held << socket;
        });
        // The listener has to hold the port before the launcher starts, because this is the port
        // that the health probes go to.
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), fixture.port));
        // The child itself listens elsewhere and stays up; only the probes meet the listener.
        fixture.setEnv(QStringLiteral("KESTRUNE_TEST_PORT"),
                       QString::number(test::freeLoopbackPort()));
        fixture.options.startTimeout = std::chrono::seconds(2);
        // Shorter than the start limit, so that a probe cut short leaves time for another one
        // within the 2 seconds.
        fixture.options.healthProbeTimeout = std::chrono::seconds(1);
        auto launcher = fixture.makeLauncher();

        QElapsedTimer timer;
        timer.start();
        const QString error = errorOf([&] { test::await(launcher->ensureStarted()); });
        QCOMPARE(error, EmbeddedRuntimeLauncher::startFailedMessage);
        // One probe before the start, the 2 s wait, the stop: far below a 60 s receive limit.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        // One connection comes from the probe ahead of the start and at least one more from the
        // wait for the child.
        QVERIFY(held.size() >= 2);
    }

    void missingInterpreterFailsWithoutChild()
    {
        DaemonFixture fixture;
        // Node.js can be found through PATH or through the host's lookup. Both are emptied, so
        // that an installation on the machine running the test is not picked up.
        fixture.setEnv(QStringLiteral("PATH"), fixture.tree.path(QStringLiteral("empty-bin")));
        fixture.tree.setWhichNode(QString());
        auto launcher = fixture.makeLauncher();
        QCOMPARE(errorOf([&] { test::await(launcher->ensureStarted()); }),
                 QStringLiteral("Node.js not found. Install Node 20+ to run the embedded Kestrune "
                                "runtime."));
        // The lookup fails before a process is launched, so there is neither a start record nor a
        // child id to clean up.
        QVERIFY(fixture.starts().isEmpty());
        QVERIFY(!launcher->childPid());
    }

    void attachesToRunningDaemonWithoutWritingFiles()
    {
        DaemonFixture fixture;
        FakeHttpServer other;
        other.setDefault("GET", QStringLiteral("/api/v1/health"),
                         FakeReply::json(Json{{"status", "ok"}, {"version", "9.9.9"}}));
        // Sends the probes to the other server, which makes a healthy daemon appear to be running
        // already.
        fixture.options.healthPort = other.port();
        auto launcher = fixture.makeLauncher();

        const EmbeddedRuntimeStatus status = test::await(launcher->ensureStarted());
        QCOMPARE(status.running, true);
        QCOMPARE(status.message,
                 std::optional<QString>(QStringLiteral("Connected to running kestruned")));
        // No process id is given, because the daemon was not started by this launcher and is not
        // its to stop.
        QCOMPARE(status.pid, std::optional<qint64>());
        QVERIFY(fixture.starts().isEmpty());
        QVERIFY(!QFile::exists(fixture.supportFile(QStringLiteral("kestruned.yaml"))));
        // The probe carries no token, since whatever listens on the port is not yet known to be
        // the launcher's own daemon.
        QVERIFY(!other.lastRequest().hasHeader("Authorization"));

        // A daemon that is not ours keeps answering, so a reload gives up.
        fixture.options.reloadTimeout = std::chrono::milliseconds(400);
        // A new launcher is made so that the shorter limit applies to it.
        launcher = fixture.makeLauncher();
        ServerModeConfig on;
        on.enabled = true;
        on.allowScope = ServerModeAllowScope::anywhere;
        QCOMPARE(errorOf([&] { test::await(launcher->reloadWithServerMode(on)); }),
                 QStringLiteral("Another kestruned is still listening on port %1. Stop it, then "
                                "apply server mode again.")
                     .arg(other.port()));
        // The reload had written the configuration by the time it gave up on the port, in contrast
        // to the plain attach above, which left no file behind.
        QVERIFY(QFile::exists(fixture.supportFile(QStringLiteral("kestruned.yaml"))));
        QVERIFY(fixture.starts().isEmpty());
    }

    void ensureEmbeddedRuntimeFollowsTheMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standalone") << "standalone"
                                    << "Standalone mode — embedded kestruned not started";
        QTest::newRow("connected") << "connected"
                                   << "Connected to running kestruned";
        // With nobody signed in the mode cannot be read, and that one failure counts as connected.
        // The next row shows that a different failure reaches the caller.
        QTest::newRow("no active user") << "no-user"
                                        << "Connected to running kestruned";
        QTest::newRow("other failure") << "fail"
                                       << "error: disk on fire";
    }
    void ensureEmbeddedRuntimeFollowsTheMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        DaemonFixture fixture;
        FakeHttpServer other;
        other.setDefault("GET", QStringLiteral("/api/v1/health"),
                         FakeReply::json(Json{{"status", "ok"}}));
        fixture.options.healthPort = other.port();
        auto launcher = fixture.makeLauncher();
        // The outer function captures the mode, but the coroutine inside takes it as a parameter,
        // so its frame owns a copy after the inner lambda object is gone. Because its body
        // contains co_return, the errors it throws surface when the task is awaited, not when the
        // loader is called.
        ConnectionModeLoader load = [mode]() -> QCoro::Task<ConnectionMode> {
            return [](QString mode) -> QCoro::Task<ConnectionMode> {
                // Both failures are of the same type, so their text is what tells a missing user
                // from another error.
                if (mode == QLatin1String("no-user"))
                    throw StateError(QStringLiteral("No active user"));
                if (mode == QLatin1String("fail"))
                    throw StateError(QStringLiteral("disk on fire"));
                co_return mode == QLatin1String("standalone") ? ConnectionMode::standalone
                                                              : ConnectionMode::connected;
            }(mode);
        };
        QString got;
        try {
            // For the row "fail" this throws, so the running check below is skipped and the text
            // is built in the handler.
            const EmbeddedRuntimeStatus status = test::await(ensureEmbeddedRuntime(launcher, load));
            got = status.message.value_or(QString());
            QCOMPARE(status.running, mode != QLatin1String("standalone"));
        } catch (const KestruneException &error) {
            got = QStringLiteral("error: ") + error.message();
        }
        QCOMPARE(got, expected);
        // Only a start asks the daemon's health.
        QCOMPARE(other.requests().isEmpty(),
                 mode == QLatin1String("standalone") || mode == QLatin1String("fail"));
    }

    void containerStartsReloadsAndStopsTheDaemon()
    {
        DaemonFixture fixture;
        auto container = containerFor(fixture);

        // Nobody is signed in: the mode reads as connected and the daemon starts.
        const EmbeddedRuntimeStatus status =
            test::await(container->future(embeddedRuntimeStatusProvider));
        QCOMPARE(status.message,
                 std::optional<QString>(QStringLiteral("Embedded runtime (development)")));
        QCOMPARE(test::await(container->future(embeddedRuntimeVersionProvider)),
                 std::optional<QString>(QStringLiteral("0.1.0-test")));

        auto notifier = container->notifier(serverModeConfigProvider);
        // The notifier loads the stored settings asynchronously, so the first state may still be
        // without a value. Nothing was saved yet, hence the default configuration below.
        QVERIFY(QTest::qWaitFor([&] { return notifier->state().hasValue(); }, 5000));
        QCOMPARE(notifier->state().requireValue(), ServerModeConfig());

        ServerModeConfig on;
        on.enabled = true;
        on.allowScope = ServerModeAllowScope::anywhere;
        // One call saves the settings, replaces the child and refreshes the status entry; the
        // checks that follow take these effects one by one.
        test::await(notifier->apply(on));
        QCOMPARE(notifier->state().requireValue(), on);
        // A new store reads from disk, which shows that the settings were saved and not just held
        // in the notifier's state.
        QCOMPARE(test::await(ServerModeStore().load()), on);

        // The old child is gone, the new one listens with the strong token.
        QVERIFY(QTest::qWaitFor([&] { return !test::processAlive(*status.pid); }, 5000));
        const QList<Json> starts = fixture.listeningStarts();
        QCOMPARE(starts.size(), 2);
        const QString strong =
            fixture.storage->contents().value(BootstrapAuthTokenStore::storageKey);
        QCOMPARE(strong.size(), 45);
        QCOMPARE(text(starts.last()["env"]["KESTRUNE_AUTH_TOKEN"]), test::recordedSecret(strong));
        QCOMPARE(text(starts.last()["config"]["requested_host"]), QStringLiteral("0.0.0.0"));

        // The status entry was refreshed and sees the new child.
        const EmbeddedRuntimeStatus after =
            test::await(container->future(embeddedRuntimeStatusProvider));
        QVERIFY(after.running);
        QCOMPARE(after.pid, std::optional<qint64>(starts.last()["pid"].get<qint64>()));

        // Ending the container stops its daemon.
        const qint64 last = *after.pid;
        container.reset();
        QVERIFY(QTest::qWaitFor([&] { return !test::processAlive(last); }, 6000));
    }

    // Bytes a file's reader cannot take never keep the daemon from starting or the user from
    // signing in: the console's own file is kept whole beside itself and reads as its default,
    // logged once; the account list alone is refused with what is wrong and left in place.
    void damagedSmallFilesAreKeptAndReadAsTheDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        struct Kinds
        {
            const char *name;
            QByteArray notUtf8;
            QByteArray notItsForm;
            // Well-formed content of more than the allowed size, made by overSize(), as opposed to
            // the two kinds of broken content above.
            QByteArray overSize;
        };
        // Content not in its form is either cut short, like the unclosed brace for
        // server-mode.json, or valid JSON of the wrong shape: a list where plugin-preferences.json
        // needs an object, and an object where plugin-dirs.json needs a list. For .env the entry
        // is left null.
        const QList<Kinds> files = {
            {"kestruned.yaml", "plugins:\n  config: \xff\xfe\n", "plugins: {config: 1\n",
             overSize("plugins:\n  config:\n    com.a: '", "'\n")},
            {".env", "TUYA_ACCESS_ID=\xc3\x28\n", {}, overSize("TUYA_ACCESS_ID=", "\n")},
            {"server-mode.json", "{\"enabled\":true,\"allow_scope\":\"\xff\"}", "{\"enabled\":true",
             overSize("{\"enabled\":true,\"x\":\"", "\"}")},
            {"plugin-preferences.json", "{\"disabled\":[\"\xe2\x82\"]}",
             "[\"com.kestrune.docker\"]", overSize("{\"disabled\":[\"", "\"]}")},
            {"plugin-dirs.json", "[\"/opt/\xff\"]", "{\"dirs\":[]}", overSize("[\"/opt/", "\"]")},
            {"kiosk.json", "{\"user_id\":\"\xff\"}",
             "{\"user_id\":", overSize("{\"user_id\":\"", "\"}")},
            {"users.json", "[{\"id\":\"\xff\"}]", "[{\"id\":", overSize("[{\"id\":\"", "\"}]")},
        };
        for (const Kinds &file : files) {
            QTest::addRow("%s, not UTF-8", file.name)
                << QString::fromLatin1(file.name) << file.notUtf8;
            // A null array marks a kind that a file does not have. Seven files with three kinds,
            // less the one for .env, make 20 rows.
            if (!file.notItsForm.isNull())
                QTest::addRow("%s, not its form", file.name)
                    << QString::fromLatin1(file.name) << file.notItsForm;
            QTest::addRow("%s, over its size", file.name)
                << QString::fromLatin1(file.name) << file.overSize;
        }
    }
    void damagedSmallFilesAreKeptAndReadAsTheDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        DaemonFixture fixture;
        const QString path = fixture.supportFile(name);
        // Written before the launcher is made, so that the damage is met during the start itself.
        writeFile(path, content);
        // The account list is the exception among the files: it is neither moved nor replaced by a
        // default.
        const bool accounts = name == QLatin1String("users.json");

        // Capturing begins ahead of the launcher, so that the log count at the end covers the
        // start as well as the later reads.
        test::StderrCapture log;
        // The start reads the env file, the server mode, the disabled plugins (and so the
        // account list), and the plugins' settings.
        auto launcher = fixture.makeLauncher();
        const EmbeddedRuntimeStatus status = test::await(launcher->ensureStarted());
        QVERIFY(status.running);
        const Json start = fixture.starts().last();
        // Damaged server mode settings read as switched off, so the daemon stays on loopback and
        // is not opened to the network by a broken file.
        QCOMPARE(text(start["config"]["requested_host"]), QStringLiteral("127.0.0.1"));

        // Reading twice shows that a file already moved aside is not moved or logged again.
        const auto readTwice = [&](auto read) {
            read();
            read();
        };
        if (name == QLatin1String("kestruned.yaml")) {
            readTwice([&] {
                const PluginConfigStore store(fixture.tree.host);
                QVERIFY(test::await(store.loadAll()) == PluginConfigStore::defaultSettings());
            });
        } else if (name == QLatin1String(".env")) {
            // The damaged env file is no longer in its place, so the child is not pointed at it,
            // and the variable in it is not passed on.
            QVERIFY(!start["env"].contains("KESTRUNE_ENV_FILE"));
            QVERIFY(!start["env"].contains("TUYA_ACCESS_ID"));
        } else if (name == QLatin1String("server-mode.json")) {
            readTwice([] { QCOMPARE(test::await(ServerModeStore().load()), ServerModeConfig{}); });
        } else if (name == QLatin1String("plugin-preferences.json")) {
            readTwice([] { QVERIFY(test::await(PluginEnabledStore().loadDisabled()).isEmpty()); });
            // The store writes a new file in place of the damaged one, with nothing disabled and
            // marked as initialized.
            QCOMPARE(readFile(path), QByteArray("{\"disabled\":[],\"initialized\":true}\n"));
        } else if (name == QLatin1String("plugin-dirs.json")) {
            readTwice([] { QVERIFY(test::await(CustomPluginDirsStore().load()).isEmpty()); });
        } else if (name == QLatin1String("kiosk.json")) {
            readTwice([&] {
                KioskModeStore store(fixture.storage);
                QVERIFY(!test::await(store.load()));
            });
        } else {
            // Nothing can stand in for the accounts: sign-in says what is wrong with the file.
            QString shown;
            try {
                test::await(UserRegistry().listUsers());
            } catch (...) {
                shown = formatAuthError(std::current_exception());
            }
            QVERIFY2(shown.startsWith(QStringLiteral("The account list \"") + path),
                     qPrintable(shown));
            // Reading the disabled plugins also touches the accounts, yet here the broken account
            // list does not raise an error.
            QVERIFY(test::await(PluginEnabledStore().loadDisabled()).isEmpty());
        }

        if (accounts) {
            // The accounts stay byte for byte where they were, with no copy beside them.
            QCOMPARE(readFile(path), content);
            QVERIFY(!QFile::exists(path + QStringLiteral(".damaged")));
            return;
        }
        QCOMPARE(readFile(path + QStringLiteral(".damaged")), content);
        // A second kept copy would mean that a later read had again found something to move aside.
        QVERIFY(!QFile::exists(path + QStringLiteral(".damaged-2")));
        // The log text is checked just where the logger prints its entries. A count of one covers
        // the start and the two later reads together.
        if (KestruneLogger::printsEntries())
            QCOMPARE(log.text().count(QStringLiteral("the file was kept in ") + path +
                                      QStringLiteral(".damaged")),
                     1);
    }

    void applyFailureKeepsSavedSettings()
    {
        DaemonFixture fixture;
        FakeHttpServer other;
        // A healthy server that does not go away: the reload waits for the port to fall silent and
        // gives up after its 300 ms.
        other.setDefault("GET", QStringLiteral("/api/v1/health"),
                         FakeReply::json(Json{{"status", "ok"}}));
        fixture.options.healthPort = other.port();
        fixture.options.reloadTimeout = std::chrono::milliseconds(300);
        auto container = containerFor(fixture);
        auto notifier = container->notifier(serverModeConfigProvider);

        ServerModeConfig on;
        on.enabled = true;
        on.allowScope = ServerModeAllowScope::localSubnet;
        // The range is given in full, so the saved settings can be compared with these as a whole.
        on.resolvedAllowCidr = QStringLiteral("127.0.0.0/24");
        const QString error = errorOf([&] { test::await(notifier->apply(on)); });
        QVERIFY2(error.startsWith(QStringLiteral("Another kestruned is still listening on port ")),
                 qPrintable(error));
        QVERIFY(notifier->state().hasError());
        // The failure shows in the notifier's state, but the user's choice stays on disk, so the
        // save is not undone when the reload fails.
        QCOMPARE(test::await(ServerModeStore().load()), on);
        QVERIFY(fixture.starts().isEmpty());
    }
};

// The .moc file included below holds the generated code for the Q_OBJECT class of this source
// file, so it has to come after the class.
KESTRUNE_TEST(TestEmbeddedRuntimeLauncher)
#include "tst_embedded_runtime_launcher.moc"
