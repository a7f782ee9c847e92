/*
 * Runs the hosted daemon as a child process: starts it when no daemon answers the health check,
 * forwards its output, and stops or restarts it. Concurrent callers of ensureStarted share one
 * attempt, which probes, writes the support files, starts the child and polls until it answers.
 * m_process decides whose exit matters: stop() empties it before ending the child, so the exit
 * handler reacts only to an end nobody asked for. The builders at the end tie this to the
 * container, where such an exit refreshes the status and starts the daemon again.
 */
#include "core/launcher/embedded_runtime_launcher.h"

#include "core/common/signal_wait.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/hosting/embedded_runtime_config_writer.h"
#include "core/hosting/embedded_runtime_env_files.h"
#include "core/hosting/passkey_runtime_config.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/platform/process_env.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/http_client.h"
#include "core/runtime/installation_settings.h"
#include "core/runtime/runtime_api_client.h"
#include "core/storage/app_files_io.h"
#include "core/storage/secure_storage.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <csignal>
#include <cstdio>
#include <utility>

#include <sys/prctl.h>
#include <unistd.h>

namespace kestrune {

namespace {

const QString echoPrefix = QStringLiteral("[kestruned] ");

/// A QProcess must never be destroyed while its child runs (the destructor blocks): a
/// running one is killed and deleted once it has ended.
void releaseProcess(QProcess *process)
{
    // Drops the process's handlers first, so none runs for a child nobody holds any more. The
    // connection made below has to come after this line, or it would be removed as well.
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        // Deletion waits for the event loop, because the last reference can go away inside a
        // handler of this very process, as it does in the exit handler.
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // Output to a pipe or a file is buffered in blocks, so without the flush the daemon's lines
    // would show up late.
    std::fflush(stream);
}

// Tells "no user yet" from real failures by the message. A StateError is judged by its own text
// first, other errors by their error text, so the phrase is also found when another type carries
// it.
bool isNoActiveUserFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &state) {
        if (state.message().contains(QLatin1String("No active user")))
            return true;
    } catch (...) {
    }
    return errorText(error).contains(QLatin1String("No active user"));
}

} // namespace

const QString EmbeddedRuntimeLauncher::startFailedMessage = QStringLiteral(
    "Embedded kestruned failed to start. Check that Node.js is installed (dev) or rebuild the "
    "app after running client/tool/bundle_runtime.sh (release).");

EmbeddedRuntimeLauncher::EmbeddedRuntimeLauncher(std::shared_ptr<HttpClient> client,
                                                 std::function<void()> onExit,
                                                 EmbeddedRuntimeHost host,
                                                 EmbeddedRuntimeLauncherOptions options)
    : m_client(std::move(client))
    , m_onExit(std::move(onExit))
    , m_host(std::move(host))
    , m_options(std::move(options))
{
    // After the constructor both functions can be called without a check, which runtimeEnvironment
    // relies on.
    if (!m_options.processEnvironment)
        m_options.processEnvironment = ProcessEnv::all;
    if (!m_options.networkInterfaces)
        m_options.networkInterfaces = systemNetworkInterfaceAddresses;
}

EmbeddedRuntimeLauncher::~EmbeddedRuntimeLauncher() = default;

std::optional<qint64> EmbeddedRuntimeLauncher::childPid() const
{
    // An ended process can still be held here until its exit handler has run, so the pointer alone
    // does not prove a running child.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return std::nullopt;
    return m_process->processId();
}

