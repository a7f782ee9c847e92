#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "core/runtime/runtime_config.h"
#include "core/services/local_network_config_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace kestrune {

enum class LocalNetworkScanMode {
    /// No scan followed.
    idle,
    /// A scan is followed and the setup screen shows it.
    foreground,
    /// A scan is followed while the screen is closed.
    background,
};

/// One announced end of a scan.
struct ScanCompletionNotice
{
    /// 1 for the first announcement of this holder, then 2, ...: screens tell a new notice
    /// from one they have seen by it.
    int sequence = 0;
    bool success = false;
    std::optional<QString> error;

    bool operator==(const ScanCompletionNotice &) const = default;
};

struct LocalNetworkScanState
{
    LocalNetworkScanMode mode = LocalNetworkScanMode::idle;
    LocalNetworkScanProgress progress;
    /// A cancel asked from this console is under way.
    bool cancelling = false;
    std::optional<ScanCompletionNotice> completionNotice;

    bool operator==(const LocalNetworkScanState &) const = default;
};

/// Follows one scan of the daemon's local-network provider by polling its progress, also
/// while the setup screen is closed; synchronises when it completes and announces the end
/// in its state and on the event bus. Create it with std::make_shared.
class LocalNetworkScanNotifier : public StateNotifier<LocalNetworkScanState>,
                                 public std::enable_shared_from_this<LocalNetworkScanNotifier>
{
public:
    static constexpr std::chrono::milliseconds pollInterval{400};

    explicit LocalNetworkScanNotifier(Container &container);
    ~LocalNetworkScanNotifier() override;

    /// Connects the provider (which starts a scan) and follows it; does nothing unless idle.
    QCoro::Task<> startScan(RuntimeConfig config, LocalNetworkScanOptions options);
    /// Follows a scan the daemon already runs; does nothing unless idle.
    void adoptRuntimeScan(RuntimeConfig config, LocalNetworkScanProgress progress);
    /// Cancels the followed scan; always ends in the initial state, without a notice.
    QCoro::Task<> cancelScan();
    void continueInBackground();
    void resumeForegroundUi();
    /// Whether it asks the daemon for the scan's progress (until the scan ends or is cancelled).
    bool isPolling() const;

    void dispose() override;

private:
    void follow(RuntimeConfig config, LocalNetworkScanProgress progress);
    void startPolling();
    void stopPolling();
    QCoro::Task<> poll();
    QCoro::Task<> syncQuietly(RuntimeConfig config);
    void finish(quint64 scan, bool success, qint64 devices = 0, qint64 applications = 0,
                qint64 others = 0, std::optional<QString> error = std::nullopt);
    void setMode(LocalNetworkScanMode mode);

    Container &m_container;
    std::shared_ptr<LocalNetworkConfigService> m_service;
    std::unique_ptr<QTimer> m_timer;
    std::optional<RuntimeConfig> m_config;
    int m_completions = 0;
    /// Which scan is followed: bumped each time one starts, so late work of an earlier scan
    /// can tell it is stale.
    quint64 m_scan = 0;
    /// Polls overlap: only the first that sees the scan end acts on it.
    bool m_endHandled = false;
    /// Until the daemon has accepted the new scan, an ending phase is the previous scan's.
    bool m_connectPending = false;
};

/// Created once and kept: a scan goes on being followed after its screen closes.
inline const NotifierProvider<LocalNetworkScanNotifier> localNetworkScanProvider{
    "localNetworkScanProvider",
    [](Ref &ref) { return std::make_shared<LocalNetworkScanNotifier>(ref.container()); }};

} // namespace kestrune
