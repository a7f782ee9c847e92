#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>

#include <csignal>
#include <functional>

#include <sys/types.h>

namespace {

constexpr quint16 daemonPort = 7420;

/// Whether something accepts connections on the daemon's port.
bool portAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), daemonPort);
    return socket.waitForConnected(1000);
}

/// Polls `test` until it holds or `ms` have passed.
bool within(int ms, const std::function<bool()> &test)
{
    QElapsedTimer timer;
    timer.start();
    while (!test()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(100);
    }
    return true;
}

/// The ids of the daemons started so far, from the test daemon's start records.
QList<qint64> daemonPids(const QString &recordFile)
{
    QList<qint64> pids;
    QFile file(recordFile);
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qint64 pid = QJsonDocument::fromJson(line).object().value("pid").toInteger();
        if (pid > 0)
            pids << pid;
    }
    return pids;
}

/// The environment of a console in `home` whose hosted daemon is a copy of the test daemon
/// (so that nothing it writes lands in the source tree); empty when the copy failed.
QProcessEnvironment consoleEnvironment(const kestrune::test::TempDataDir &home,
                                       const QString &records)
{
    const QString root = home.filePath(QStringLiteral("kestrune-runtime"));
    const QString source = QStringLiteral(KESTRUNE_TEST_DAEMON_DIR);
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relative = QDir(source).relativeFilePath(files.next());
        if (relative.startsWith(QLatin1String("test/")))
            continue;
        QDir().mkpath(QFileInfo(root + u'/' + relative).path());
        if (!QFile::copy(source + u'/' + relative, root + u'/' + relative))
            return {};
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRUNE_REPO_ROOT"), root);
    environment.insert(QStringLiteral("KESTRUNE_TEST_RECORD"), records);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

/// The console process itself, as a service manager or a logout ends it: a termination
/// signal quits it like a closed window, and even a console killed outright takes its
/// hosted daemon with it. Either way the daemon's port is free again shortly after.
class QuitOnSignalTest : public QObject
{
    Q_OBJECT

private slots:
    void daemonEndsWithTheConsole_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        // No handler runs: the daemon ends because its parent did.
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void daemonEndsWithTheConsole()
    {
        QFETCH(int, signalNumber);
        QVERIFY2(!portAnswers(), "port 7420 is taken before the test");

        kestrune::test::TempDataDir home;
        const QString records = home.filePath(QStringLiteral("starts.jsonl"));
        const QProcessEnvironment environment = consoleEnvironment(home, records);
        QVERIFY(!environment.isEmpty());

        QProcess console;
        console.setProcessEnvironment(environment);
        console.setProcessChannelMode(QProcess::ForwardedChannels);
        console.start(QStringLiteral(KESTRUNE_CONSOLE_BINARY), QStringList());
        QVERIFY(console.waitForStarted(10000));
        const auto cleanUp = qScopeGuard([&] {
            // Only what this test started, by its ids.
            if (console.state() != QProcess::NotRunning) {
                console.kill();
                console.waitForFinished(5000);
            }
            for (const qint64 pid : daemonPids(records)) {
                if (::kill(pid_t(pid), 0) == 0)
                    ::kill(pid_t(pid), SIGKILL);
            }
        });

        // The console starts its daemon on its own, before anyone signs in.
        QVERIFY2(within(60000, portAnswers), "the console never started its daemon");
        // Its start record follows the listening socket closely, but not at once.
        QVERIFY(within(5000, [&records] { return !daemonPids(records).isEmpty(); }));

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(console.processId()), signalNumber), 0);
        QVERIFY(console.waitForFinished(15000));
        if (signalNumber != SIGKILL) {
            QCOMPARE(console.exitStatus(), QProcess::NormalExit);
            QCOMPARE(console.exitCode(), 0);
        }
        // The launcher's stop deadline: terminate, three seconds' grace, then kill.
        QVERIFY2(within(6000, [] { return !portAnswers(); }),
                 "the daemon still serves port 7420 after the console ended");
        QVERIFY2(sinceSignal.elapsed() < 10000, qPrintable(QString::number(sinceSignal.elapsed())));
        for (const qint64 pid : daemonPids(records))
            QVERIFY(within(3000, [pid] { return ::kill(pid_t(pid), 0) != 0; }));
    }

    // Two consoles on one data folder would share one daemon (the second left with "not
    // running" once the first quits): the second start hands over to the first and ends.
    void secondConsoleOnOneDataFolderHandsOver()
    {
        QVERIFY2(!portAnswers(), "port 7420 is taken before the test");
        kestrune::test::TempDataDir home;
        const QString records = home.filePath(QStringLiteral("starts.jsonl"));
        const QProcessEnvironment environment = consoleEnvironment(home, records);
        QVERIFY(!environment.isEmpty());

        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QStringLiteral(KESTRUNE_CONSOLE_BINARY), QStringList());
        QVERIFY(first.waitForStarted(10000));
        const auto cleanUp = qScopeGuard([&] {
            if (first.state() != QProcess::NotRunning) {
                first.kill();
                first.waitForFinished(5000);
            }
            for (const qint64 pid : daemonPids(records)) {
                if (::kill(pid_t(pid), 0) == 0)
                    ::kill(pid_t(pid), SIGKILL);
            }
        });
        QVERIFY2(within(60000, portAnswers), "the console never started its daemon");

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(KESTRUNE_CONSOLE_BINARY), QStringList());
        QVERIFY(second.waitForFinished(15000));
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(
            said.contains(QStringLiteral("Kestrune is already running for this user (process %1); "
                                         "its window was brought to the front.")
                              .arg(first.processId())),
            qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(daemonPids(records).size(), 1);
        QVERIFY(portAnswers());
    }
};

KESTRUNE_TEST(QuitOnSignalTest)
#include "tst_quit_signals.moc"