QCoro::Task<EmbeddedRuntimeStatus> EmbeddedRuntimeLauncher::ensureStarted()
{
    // Keeps the launcher alive while this coroutine is suspended; the other long-running methods
    // do the same. It requires that a shared_ptr owns the launcher.
    auto self = shared_from_this();
    if (m_startFuture.isValid()) {
        // Copied, because the attempt empties m_startFuture when it ends, while this caller is
        // still waiting on it.
        const SharedTask<EmbeddedRuntimeStatus> running = m_startFuture;
        co_return co_await running.result();
    }
    // Numbers the attempt, so that a late one cannot clear its successor's entry: if attempt 1
    // ends after attempt 2 has begun, it finds 2 instead of 1 and leaves m_startFuture alone.
    const quint64 generation = ++m_startGeneration;
    // Cleared as soon as the attempt ends, success or failure, so the next call starts a new
    // one.
    auto attempt = [](std::shared_ptr<EmbeddedRuntimeLauncher> launcher,
                      quint64 generation) -> QCoro::Task<EmbeddedRuntimeStatus> {
        std::optional<EmbeddedRuntimeStatus> status;
        std::exception_ptr failure;
        try {
            status = co_await launcher->runEnsureStarted();
        } catch (...) {
            // Held back rather than let through, so the entry is cleared before the callers learn
            // of the failure.
            failure = std::current_exception();
        }
        if (launcher->m_startGeneration == generation)
            launcher->m_startFuture = {};
        if (failure)
            std::rethrow_exception(failure);
        const EmbeddedRuntimeStatus result = *status;
        co_return result;
    };
    // The launcher and the number are passed as arguments, which the coroutine copies into its own
    // frame, so the attempt does not depend on the lambda object.
    const SharedTask<EmbeddedRuntimeStatus> shared(attempt(self, generation));
    // An attempt that ended without suspending has already cleared itself.
    if (!shared.isDone())
        m_startFuture = shared;
    co_return co_await shared.result();
}

// Does the work of one attempt and must run only through ensureStarted, which keeps two attempts
// from starting two children. The health check comes first, so a daemon that already answers is
// never started a second time.
QCoro::Task<EmbeddedRuntimeStatus> EmbeddedRuntimeLauncher::runEnsureStarted()
{
    auto self = shared_from_this();
    const bool healthy = co_await isHealthy();
    if (!healthy) {
        // A child of ours that runs without answering has to go first, or it could still hold the
        // port its successor needs.
        co_await stop();
        const EmbeddedRuntimePaths paths = co_await EmbeddedRuntimePaths::resolve(m_host);
        co_await prepareSupportFiles(paths);
        co_return co_await startProcess(paths);
    }
    if (m_process) {
        EmbeddedRuntimeStatus status;
        status.running = true;
        // The message set at the start says whether the runtime is bundled or a development one,
        // so it is kept when there is one.
        status.message = m_status.message.value_or(QStringLiteral("Embedded runtime"));
        status.pid = m_process->processId();
        m_status = status;
        co_return status;
    }
    // A daemon started elsewhere: it is used as it is and never restarted from here.
    EmbeddedRuntimeStatus status;
    status.running = true;
    status.message = QStringLiteral("Connected to running kestruned");
    m_status = status;
    co_return status;
}

QCoro::Task<> EmbeddedRuntimeLauncher::prepareSupportFiles(EmbeddedRuntimePaths paths)
{
    auto self = shared_from_this();
    co_await appfiles::ensureDirectory(paths.dataDir);
    co_await EmbeddedRuntimeEnvFiles::syncEnvFile(paths, m_host);
    const EmbeddedRuntimeConfigWriter writer = configWriter();
    co_await writer.write(paths);
}

EmbeddedRuntimeConfigWriter EmbeddedRuntimeLauncher::configWriter() const
{
    return EmbeddedRuntimeConfigWriter(std::make_shared<const PluginEnabledStore>(),
                                       std::make_shared<const ServerModeStore>(),
                                       std::make_shared<BootstrapAuthTokenStore>(secureStorage()),
                                       m_options.networkInterfaces, m_host);
}

// Uses the factory from the options when one is given, so the storage can be replaced from
// outside.
std::shared_ptr<KestruneSecureStorage> EmbeddedRuntimeLauncher::secureStorage() const
{
    return m_options.secureStorage ? m_options.secureStorage() : createKestruneSecureStorage();
}

