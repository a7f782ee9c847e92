/*
 * Runs a real launcher against a private copy of the test daemon and keeps track of the processes
 * this starts. The constructor prepares the files, port, environment and options, and makeLauncher
 * hands the options over, so a test changes those before calling it. The daemon gets its port and
 * record file through environment variables, and starts reads that record back. The callbacks in
 * the options point into the fixture, so it must outlive their use. On destruction the launcher is
 * stopped first, then recorded processes that remain are killed.
 */
#pragma once

#include "await.h"
#include "core/common/json.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/platform/process_env.h"
#include "core/runtime/http_client.h"
#include "hosting_tree.h"
#include "in_memory_secure_storage.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace kestrune::test {

/// A free TCP port on 127.0.0.1 at the time of asking.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // daemon; a result of 0 means listening failed.
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

inline bool processAlive(qint64 pid)
{
    // Signal 0 only tests whether the process can be signalled. The check for a positive id
    // matters because kill takes 0 and negative ids as process groups. A child that exited but was
    // not yet reaped still counts as alive.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

/// "sha256:<hex>", as the test daemon records secrets.
inline QString recordedSecret(const QString &value)
{
    // The hash is taken over the UTF-8 bytes and written as 64 lowercase digits, so the result is
    // always 7 + 64 = 71 characters long.
    return QStringLiteral("sha256:") +
           QString::fromLatin1(
               QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// A temporary copy of the test daemon as a development repository, and a launcher over it
/// that runs the daemon on a free loopback port (never 7420), with an in-memory keychain and
/// no network interfaces. Every daemon it started is gone when the fixture ends.
class DaemonFixture
{
public:
    DaemonFixture()
    {
        repo = tree.path(QStringLiteral("repo"));
        copyTree(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR), repo);
        port = freeLoopbackPort();
        recordFile = tree.path(QStringLiteral("starts.jsonl"));

        // The inherited environment, without anything of a real installation.
        const QMap<QString, QString> all = ProcessEnv::all();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("KESTRUNE_")) &&
                !it.key().startsWith(QLatin1String("TUYA_")))
                environment.insert(it.key(), it.value());
        }
        // Set after the filter above, which drops inherited names with this prefix; the values
        // here are the fixture's own.
        environment.insert(QStringLiteral("KESTRUNE_REPO_ROOT"), repo);
        environment.insert(QStringLiteral("KESTRUNE_TEST_PORT"), QString::number(port));
        environment.insert(QStringLiteral("KESTRUNE_TEST_RECORD"), recordFile);
        syncHostEnvironment();
        // The real search path is used to find Node.js, and the fake host then gives that answer
        // for whatever it is asked to find.
        tree.setWhichNode(QStandardPaths::findExecutable(QStringLiteral("node")));

        // The same number as KESTRUNE_TEST_PORT, so health checks go to the daemon of this
        // fixture.
        options.healthPort = port;
        options.startTimeout = std::chrono::seconds(15);
        // Reads the member on each call, so changes made through setEnv after the launcher exists
        // are seen the next time it asks.
        options.processEnvironment = [this] { return environment; };
        options.secureStorage = [this] { return storage; };
        options.networkInterfaces = [] { return QList<QList<QHostAddress>>(); };
        options.echo = [this](bool isError, const QString &line) {
            (isError ? stderrLines : stdoutLines).append(line);
        };
    }

    ~DaemonFixture()
    {
        if (launcher) {
            try {
                // An exception leaving a destructor would end the whole test program, so a failed
                // or late stop is swallowed and the loop below takes over.
                await(launcher->stop(), std::chrono::seconds(10));
            } catch (...) {
            }
        }
        // Only the daemons this fixture started, by their recorded ids.
        for (const Json &start : starts()) {
            // A record without an id gives 0, which processAlive reports as not alive, so nothing
            // is waited for or killed.
            const qint64 pid = start.value("pid", qint64(0));
            // Each recorded process gets up to five seconds of its own to exit before it is
            // killed.
            QDeadlineTimer deadline(5000);
            while (processAlive(pid) && !deadline.hasExpired())
                QTest::qWait(50);
            if (processAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    /// Makes the host's lookups see `environment`.
    void syncHostEnvironment()
    {
        // This only adds and overwrites. A name taken out of environment would stay in the tree,
        // which is why unsetEnv removes it there itself.
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            tree.setEnv(it.key(), it.value());
    }
    void setEnv(const QString &name, const QString &value)
    {
        environment.insert(name, value);
        syncHostEnvironment();
    }
    void unsetEnv(const QString &name)
    {
        environment.remove(name);
        tree.unsetEnv(name);
    }

    std::shared_ptr<EmbeddedRuntimeLauncher> makeLauncher()
    {
        // The lambda looks up onExit when it is called, so a test may replace that member after
        // making the launcher.
        launcher = std::make_shared<EmbeddedRuntimeLauncher>(
            createHttpClient(), [this] { onExit(); }, tree.host, options);
        return launcher;
    }

    /// One JSON object per daemon start, oldest first.
    QList<Json> starts() const
    {
        QList<Json> list;
        QFile file(recordFile);
        // The file is missing until a daemon has recorded a start, which counts as no starts.
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Two records, each ending in a line break, split into three pieces; the last is empty
            // and must not reach the parser.
            if (!line.trimmed().isEmpty())
                list.append(json::parse(line));
        }
        return list;
    }
    /// Starts that got as far as listening.
    QList<Json> listeningStarts() const
    {
        QList<Json> list;
        for (const Json &start : starts()) {
            if (!start["listening"].is_null())
                list.append(start);
        }
        return list;
    }

    QString supportFile(const QString &name) const
    {
        return tree.supportDir() + QLatin1Char('/') + name;
    }

    // Declared first and so destroyed last: repo and recordFile are paths inside it.
    HostingTree tree;
    QString repo;
    quint16 port = 0;
    QString recordFile;
    QMap<QString, QString> environment;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    EmbeddedRuntimeLauncherOptions options;
    std::shared_ptr<EmbeddedRuntimeLauncher> launcher;
    QStringList stdoutLines;
    QStringList stderrLines;
    // Does nothing by default, because calling an empty std::function would throw.
    std::function<void()> onExit = [] {};

private:
    static void copyTree(const QString &from, const QString &to)
    {
        QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(from).relativeFilePath(file);
            // Matched from the start of the relative path, so only the top folders are skipped:
            // "test/a.js" is left out, "lib/test/a.js" is copied.
            if (relative.startsWith(QLatin1String("node_modules/")) ||
                relative.startsWith(QLatin1String("test/")))
                continue;
            const QString target = to + QLatin1Char('/') + relative;
            // QFile::copy does not create folders, so the target's folder has to exist first.
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    }
};

} // namespace kestrune::test
