/*
 * Follows one daemon scan at a time and publishes its progress as state. Starting or adopting a
 * scan goes through the same setup, after which a timer polls the daemon until an ending phase
 * arrives, and the end is announced on the event bus and as a notice in the state. Since
 * coroutines suspend while other calls run, each scan has a number, and work resuming after an
 * await compares it with the current one before touching state. Cancelling marks the state first,
 * which keeps an end seen meanwhile from being announced.
 */
#include "core/services/local_network_scan_notifier.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/events/app_event_bus_provider.h"
#include "core/session/runtime_connection_notifier.h"

#include <QTimer>

namespace kestrune {

LocalNetworkScanNotifier::LocalNetworkScanNotifier(Container &container)
    : StateNotifier(LocalNetworkScanState{})
    , m_container(container)
    , m_service(std::make_shared<LocalNetworkConfigService>())
{}

LocalNetworkScanNotifier::~LocalNetworkScanNotifier() = default;

// The timer goes first so no new poll starts on a disposed notifier; polls already waiting for a
// reply find it unmounted and return.
void LocalNetworkScanNotifier::dispose()
{
    stopPolling();
    StateNotifier::dispose();
}

void LocalNetworkScanNotifier::startPolling()
{
    stopPolling();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(pollInterval);
    // The timer belongs to this object, so a strong pointer in its callback would form a cycle and
    // keep the notifier alive for as long as it polls.
    std::weak_ptr<LocalNetworkScanNotifier> weak = weak_from_this();
    QObject::connect(m_timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock())
            detach(self->poll());
    });
    m_timer->start();
    // The timer first fires after a full interval of 400 ms, so the first poll is made by hand.
    detach(poll());
}

bool LocalNetworkScanNotifier::isPolling() const
{
    return m_timer && m_timer->isActive();
}

void LocalNetworkScanNotifier::stopPolling()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

// Bumping the number makes all waiting work of an earlier scan stale. The flags are reset with it,
// and the new state drops the previous completion notice.
void LocalNetworkScanNotifier::follow(RuntimeConfig config, LocalNetworkScanProgress progress)
{
    ++m_scan;
    m_endHandled = false;
    m_connectPending = false;
    m_config = std::move(config);
    setState(LocalNetworkScanState{LocalNetworkScanMode::foreground, std::move(progress), false,
                                   std::nullopt});
}