QCoro::Task<EmbeddedRuntimeStatus> EmbeddedRuntimeLauncher::startProcess(EmbeddedRuntimePaths paths)
{
    auto self = shared_from_this();
    // Gathered before the process object exists: a failure here leaves m_process untouched.
    const QMap<QString, QString> environment = co_await runtimeEnvironment(paths);

    // Starts out empty, so the child gets exactly the collected variables. The program's own ones
    // are among them because runtimeEnvironment begins with them.
    QProcessEnvironment processEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        processEnvironment.insert(it.key(), it.value());

    std::shared_ptr<QProcess> child(new QProcess, releaseProcess);
    child->setProgram(paths.nodeExecutable);
    child->setArguments({paths.entryScript});
    child->setWorkingDirectory(paths.rootDir);
    child->setProcessEnvironment(processEnvironment);
    // Separate channels let the daemon's error output be echoed as errors.
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setInputChannelMode(QProcess::ManagedInputChannel);
    // The daemon ends with the console even when the console cannot stop it (a crash, a
    // SIGKILL): it must not keep serving the port with the old token and configuration.
    const pid_t parent = ::getpid();
    // This runs in the child between fork and exec, where only async-signal-safe calls are
    // allowed; that is why the parent's pid is taken beforehand. The death signal stays set across
    // the exec and so applies to Node itself. Linux ties it to the thread that started the child,
    // so the start belongs on a thread that lives as long as the console.
    child->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The console died before the line above: nobody would ever signal this child.
        if (::getppid() != parent)
            ::_exit(1);
    });
    // Connected before the start, so neither early output nor an early exit is missed.
    attachProcessStreams(child);
    // Set before the start as well, because the exit handler compares against it to recognise the
    // current child.
    m_process = child;
    child->start(QIODevice::ReadOnly);
    // Starting is asynchronous. Each pass waits up to 30 seconds for a change of state, and the
    // shared pointer in this frame keeps the process valid meanwhile.
    while (child->state() == QProcess::Starting) {
        QProcess *const process = child.get();
        const std::chrono::milliseconds limit = std::chrono::seconds(30);
        const bool changed = co_await signalWithin(process, &QProcess::stateChanged, limit);
        if (!changed)
            break;
    }
    // A child still in the starting state after the wait is treated like one that could not be
    // started. QProcess emits no finished signal for a failed start, so m_process has to be
    // cleared here and not by the exit handler.
    if (child->error() == QProcess::FailedToStart || child->state() == QProcess::Starting) {
        const QString reason = child->errorString();
        if (m_process == child)
            m_process.reset();
        throw ProcessStartException(reason + QStringLiteral("\n  Command: ") +
                                    paths.nodeExecutable + QLatin1Char(' ') + paths.entryScript);
    }
    // Read while the child runs, since QProcess reports 0 once it has ended.
    const qint64 pid = child->processId();

    const bool healthy = co_await waitForHealth(child);
    // Tested before the health result, because another daemon on the same port may have answered
    // while this child ended.
    if (child->state() == QProcess::NotRunning) {
        // It ended while we waited (a taken port, a bad configuration): say so at once.
        const int code = child->exitStatus() == QProcess::CrashExit ? -1 : child->exitCode();
        // The exit handler may have emptied m_process already, and a newer child must not be
        // dropped by mistake.
        if (m_process == child)
            m_process.reset();
        m_status = EmbeddedRuntimeStatus::notRunning();
        throw StateError(
            startFailedMessage +
            QStringLiteral(" kestruned exited with code %1 while starting.").arg(code));
    }
    if (!healthy) {
        // The child runs but did not answer in time. It is stopped before the failure is reported,
        // so it does not stay behind on the port.
        co_await stop();
        throw StateError(startFailedMessage);
    }
    EmbeddedRuntimeStatus status;
    status.running = true;
    status.message = paths.isPackaged ? QStringLiteral("Embedded runtime (bundled)")
                                      : QStringLiteral("Embedded runtime (development)");
    status.pid = pid;
    m_status = status;
    co_return status;
}

