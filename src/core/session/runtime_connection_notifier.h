#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class RuntimeConnector;

namespace detail {
class SharedCompletion;
}

/// Screens compare these by position.
enum class RuntimeConnectionStatus {
    disconnected,
    connecting,
    connected,
    error,
};

/// What the pages show about the connection. Every change replaces the whole value.
struct RuntimeConnectionState
{
    RuntimeConnectionStatus status = RuntimeConnectionStatus::disconnected;
    std::optional<QString> message;
    /// When the last synchronisation ended well (UTC); only set together with connected.
    std::optional<DateTime> lastSync;
    /// The daemon's version, or "standalone" after a standalone refresh.
    std::optional<QString> version;

    bool operator==(const RuntimeConnectionState &) const = default;
};

/// What the connection state needs from the hosted daemon, the kiosk service and the
/// connectors. The defaults read the container; tests give their own.
struct RuntimeConnectionHooks
{
    /// A connector for the mode, built from the container's current entries.
    std::function<std::shared_ptr<RuntimeConnector>(ConnectionMode)> connectorFor;
    /// Starts the hosted daemon unless the connection mode is standalone.
    std::function<QCoro::Task<>()> ensureEmbeddedRuntime;
    /// Stops a hosted daemon this program started.
    std::function<QCoro::Task<>()> stopEmbeddedRuntime;
    /// The kiosk configuration the daemon accepts (re-linked when it no longer does).
    std::function<QCoro::Task<KioskConfig>(KioskConfig)> ensureKioskSynced;

    static RuntimeConnectionHooks fromContainer(Container &container);
};

/// The one place that synchronises, runs actions, saves the configuration, switches the mode
/// and tests a connection. Synchronisations run one at a time: a caller that asks while one
/// runs waits for it and then runs its own. Create it with std::make_shared.
class RuntimeConnectionNotifier : public StateNotifier<RuntimeConnectionState>,
                                  public std::enable_shared_from_this<RuntimeConnectionNotifier>
{
public:
    static const QString standaloneRefreshMessage;

    RuntimeConnectionNotifier(Container &container, RuntimeConnectionHooks hooks);
    ~RuntimeConnectionNotifier() override;

    /// The connected synchronisation; failures end in the error state, never in the caller.
    QCoro::Task<> sync(RuntimeConfig config);
    /// The synchronisation of the current mode for the kiosk tenant, else the given or the
    /// current user. Failures before the synchronisation reach the caller.
    QCoro::Task<> syncIfConfigured(std::optional<QString> userId = std::nullopt);
    /// Runs an action on a resource in the current mode; the state is not changed.
    QCoro::Task<Json> executeAction(QString action, QString resourceId,
                                    Json params = Json::object());
    QCoro::Task<> saveConfig(RuntimeConfig config);
    QCoro::Task<> setConnectionMode(ConnectionMode mode);
    /// Asks the daemon's health; true and connected when it answers.
    QCoro::Task<bool> testConnection(RuntimeConfig config);
    void markBootstrapError(const QString &errorText);
    /// The daemon answered (a request succeeded, the event socket opened): an error that said
    /// it could not be reached or started is stale and gives way to connected. Errors of
    /// another kind, and a synchronisation under way, decide for themselves.
    void daemonAnswered();
    /// The event socket dropped messages the console could not keep up with: one catch-up
    /// pull, after the synchronisation under way, fetches what they reported, however many
    /// reports come before it starts.
    void fetchDroppedEvents();

private:
    QCoro::Task<> exclusively(std::function<QCoro::Task<>()> body);
    QCoro::Task<> syncBody(RuntimeConfig config);
    /// Synchronisations one after another, without a change of state, while events wait.
    QCoro::Task<> catchUpEvents();
    QCoro::Task<> catchUpBody();
    QCoro::Task<> syncStandalone();
    QCoro::Task<> standaloneBody();
    QCoro::Task<ConnectionMode> loadMode();
    /// The container, while this holder is part of it (work that outlived it stops here).
    Container &container() const;
    void set(RuntimeConnectionStatus status, std::optional<QString> message = std::nullopt,
             std::optional<DateTime> lastSync = std::nullopt,
             std::optional<QString> version = std::nullopt);

    Container &m_container;
    RuntimeConnectionHooks m_hooks;
    /// Completes when the synchronisation in progress ends; empty when none runs.
    std::shared_ptr<detail::SharedCompletion> m_slot;
    /// The error shown says the daemon could not be reached or started.
    bool m_unreachable = false;
    /// A catch-up pull for dropped events is asked for and has not started yet.
    bool m_droppedFetchQueued = false;
    /// Receives the daemon's answers while this lives.
    std::unique_ptr<QObject> m_answers;
};

/// The text of a failure as the connection state shows it: the message of the console's own
/// failures (without a kind prefix), else the failure's text.
QString connectionFailureText(std::exception_ptr error);

/// Watches nothing: a change of user keeps the last state visible until the next operation.
inline const NotifierProvider<RuntimeConnectionNotifier> runtimeConnectionProvider{
    "runtimeConnectionProvider", [](Ref &ref) {
        return std::make_shared<RuntimeConnectionNotifier>(
            ref.container(), RuntimeConnectionHooks::fromContainer(ref.container()));
    }};

} // namespace kestrune
