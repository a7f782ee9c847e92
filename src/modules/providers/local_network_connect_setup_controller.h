#pragma once

#include "core/container/container.h"
#include "core/services/local_network_config_service.h"
#include "core/services/local_network_scan_notifier.h"
#include "modules/providers/provider_setup_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

namespace kestrune {

/// How the scanning view sits in the space it is given.
struct LocalNetworkScanLayout
{
    bool compact = false;
    int sideMargin = 12;
    int radarSide = 140;
    int gap = 20;
    int buttonGap = 24;
    int statWidth = 120;
    int statSpacing = 40;

    bool operator==(const LocalNetworkScanLayout &) const = default;
};

/// Unbounded (or non-positive) sides count as 400; only a bounded height below 480 is compact.
LocalNetworkScanLayout localNetworkScanLayout(double width, double height);

/// "1 resource found", "0 resources found"...: the singular exactly for 1.
QString scanStatLabel(qint64 count, const QString &singular, const QString &plural);

/// The local network provider's setup view: what a scan does, starting it, following it in
/// the foreground, sending it to the background, cancelling it, and stopping the provider.
/// The scan itself is followed by the scan state holder, so it outlives the view.
class LocalNetworkConnectSetupController : public ProviderSetupController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subnets READ subnets WRITE setSubnets NOTIFY optionsChanged)
    Q_PROPERTY(bool pingSweep READ pingSweep WRITE setPingSweep NOTIFY optionsChanged)
    Q_PROPERTY(bool mdnsDiscovery READ mdnsDiscovery WRITE setMdnsDiscovery NOTIFY optionsChanged)
    Q_PROPERTY(bool portScan READ portScan WRITE setPortScan NOTIFY optionsChanged)
    Q_PROPERTY(bool applicationDiscovery READ applicationDiscovery WRITE setApplicationDiscovery
                   NOTIFY optionsChanged)
    Q_PROPERTY(bool continuousScanning READ continuousScanning WRITE setContinuousScanning NOTIFY
                   optionsChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    Q_PROPERTY(bool statusLoaded READ statusLoaded NOTIFY statusChanged)
    Q_PROPERTY(QString monitoringText READ monitoringText NOTIFY statusChanged)
    /// "idle", "foreground" or "background".
    Q_PROPERTY(QString scanMode READ scanMode NOTIFY scanChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY scanChanged)
    Q_PROPERTY(bool showScanning READ showScanning NOTIFY scanChanged)
    Q_PROPERTY(int devicesFound READ devicesFound NOTIFY scanChanged)
    Q_PROPERTY(int otherFindings READ otherFindings NOTIFY scanChanged)
    Q_PROPERTY(int applicationsFound READ applicationsFound NOTIFY scanChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY scanChanged)
    Q_PROPERTY(bool inputsEnabled READ inputsEnabled NOTIFY scanChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY scanChanged)

public:
    explicit LocalNetworkConnectSetupController(QObject *parent = nullptr);
    /// `start` false leaves loading to the caller (tests).
    LocalNetworkConnectSetupController(Container &container, bool start, QObject *parent = nullptr);
    ~LocalNetworkConnectSetupController() override;

    QString subnets() const { return m_subnets; }
    void setSubnets(const QString &text);
    bool pingSweep() const { return m_options.ping; }
    void setPingSweep(bool on);
    bool mdnsDiscovery() const { return m_options.mdns; }
    void setMdnsDiscovery(bool on);
    bool portScan() const { return m_options.portScan; }
    void setPortScan(bool on);
    bool applicationDiscovery() const { return m_options.applicationDiscovery; }
    void setApplicationDiscovery(bool on);
    bool continuousScanning() const { return m_options.continuousScan; }
    void setContinuousScanning(bool on);
    bool connected() const { return m_status && m_status->connected; }
    bool statusLoaded() const { return m_status.has_value(); }
    QString monitoringText() const;
    const LocalNetworkScanState &scanState() const { return m_scan; }
    QString scanMode() const;
    bool cancelling() const { return m_scan.cancelling; }
    bool showScanning() const;
    /// What the scanning view draws: the holder's progress, or the view's own polled one.
    LocalNetworkScanProgress shownProgress() const;
    int devicesFound() const { return int(shownProgress().devicesFound); }
    int otherFindings() const { return int(shownProgress().otherFindings); }
    int applicationsFound() const { return int(shownProgress().applicationsFound); }
    QString progressMessage() const;
    bool inputsEnabled() const;
    bool startEnabled() const;
    bool observedScan() const { return m_observed; }
    bool pollingOwnProgress() const { return bool(m_timer); }

    /// Splits on commas and blanks in any mix, dropping empty pieces.
    static QStringList parseSubnets(const QString &text);

    QCoro::Task<> loadRuntimeConfig();
    QCoro::Task<> refreshStatus() override;
    QCoro::Task<> connectScan();
    QCoro::Task<> disconnectScan();
    QCoro::Task<> cancelScanFlow();

    Q_INVOKABLE void startClicked();
    Q_INVOKABLE void stopClicked();
    Q_INVOKABLE void cancelClicked();
    /// Moves the scan to the background; the host then gets `continuedInBackground`.
    Q_INVOKABLE void continueInBackground();
    /// After the first frame: a scan sent to the background shows again.
    Q_INVOKABLE void resumeIfInBackground();
    Q_INVOKABLE QVariantMap scanLayout(double width, double height) const;
    Q_INVOKABLE QString statLabel(int count, const QString &singular, const QString &plural) const
    {
        return scanStatLabel(count, singular, plural);
    }

Q_SIGNALS:
    void optionsChanged();
    void statusChanged();
    void scanChanged();
    void continuedInBackground();

private:
    static QCoro::Task<> refreshFlow(QPointer<LocalNetworkConnectSetupController> self);
    static QCoro::Task<> pollOwnProgress(QPointer<LocalNetworkConnectSetupController> self);
    void onScanState(const LocalNetworkScanState &next);
    void syncRuntimeScanPolling(bool connected);
    void startRuntimeScanPolling();
    void stopRuntimeScanPolling();
    /// Sets the error a missing or incomplete configuration gives; true when it did.
    bool refuseWithoutConfig();
    std::shared_ptr<LocalNetworkScanNotifier> holder() const;

    std::shared_ptr<LocalNetworkConfigService> m_service;
    QString m_subnets;
    LocalNetworkScanOptions m_options;
    std::optional<LocalNetworkConfigStatus> m_status;
    std::optional<RuntimeConfig> m_userConfig;
    LocalNetworkScanState m_scan;
    std::unique_ptr<QTimer> m_timer;
    bool m_observed = false;
    LocalNetworkScanProgress m_polled;
    Subscription m_subscription;
};

} // namespace kestrune