QCoro::Task<QMap<QString, QString>>
EmbeddedRuntimeLauncher::runtimeEnvironment(EmbeddedRuntimePaths paths)
{
    auto self = shared_from_this();
    const std::optional<QString> teamId =
        co_await PasskeyRuntimeConfig::resolveAppleTeamId(m_host.environment);
    // Falls back to the built-in id, so the variable is passed in either case.
    const QString appleTeamId =
        teamId && !teamId->isEmpty() ? *teamId : installation::defaultAppleTeamId();

    const ServerModeStore serverModeStore;
    const ServerModeConfig serverMode = co_await serverModeStore.load();
    BootstrapAuthTokenStore tokenStore(secureStorage());
    // The token depends on the stored server mode, so that has to be loaded first.
    const QString token = co_await tokenStore.tokenForServerMode(serverMode.enabled);

    // The program's environment is the base, and the inserts that follow replace inherited values
    // of the same name with this launcher's paths, token and team id.
    QMap<QString, QString> environment = m_options.processEnvironment();
    environment.insert(QStringLiteral("KESTRUNE_CONFIG"), paths.configPath);
    environment.insert(QStringLiteral("KESTRUNE_DATA_DIR"), paths.dataDir);
    environment.insert(QStringLiteral("KESTRUNE_AUTH_TOKEN"), token);
    environment.insert(QStringLiteral("KESTRUNE_APPLE_TEAM_ID"), appleTeamId);

    const QString supportEnv = EmbeddedRuntimeEnvFiles::supportEnvPath(paths);
    // The variable is set here only for a file that exists.
    if (co_await appfiles::exists(supportEnv))
        environment.insert(QStringLiteral("KESTRUNE_ENV_FILE"), supportEnv);

    // The program's own environment wins, then the first env file with a non-blank value.
    const QStringList candidates = co_await EmbeddedRuntimePaths::envFileCandidates(m_host);
    for (const QString &candidate : candidates) {
        const EnvFileMap entries = co_await EmbeddedRuntimeEnvFiles::loadEnvFile(candidate);
        for (const auto &[key, value] : entries.entries()) {
            if (!EmbeddedRuntimeEnvFiles::shouldInjectEnvKey(key))
                continue;
            // A blank value does not settle a key: if the program has none, the first file gives
            // "" and the second "x", the child gets "x", and a third file can no longer change it.
            if (environment.contains(key) && !environment.value(key).trimmed().isEmpty())
                continue;
            environment.insert(key, value);
        }
    }
    co_return environment;
}

void EmbeddedRuntimeLauncher::attachProcessStreams(const std::shared_ptr<QProcess> &child)
{
    // The handlers capture the plain pointer. A shared one, stored in the process's own
    // connections, would keep the process alive through itself.
    QProcess *raw = child.get();
    // Weak, so a running child does not keep the launcher alive.
    std::weak_ptr<EmbeddedRuntimeLauncher> weak = weak_from_this();

    // One stateful decoder per stream: a character split across two reads stays whole.
    auto stdoutDecoder = std::make_shared<QStringDecoder>(QStringDecoder::System);
    auto stderrDecoder = std::make_shared<QStringDecoder>(QStringDecoder::System);
    // Works on what one read delivers, not on lines: two lines that arrive together go out in one
    // call with a single prefix.
    auto forward = [weak](bool isError, const QString &chunk) {
        if (chunk.trimmed().isEmpty())
            return;
        if (auto launcher = weak.lock())
            launcher->echo(isError, echoPrefix + chunk);
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [raw, stdoutDecoder, forward] {
        forward(false, stdoutDecoder->decode(raw->readAllStandardOutput()));
    });
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw, stderrDecoder, forward] {
        forward(true, stderrDecoder->decode(raw->readAllStandardError()));
    });
    QObject::connect(raw, &QProcess::finished, raw,
                     [weak, raw](int exitCode, QProcess::ExitStatus exitStatus) {
                         auto launcher = weak.lock();
                         // A stopped child, or one replaced by a newer start, is none of our
                         // business any more.
                         if (!launcher || launcher->m_process.get() != raw)
                             return;
                         // Keep the QProcess alive until this handler has returned.
                         const std::shared_ptr<QProcess> ended = std::move(launcher->m_process);
                         // By now m_process is empty and the status says not running; both must
                         // hold before onExit, which may start the next child at once.
                         launcher->m_status = EmbeddedRuntimeStatus::notRunning();
                         // A crash counts as a failure: the signal number, negated.
                         int code = exitCode;
                         // On Unix the exit code of a crash is the signal number: a child ended by
                         // SIGKILL gives 9 and so -9. A crash without a number becomes -1, never
                         // 0, so it is still echoed.
                         if (exitStatus == QProcess::CrashExit)
                             code = exitCode != 0 ? -exitCode : -1;
                         if (code != 0)
                             launcher->echo(true, echoPrefix + QStringLiteral("exited with code ") +
                                                      QString::number(code));
                         // Called for exit code 0 too: here an end counts as unexpected because
                         // nobody stopped the child, not because of its code.
                         if (launcher->m_onExit)
                             launcher->m_onExit();
                     });
}

