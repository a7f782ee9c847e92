#pragma once

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/hosting/embedded_runtime_paths.h"
#include "core/hosting/local_network_cidr.h"
#include "core/hosting/server_mode_store.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace kestrune {

class EmbeddedRuntimeConfigWriter;
class HttpClient;
class KestruneSecureStorage;

/// What the launcher reports about the hosted daemon.
struct EmbeddedRuntimeStatus
{
    bool running = false;
    /// What is running, or why nothing is.
    std::optional<QString> message;
    /// The process id of the launcher's own child.
    std::optional<qint64> pid;

    bool operator==(const EmbeddedRuntimeStatus &) const = default;

    static EmbeddedRuntimeStatus notRunning() { return {}; }
};

/// The program could not be started by the operating system.
class ProcessStartException : public KestruneException
{
public:
    using KestruneException::KestruneException;
    QString textForm() const override { return QStringLiteral("ProcessException: ") + message(); }
};

/// Where the launcher looks for the daemon and how long it waits. The product uses the
/// defaults; tests move the daemon off the real port and shorten the waits.
struct EmbeddedRuntimeLauncherOptions
{
    QString healthHost = QStringLiteral("127.0.0.1");
    quint16 healthPort = 7420;
    std::chrono::milliseconds startTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds startPollInterval{250};
    /// The longest one health probe may take (cut further to what is left of a deadline): a
    /// listener that accepts and never answers must not hold a start past its deadline.
    std::chrono::milliseconds healthProbeTimeout{std::chrono::seconds(2)};
    std::chrono::milliseconds reloadTimeout{std::chrono::seconds(5)};
    std::chrono::milliseconds reloadPollInterval{100};
    std::chrono::milliseconds stopGrace{std::chrono::seconds(3)};

    /// The environment the child inherits, read again at each start.
    std::function<QMap<QString, QString>()> processEnvironment;
    /// The keychain that holds the strong server-mode token.
    std::function<std::shared_ptr<KestruneSecureStorage>()> secureStorage;
    /// The machine's interfaces, for the subnet written into the configuration file.
    NetworkInterfaceAddresses networkInterfaces;
    /// Receives each echoed line ("[kestruned] ..."), `isError` for the child's standard
    /// error; the default writes to the program's own standard output or error.
    std::function<void(bool isError, const QString &line)> echo;
};

/// Hosts the daemon kestruned as a Node.js child process: attaches to a daemon already
/// answering on the loopback port, or prepares its files, starts it, echoes its output and
/// waits for its health; stops, restarts and reloads it. Always held by a shared_ptr: its
/// operations keep it alive until they end.
class EmbeddedRuntimeLauncher : public std::enable_shared_from_this<EmbeddedRuntimeLauncher>
{
public:
    static const QString startFailedMessage;

    EmbeddedRuntimeLauncher(std::shared_ptr<HttpClient> client, std::function<void()> onExit,
                            EmbeddedRuntimeHost host = EmbeddedRuntimeHost::system(),
                            EmbeddedRuntimeLauncherOptions options = {});
    ~EmbeddedRuntimeLauncher();
    EmbeddedRuntimeLauncher(const EmbeddedRuntimeLauncher &) = delete;
    EmbeddedRuntimeLauncher &operator=(const EmbeddedRuntimeLauncher &) = delete;

    const EmbeddedRuntimeStatus &status() const { return m_status; }
    /// The id of the launcher's own running child, if any.
    std::optional<qint64> childPid() const;

    /// Makes sure a daemon answers, starting one when needed. Calls made while a start runs
    /// share it.
    QCoro::Task<EmbeddedRuntimeStatus> ensureStarted();
    /// Ends the launcher's own child (terminate, then kill after the grace time). The
    /// stopped child never triggers onExit. Never fails.
    QCoro::Task<> stop();
    QCoro::Task<EmbeddedRuntimeStatus> restart();
    /// Rewrites the daemon's files for these settings and replaces the daemon by a new child.
    QCoro::Task<EmbeddedRuntimeStatus> reloadWithServerMode(ServerModeConfig config);