QCoro::Task<> LocalNetworkScanNotifier::startScan(RuntimeConfig config,
                                                  LocalNetworkScanOptions options)
{
    // Holds the notifier alive across the awaits, even if its last outside owner lets go.
    auto self = shared_from_this();
    if (state().mode != LocalNetworkScanMode::idle)
        co_return;
    follow(config, LocalNetworkScanProgress::empty());
    const quint64 scan = m_scan;
    // Must come after follow, which clears the flag, and before polling starts, or a first poll
    // could take the previous scan's end for this one's.
    m_connectPending = true;
    // Polling starts before the daemon is asked, so the screen shows progress at once.
    startPolling();
    std::exception_ptr failure;
    try {
        co_await m_service->connect(config, std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    // Another scan may have been started during the await; its flags and state must be left alone.
    if (scan != m_scan)
        co_return;
    m_connectPending = false;
    if (!failure || m_endHandled)
        co_return;
    m_endHandled = true;
    // The user has already asked to stop, so a failed connect returns to the initial state without
    // a notice.
    if (state().cancelling) {
        setState(LocalNetworkScanState{});
        co_return;
    }
    finish(scan, false, 0, 0, 0, errorText(failure));
}

void LocalNetworkScanNotifier::adoptRuntimeScan(RuntimeConfig config,
                                                LocalNetworkScanProgress progress)
{
    if (state().mode != LocalNetworkScanMode::idle)
        return;
    // No connect is pending here, so an ending phase in the very first poll already counts.
    follow(std::move(config), std::move(progress));
    startPolling();
}

QCoro::Task<> LocalNetworkScanNotifier::syncQuietly(RuntimeConfig config)
{
    auto self = shared_from_this();
    try {
        if (!mounted())
            co_return;
        auto connection = m_container.notifier(runtimeConnectionProvider);
        co_await connection->sync(std::move(config));
    } catch (...) {
        // The scan's outcome stands whether or not the mirror could be refreshed.
    }
}

QCoro::Task<> LocalNetworkScanNotifier::poll()
{
    auto self = shared_from_this();
    if (!m_config || state().mode == LocalNetworkScanMode::idle)
        co_return;
    // Both are taken before the await: the config may be cleared and the scan replaced by the time
    // the reply arrives.
    const quint64 scan = m_scan;
    const RuntimeConfig config = *m_config;
    std::optional<LocalNetworkScanProgress> fetched;
    try {
        fetched = co_await m_service->getScanProgress(config);
    } catch (...) {
        // Silent: the next tick asks again.
        co_return;
    }
    if (!mounted() || scan != m_scan || state().mode == LocalNetworkScanMode::idle)
        co_return;
    const LocalNetworkScanProgress progress = *fetched;
    // Such a reply is dropped whole, so the old scan's counts are not shown either. If the last
    // scan ended as "complete" with 12 devices, the new one must not open with them.
    if (progress.isEnding() && m_connectPending)
        co_return;
    // Starts from the current state, not one saved before the await, so a mode change or cancel
    // made meanwhile is kept.
    LocalNetworkScanState next = state();
    next.progress = progress;
    setState(next);
    if (!progress.isEnding() || m_endHandled)
        co_return;
    // Set before the next suspension: an overlapping poll that also sees the end then stops at the
    // check above, and the end is announced once.
    m_endHandled = true;
    // The end is known: nothing more to ask while the follow-up sync runs.
    stopPolling();

    if (progress.phase == QLatin1String("complete")) {
        // The connection is refreshed before the end is announced. This suspends, so finish checks
        // the scan number again.
        co_await syncQuietly(config);
        finish(scan, true, progress.devicesFound, progress.applicationsFound,
               progress.otherFindings);
    } else if (progress.phase == QLatin1String("error")) {
        finish(scan, false, 0, 0, 0,
               progress.message.isEmpty() ? QStringLiteral("Network scan failed")
                                          : progress.message);
    } else if (!state().cancelling) {
        finish(scan, false, 0, 0, 0,
               progress.message.isEmpty() ? QStringLiteral("Network scan cancelled")
                                          : progress.message);
    } else {
        stopPolling();
        m_config.reset();
        setState(LocalNetworkScanState{});
    }
}

// Ends the followed scan and announces it, once in the state and once on the bus. The counts go
// only into the success event, the error only into the failure event and the notice.
void LocalNetworkScanNotifier::finish(quint64 scan, bool success, qint64 devices,
                                      qint64 applications, qint64 others,
                                      std::optional<QString> error)
{
    // A later scan owns the state now.
    if (scan != m_scan || !mounted())
        return;
    stopPolling();
    m_config.reset();
    // A cancel under way resets the state itself once its requests are done, so nothing is
    // announced here.
    if (state().cancelling)
        return;

    const ScanCompletionNotice notice{++m_completions, success, error};
    AppEvent event;
    if (success) {
        event.type = AppEventType::localNetworkScanCompleted;
        event.data = Json::object();
        event.data["devices_found"] = devices;
        event.data["applications_found"] = applications;
        event.data["other_findings"] = others;
    } else {
        event.type = AppEventType::localNetworkScanFailed;
        event.data = Json::object();
        event.data["error"] = json::ss(error.value_or(QStringLiteral("Network scan failed")));
    }
    m_container.read(appEventBusProvider)->publish(std::move(event));
    setState(LocalNetworkScanState{LocalNetworkScanMode::idle, LocalNetworkScanProgress::empty(),
                                   false, notice});
}

// Asks the daemon to cancel, then to disconnect, and goes on to the reset even if both requests
// fail. The connection is synchronised only when the disconnect succeeded.
QCoro::Task<> LocalNetworkScanNotifier::cancelScan()
{
    auto self = shared_from_this();
    if (state().mode == LocalNetworkScanMode::idle || state().cancelling || !m_config)
        co_return;
    const quint64 scan = m_scan;
    const RuntimeConfig config = *m_config;
    LocalNetworkScanState next = state();
    // Set before the first request: it turns a second cancel away and silences an end that polling
    // notices meanwhile.
    next.cancelling = true;
    setState(next);

    try {
        co_await m_service->cancelScan(config);
    } catch (...) {
    }
    bool disconnected = true;
    try {
        co_await m_service->disconnect(config);
    } catch (...) {
        disconnected = false;
    }
    if (disconnected && mounted())
        co_await syncQuietly(config);
    // Polling may have reset the state during the requests and a new scan may have begun; that one
    // must not be wiped.
    if (scan != m_scan || !mounted())
        co_return;
    stopPolling();
    m_config.reset();
    setState(LocalNetworkScanState{});
}

// Changes the mode alone, keeping progress, the cancelling mark and the notice. Polling is not
// affected.
void LocalNetworkScanNotifier::setMode(LocalNetworkScanMode mode)
{
    LocalNetworkScanState next = state();
    next.mode = mode;
    setState(next);
}

// The mode check keeps an idle notifier idle; otherwise it would look as if a scan were being
// followed.
void LocalNetworkScanNotifier::continueInBackground()
{
    if (state().mode == LocalNetworkScanMode::foreground)
        setMode(LocalNetworkScanMode::background);
}

void LocalNetworkScanNotifier::resumeForegroundUi()
{
    if (state().mode == LocalNetworkScanMode::background)
        setMode(LocalNetworkScanMode::foreground);
}

} // namespace kestrune