void EmbeddedRuntimeLauncher::echo(bool isError, const QString &line) const
{
    if (m_options.echo) {
        m_options.echo(isError, line);
        return;
    }
    writeLine(isError ? stderr : stdout, line);
}

// Asks the health address once and turns every failure, from a refused connection to a malformed
// body, into false, so callers need no error handling of their own.
QCoro::Task<bool> EmbeddedRuntimeLauncher::isHealthy(std::optional<std::chrono::milliseconds> limit)
{
    // A copy, so the client outlives the request even if the launcher goes away meanwhile; no
    // member is used after the wait.
    std::shared_ptr<HttpClient> client = m_client;
    HttpRequest request;
    request.url = QStringLiteral("http://%1:%2/api/v1/health")
                      .arg(m_options.healthHost)
                      .arg(m_options.healthPort);
    // The shorter of the two limits counts, but at least 1 ms: with a probe timeout of 2000 ms, a
    // limit of 300 gives 300, and a limit of 0 or below gives 1.
    const std::chrono::milliseconds probe = std::max(
        std::chrono::milliseconds(1),
        std::min(m_options.healthProbeTimeout, limit.value_or(m_options.healthProbeTimeout)));
    request.timeouts = HttpTimeouts{probe, probe, probe};
    try {
        const HttpResponse response = co_await client->send(request);
        if (response.statusCode != 200)
            co_return false;
        const std::optional<Json> body = json::tryParse(response.rawBody);
        if (!body || !body->is_object())
            co_return false;
        const auto status = body->find("status");
        // Status 200 alone is not enough. The body must say "ok", which tells the daemon from some
        // other server that happens to use the port.
        co_return status != body->end() && status->is_string() && *status == "ok";
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> EmbeddedRuntimeLauncher::waitForHealth(std::shared_ptr<QProcess> child)
{
    using std::chrono::milliseconds;
    auto self = shared_from_this();
    // The steady clock is not moved by changes of the system time, so the wait keeps its length.
    const auto deadline = std::chrono::steady_clock::now() + m_options.startTimeout;
    const auto left = [deadline] {
        return std::chrono::duration_cast<milliseconds>(deadline -
                                                        std::chrono::steady_clock::now());
    };
    // A child that has ended will never answer: the caller reports its exit.
    while (left() > milliseconds(0) && child->state() != QProcess::NotRunning) {
        // Each probe gets only the time that is left: with a timeout of 10 s and 9.7 s gone, a
        // hanging probe ends after 300 ms at most.
        const std::optional<milliseconds> limit = left();
        const bool healthy = co_await isHealthy(limit);
        if (healthy)
            co_return true;
        if (child->state() == QProcess::NotRunning)
            break;
        // Woken early by the child's end.
        const milliseconds pause = std::min(m_options.startPollInterval, left());
        // With no time left the pause is skipped and the loop condition ends the wait.
        if (pause > milliseconds(0)) {
            QProcess *const process = child.get();
            co_await signalWithin(process, &QProcess::finished, pause);
        }
    }
    // False covers both a timeout and an ended child; startProcess tells them apart by the child's
    // state.
    co_return false;
}

QCoro::Task<> EmbeddedRuntimeLauncher::stop()
{
    auto self = shared_from_this();
    // Cleared first, so the exit handling ignores this child and onExit does not run.
    const std::shared_ptr<QProcess> child = std::exchange(m_process, nullptr);
    if (child && child->state() != QProcess::NotRunning) {
        // Sends SIGTERM, which gives the daemon the chance to shut down in order; it is killed
        // only if it outlives the grace period.
        child->terminate();
        if (child->state() != QProcess::NotRunning) {
            QProcess *const process = child.get();
            const std::chrono::milliseconds grace = m_options.stopGrace;
            const bool ended = co_await signalWithin(process, &QProcess::finished, grace);
            // The state is looked at again, because the child may have ended just as the wait ran
            // out.
            if (!ended && child->state() != QProcess::NotRunning) {
                child->kill();
                // Reap it, so the QProcess is not deleted while the child still runs.
                const std::chrono::milliseconds reap = std::chrono::seconds(3);
                co_await signalWithin(process, &QProcess::finished, reap);
            }
        }
    }
    // Speaks for this launcher's own child only. A daemon started elsewhere is not touched and
    // keeps answering.
    m_status = EmbeddedRuntimeStatus::notRunning();
}

QCoro::Task<EmbeddedRuntimeStatus> EmbeddedRuntimeLauncher::restart()
{
    auto self = shared_from_this();
    co_await stop();
    // This probes again, so if a daemon from elsewhere answers on the port, it is used and no
    // child is started.
    co_return co_await ensureStarted();
}

QCoro::Task<EmbeddedRuntimeStatus>
EmbeddedRuntimeLauncher::reloadWithServerMode(ServerModeConfig config)
{
    auto self = shared_from_this();
    const EmbeddedRuntimePaths paths = co_await EmbeddedRuntimePaths::resolve(m_host);
    co_await appfiles::ensureDirectory(paths.dataDir);
    co_await EmbeddedRuntimeEnvFiles::syncEnvFile(paths, m_host);
    const EmbeddedRuntimeConfigWriter writer = configWriter();
    const std::optional<Json> noPluginOverride;
    const std::optional<ServerModeConfig> serverMode = config;
    // Written before the stop: if resolving or writing fails, the exception leaves here and the
    // old daemon keeps running.
    co_await writer.write(paths, noPluginOverride, serverMode);

    co_await stop();

    // Begins as true, so only a probe without an answer counts as proof that the port has gone
    // quiet. Starting earlier could let the old daemon's answer pass for the new one's.
    bool stillAnswering = true;
    const auto deadline = std::chrono::steady_clock::now() + m_options.reloadTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        stillAnswering = co_await isHealthy();
        if (!stillAnswering)
            break;
        co_await delay(m_options.reloadPollInterval);
    }
    // The launcher's own child was stopped above, so after the whole wait an answer is taken to
    // come from a daemon it does not control.
    if (stillAnswering)
        throw StateError(QStringLiteral("Another kestruned is still listening on port %1. Stop "
                                        "it, then apply server mode again.")
                             .arg(m_options.healthPort));
    // Goes straight to the start: ensureStarted would accept whatever daemon answers, and would
    // write the configuration again without the given server mode.
    co_return co_await startProcess(paths);
}

QString standaloneRuntimeMessage()
{
    return QStringLiteral("Standalone mode — embedded kestruned not started");
}

QCoro::Task<EmbeddedRuntimeStatus>
ensureEmbeddedRuntime(std::shared_ptr<EmbeddedRuntimeLauncher> launcher,
                      ConnectionModeLoader loadMode)
{
    // Stays at connected when loading fails for want of an active user, so the daemon also starts
    // before anyone has signed in. Other failures go on to the caller.
    ConnectionMode mode = ConnectionMode::connected;
    try {
        mode = co_await loadMode();
    } catch (...) {
        if (!isNoActiveUserFailure(std::current_exception()))
            throw;
    }
    // Returns without touching the launcher, so this branch neither starts nor stops a child.
    if (mode == ConnectionMode::standalone) {
        EmbeddedRuntimeStatus status;
        status.message = standaloneRuntimeMessage();
        co_return status;
    }
    co_return co_await launcher->ensureStarted();
}

std::shared_ptr<EmbeddedRuntimeLauncher> buildEmbeddedRuntimeLauncher(Ref &ref)
{
    const EmbeddedRuntimeHost host = ref.watch(embeddedRuntimeHostProvider);
    const EmbeddedRuntimeLauncherOptions options =
        ref.watch(embeddedRuntimeLauncherOptionsProvider);
    Container *container = &ref.container();
    const std::shared_ptr<bool> alive = ref.aliveToken();
    // The callback is needed to build the launcher and so exists before it; this shared slot is
    // filled in afterwards. It holds a weak pointer because the launcher owns the callback, and a
    // strong one would keep both alive for good.
    auto weak = std::make_shared<std::weak_ptr<EmbeddedRuntimeLauncher>>();
    auto onExit = [container, alive, weak] {
        // The container pointer is plain, so the token is checked before each use.
        if (!*alive)
            return;
        container->invalidate(embeddedRuntimeStatusProvider);
        // The restart's failure shows through the refreshed status entry.
        if (auto launcher = weak->lock())
            detach(launcher->ensureStarted(), [](std::exception_ptr) {});
    };
    auto launcher =
        std::make_shared<EmbeddedRuntimeLauncher>(createDaemonHttpClient(), onExit, host, options);
    *weak = launcher;
    // The captured pointer keeps the launcher until disposal, and stop() then holds it itself
    // until the child has ended. Disposal does not wait for that.
    ref.onDispose([launcher] { detach(launcher->stop()); });
    return launcher;
}

namespace {

QCoro::Task<ConnectionMode> loadConnectionMode(std::shared_ptr<ConnectionModeStore> store,
                                               std::exception_ptr storeError)
{
    // Raises the stored failure inside the task, so ensureEmbeddedRuntime handles a store that
    // could not be built and a load that failed in the same place.
    if (storeError)
        std::rethrow_exception(storeError);
    co_return co_await store->load();
}

} // namespace

QCoro::Task<EmbeddedRuntimeStatus> buildEmbeddedRuntimeStatus(Ref &ref)
{
    auto launcher = ref.watch(embeddedRuntimeLauncherProvider);
    // Read, not watched: a change of user must not restart the daemon. Without a user the
    // store itself fails with "No active user", which counts as connected.
    std::shared_ptr<ConnectionModeStore> store;
    std::exception_ptr storeError;
    try {
        store = ref.read(connectionModeStoreProvider);
    } catch (...) {
        storeError = std::current_exception();
    }
    ConnectionModeLoader loadMode = [store, storeError] {
        return loadConnectionMode(store, storeError);
    };
    // Not a coroutine itself: `ref` is used only before the task is handed out, never after a
    // suspension.
    return ensureEmbeddedRuntime(std::move(launcher), std::move(loadMode));
}

QCoro::Task<std::optional<QString>> buildEmbeddedRuntimeVersion(Ref &ref)
{
    auto launcher = ref.read(embeddedRuntimeLauncherProvider);
    auto api = ref.read(runtimeApiClientProvider);
    const EmbeddedRuntimeLauncherOptions options = ref.read(embeddedRuntimeLauncherOptionsProvider);
    RuntimeConfig config = RuntimeConfig::builtInDefault();
    // The same host and port as the launcher's health probe, so the version comes from the daemon
    // it looks after.
    config.url = QStringLiteral("http://%1:%2").arg(options.healthHost).arg(options.healthPort);
    return
        [](std::shared_ptr<EmbeddedRuntimeLauncher> launcher, std::shared_ptr<RuntimeApiClient> api,
           RuntimeConfig config) -> QCoro::Task<std::optional<QString>> {
            // Waits for a daemon that answers before asking it; a failed start reaches the caller
            // as an exception, not as a missing version.
            co_await launcher->ensureStarted();
            const Json health = co_await api->getHealth(config);
            const auto version = health.is_object() ? health.find("version") : health.end();
            // A version that is absent, not text or empty gives none.
            if (health.is_object() && version != health.end() && version->is_string() &&
                !version->get<std::string>().empty()) {
                const QString text = QString::fromStdString(version->get<std::string>());
                co_return text;
            }
            co_return std::nullopt;
        }(std::move(launcher), std::move(api), std::move(config));
}

} // namespace kestrune