    /// Whether the daemon at the health address reports itself healthy, asked within the
    /// probe time-out (or `limit`, when shorter).
    QCoro::Task<bool> isHealthy(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    /// The daemon's environment: the inherited one, its files and token, and provider
    /// secrets from the env files.
    QCoro::Task<QMap<QString, QString>> runtimeEnvironment(EmbeddedRuntimePaths paths);

private:
    QCoro::Task<EmbeddedRuntimeStatus> runEnsureStarted();
    QCoro::Task<> prepareSupportFiles(EmbeddedRuntimePaths paths);
    QCoro::Task<EmbeddedRuntimeStatus> startProcess(EmbeddedRuntimePaths paths);
    QCoro::Task<bool> waitForHealth(std::shared_ptr<QProcess> child);
    EmbeddedRuntimeConfigWriter configWriter() const;
    std::shared_ptr<KestruneSecureStorage> secureStorage() const;
    void attachProcessStreams(const std::shared_ptr<QProcess> &child);
    void echo(bool isError, const QString &line) const;

    std::shared_ptr<HttpClient> m_client;
    std::function<void()> m_onExit;
    EmbeddedRuntimeHost m_host;
    EmbeddedRuntimeLauncherOptions m_options;
    std::shared_ptr<QProcess> m_process;
    EmbeddedRuntimeStatus m_status;
    SharedTask<EmbeddedRuntimeStatus> m_startFuture;
    quint64 m_startGeneration = 0;
};

/// How the launcher entry is set up; tests override it.
inline const Provider<EmbeddedRuntimeLauncherOptions> embeddedRuntimeLauncherOptionsProvider{
    "embeddedRuntimeLauncherOptionsProvider",
    [](Ref &) { return EmbeddedRuntimeLauncherOptions{}; }};

std::shared_ptr<EmbeddedRuntimeLauncher> buildEmbeddedRuntimeLauncher(Ref &ref);
QCoro::Task<EmbeddedRuntimeStatus> buildEmbeddedRuntimeStatus(Ref &ref);
QCoro::Task<std::optional<QString>> buildEmbeddedRuntimeVersion(Ref &ref);

/// One launcher for the life of the entry. When its child exits by itself the status entry
/// is refreshed and the daemon started again; disposing the entry stops the child.
inline const Provider<std::shared_ptr<EmbeddedRuntimeLauncher>> embeddedRuntimeLauncherProvider{
    "embeddedRuntimeLauncherProvider", [](Ref &ref) { return buildEmbeddedRuntimeLauncher(ref); }};

/// The hosted daemon, started unless the connection mode is standalone.
inline const FutureProvider<EmbeddedRuntimeStatus> embeddedRuntimeStatusProvider{
    "embeddedRuntimeStatusProvider", [](Ref &ref) { return buildEmbeddedRuntimeStatus(ref); }};

/// The hosted daemon's version as its health check reports it; none when it reports none.
inline const FutureProvider<std::optional<QString>> embeddedRuntimeVersionProvider{
    "embeddedRuntimeVersionProvider", [](Ref &ref) { return buildEmbeddedRuntimeVersion(ref); }};

/// Reads the connection mode. A missing signed-in user counts as connected, so the daemon
/// runs before anyone signs in.
using ConnectionModeLoader = std::function<QCoro::Task<ConnectionMode>()>;

/// The message of the status when standalone mode keeps the daemon off.
QString standaloneRuntimeMessage();

/// Starts the daemon through the launcher unless the mode is standalone.
QCoro::Task<EmbeddedRuntimeStatus>
ensureEmbeddedRuntime(std::shared_ptr<EmbeddedRuntimeLauncher> launcher,
                      ConnectionModeLoader loadMode);

} // namespace kestrune
