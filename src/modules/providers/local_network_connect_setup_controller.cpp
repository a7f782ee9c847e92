#include "modules/providers/local_network_connect_setup_controller.h"

#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/app_database_provider.h"
#include "modules/providers/provider_service.h"
#include "modules/providers/providers_backend.h"

#include <QRegularExpression>
#include <QTimer>
#include <QVariantMap>

#include <cmath>

namespace kestrune {

namespace {

const QString localNetworkType = QStringLiteral("local.network");

} // namespace

LocalNetworkScanLayout localNetworkScanLayout(double width, double height)
{
    auto bounded = [](double v) { return std::isfinite(v) && v > 0; };
    const double w = bounded(width) ? width : 400.0;
    LocalNetworkScanLayout layout;
    // Only a bounded height below 480 is compact: unbounded, the view takes 400 by 400 at
    // full size.
    layout.compact = bounded(height) && height < 480;
    layout.sideMargin = w > 520 ? 32 : 12;
    layout.radarSide = layout.compact ? 112 : 140;
    layout.gap = layout.compact ? 14 : 20;
    layout.buttonGap = layout.compact ? 16 : 24;
    layout.statWidth = layout.compact ? 100 : 120;
    layout.statSpacing = layout.compact ? 24 : 40;
    return layout;
}

QString scanStatLabel(qint64 count, const QString &singular, const QString &plural)
{
    return count == 1 ? singular : plural;
}

LocalNetworkConnectSetupController::LocalNetworkConnectSetupController(QObject *parent)
    : LocalNetworkConnectSetupController(providersContainer(), true, parent)
{}

LocalNetworkConnectSetupController::LocalNetworkConnectSetupController(Container &container,
                                                                       bool start, QObject *parent)
    : ProviderSetupController(container, parent)
    , m_service(std::make_shared<LocalNetworkConfigService>())
{
    m_scan = m_container.read(localNetworkScanProvider);
    QPointer<LocalNetworkConnectSetupController> self(this);
    m_subscription =
        m_container.listen(localNetworkScanProvider, [self](const LocalNetworkScanState &next) {
            if (self)
                self->onScanState(next);
        });
    connect(this, &ProviderSetupController::busyChanged, this,
            &LocalNetworkConnectSetupController::scanChanged);
    if (start)
        detach(loadRuntimeConfig());
}

LocalNetworkConnectSetupController::~LocalNetworkConnectSetupController() = default;

std::shared_ptr<LocalNetworkScanNotifier> LocalNetworkConnectSetupController::holder() const
{
    return m_container.notifier(localNetworkScanProvider);
}

#define KESTRUNE_OPTION_SETTER(setter, member)                                                     \
    void LocalNetworkConnectSetupController::setter(bool on)                                       \
    {                                                                                              \
        if (on == member)                                                                          \
            return;                                                                                \
        markEdited();                                                                              \
        member = on;                                                                               \
        Q_EMIT optionsChanged();                                                                   \
    }
KESTRUNE_OPTION_SETTER(setPingSweep, m_options.ping)
KESTRUNE_OPTION_SETTER(setMdnsDiscovery, m_options.mdns)
KESTRUNE_OPTION_SETTER(setPortScan, m_options.portScan)
KESTRUNE_OPTION_SETTER(setApplicationDiscovery, m_options.applicationDiscovery)
KESTRUNE_OPTION_SETTER(setContinuousScanning, m_options.continuousScan)
#undef KESTRUNE_OPTION_SETTER

void LocalNetworkConnectSetupController::setSubnets(const QString &text)
{
    if (text == m_subnets)
        return;
    markEdited();
    m_subnets = text;
    Q_EMIT optionsChanged();
}

QString LocalNetworkConnectSetupController::monitoringText() const
{
    if (!m_options.continuousScan)
        return QStringLiteral("Single scan complete");
    if (!m_status || m_status->subnets.isEmpty())
        return QStringLiteral("Monitoring auto-detected subnets");
    return QStringLiteral("Monitoring ") + m_status->subnets.join(QStringLiteral(", "));
}

QString LocalNetworkConnectSetupController::scanMode() const
{
    switch (m_scan.mode) {
    case LocalNetworkScanMode::foreground:
        return QStringLiteral("foreground");
    case LocalNetworkScanMode::background:
        return QStringLiteral("background");
    case LocalNetworkScanMode::idle:
        break;
    }
    return QStringLiteral("idle");
}

bool LocalNetworkConnectSetupController::showScanning() const
{
    return m_scan.mode == LocalNetworkScanMode::foreground || m_observed;
}

LocalNetworkScanProgress LocalNetworkConnectSetupController::shownProgress() const
{
    return m_scan.mode == LocalNetworkScanMode::idle ? m_polled : m_scan.progress;
}

QString LocalNetworkConnectSetupController::progressMessage() const
{
    const QString message = shownProgress().message;
    return message.isEmpty() ? QStringLiteral("Discovering hosts on your network\u2026") : message;
}

bool LocalNetworkConnectSetupController::inputsEnabled() const
{
    return !connected() && !busy() && m_scan.mode == LocalNetworkScanMode::idle;
}

bool LocalNetworkConnectSetupController::startEnabled() const
{
    return !busy() && m_scan.mode == LocalNetworkScanMode::idle;
}

QStringList LocalNetworkConnectSetupController::parseSubnets(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList subnets;
    for (const QString &piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            subnets.append(trimmed);
    }
    return subnets;
}

QVariantMap LocalNetworkConnectSetupController::scanLayout(double width, double height) const
{
    const LocalNetworkScanLayout l = localNetworkScanLayout(width, height);
    return {
        {QStringLiteral("compact"), l.compact},        {QStringLiteral("sideMargin"), l.sideMargin},
        {QStringLiteral("radarSide"), l.radarSide},    {QStringLiteral("gap"), l.gap},
        {QStringLiteral("buttonGap"), l.buttonGap},    {QStringLiteral("statWidth"), l.statWidth},
        {QStringLiteral("statSpacing"), l.statSpacing}};
}

void LocalNetworkConnectSetupController::onScanState(const LocalNetworkScanState &next)
{
    const LocalNetworkScanState previous = m_scan;
    m_scan = next;
    Q_EMIT scanChanged();
    if (next.completionNotice &&
        (!previous.completionNotice ||
         previous.completionNotice->sequence != next.completionNotice->sequence) &&
        !next.completionNotice->success)
        setError(next.completionNotice->error.value_or(QStringLiteral("Network scan failed")));
    if (previous.mode != LocalNetworkScanMode::idle && next.mode == LocalNetworkScanMode::idle &&
        next.completionNotice && next.completionNotice->success)
        detach(refreshStatus());
}

bool LocalNetworkConnectSetupController::refuseWithoutConfig()
{
    if (m_userConfig && m_userConfig->isConfigured())
        return false;
    setError(m_userConfig ? m_userConfig->notConfiguredReason()
                          : QStringLiteral("Sign in to configure Local Network."));
    return true;
}

QCoro::Task<> LocalNetworkConnectSetupController::loadRuntimeConfig()
{
    QPointer<LocalNetworkConnectSetupController> self(this);
    const std::optional<QString> userId = m_container.read(activeUserIdProvider);
    if (!userId) {
        m_userConfig.reset();
        setError(QStringLiteral("Sign in to configure Local Network scanning."));
        co_return;
    }
    try {
        auto store = m_container.read(runtimeConfigStoreProvider);
        const QString id = *userId;
        const RuntimeConfig config = co_await store->resolveForUser(id);
        if (!self)
            co_return;
        self->m_userConfig = config;
        if (!config.isConfigured()) {
            self->setError(config.notConfiguredReason());
            co_return;
        }
        self->clearError();
        co_await self->refreshStatus();
    } catch (...) {
        if (self)
            self->setErrorFromCurrentException();
    }
}

QCoro::Task<> LocalNetworkConnectSetupController::refreshStatus()
{
    if (!m_userConfig || !m_userConfig->isConfigured())
        co_return;
    co_await refreshFlow(this);
}

QCoro::Task<>
LocalNetworkConnectSetupController::refreshFlow(QPointer<LocalNetworkConnectSetupController> self)
{
    auto service = self->m_service;
    const RuntimeConfig config = *self->m_userConfig;
    QCoro::Task<LocalNetworkConfigStatus> read = service->getStatus(config);
    const auto apply = [self](const LocalNetworkConfigStatus &status, bool fillForm) {
        self->m_status = status;
        if (fillForm) {
            self->m_options.ping = status.pingEnabled;
            self->m_options.mdns = status.mdnsEnabled;
            self->m_options.portScan = status.portScanEnabled;
            self->m_options.applicationDiscovery = status.applicationDiscoveryEnabled;
            self->m_options.continuousScan = status.continuousScan;
            if (!status.subnets.isEmpty())
                self->m_subnets = status.subnets.join(QStringLiteral(", "));
        }
        Q_EMIT self->optionsChanged();
        Q_EMIT self->statusChanged();
    };
    const bool applied = co_await self->readStatus(std::move(read), apply);
    if (!applied || !self)
        co_return;
    self->clearError();
    const bool connected = self->m_status->connected;
    self->syncRuntimeScanPolling(connected);
    if (!connected)
        co_return;
    try {
        const LocalNetworkScanProgress progress = co_await service->getScanProgress(config);
        if (!self)
            co_return;
        if (progress.scanning && self->m_scan.mode == LocalNetworkScanMode::idle)
            self->holder()->adoptRuntimeScan(config, progress);
    } catch (...) {
        if (!self)
            co_return;
        self->setBusy(false);
        self->setErrorFromCurrentException();
    }
}

void LocalNetworkConnectSetupController::syncRuntimeScanPolling(bool connected)
{
    if (connected) {
        startRuntimeScanPolling();
        return;
    }
    stopRuntimeScanPolling();
}

void LocalNetworkConnectSetupController::startRuntimeScanPolling()
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(LocalNetworkScanNotifier::pollInterval);
    QPointer<LocalNetworkConnectSetupController> self(this);
    QObject::connect(m_timer.get(), &QTimer::timeout, this,
                     [self] { detach(pollOwnProgress(self)); });
    m_timer->start();
    detach(pollOwnProgress(self));
}

void LocalNetworkConnectSetupController::stopRuntimeScanPolling()
{
    m_timer.reset();
    if (m_observed) {
        m_observed = false;
        m_polled = LocalNetworkScanProgress::empty();
        Q_EMIT scanChanged();
    }
}

QCoro::Task<> LocalNetworkConnectSetupController::pollOwnProgress(
    QPointer<LocalNetworkConnectSetupController> self)
{
    if (!self || !self->m_userConfig || !self->m_userConfig->isConfigured() ||
        self->m_scan.mode != LocalNetworkScanMode::idle)
        co_return;
    auto service = self->m_service;
    const RuntimeConfig config = *self->m_userConfig;
    try {
        const LocalNetworkScanProgress progress = co_await service->getScanProgress(config);
        if (!self)
            co_return;
        const bool before = self->m_observed;
        self->m_observed = progress.scanning;
        self->m_polled = progress;
        Q_EMIT self->scanChanged();
        if (progress.scanning && !before)
            self->holder()->adoptRuntimeScan(config, progress);
    } catch (...) {
        // The next tick asks again.
    }
}

QCoro::Task<> LocalNetworkConnectSetupController::connectScan()
{
    if (refuseWithoutConfig())
        co_return;
    QPointer<LocalNetworkConnectSetupController> self(this);
    Container *container = &m_container;
    const RuntimeConfig config = *m_userConfig;
    LocalNetworkScanOptions options = m_options;
    options.subnets = parseSubnets(m_subnets);
    auto scanHolder = holder();
    setBusy(true);
    clearError();
    std::exception_ptr enableFailure;
    try {
        co_await ProviderService::ensureBundledPluginEnabled(*container, localNetworkType);
    } catch (...) {
        enableFailure = std::current_exception();
    }
    if (!enableFailure)
        co_await scanHolder->startScan(config, options);
    if (!self)
        co_return;
    self->setBusy(false);
    if (enableFailure) {
        // No scan started; the reason belongs in the error box rather than nowhere.
        self->setError(errorText(enableFailure));
        co_return;
    }
    const std::optional<ScanCompletionNotice> notice = scanHolder->state().completionNotice;
    if (!notice)
        co_return;
    if (notice->success)
        co_await self->refreshStatus();
    else
        self->setError(notice->error.value_or(QStringLiteral("Network scan failed")));
}

QCoro::Task<> LocalNetworkConnectSetupController::disconnectScan()
{
    if (refuseWithoutConfig())
        co_return;
    Container *container = &m_container;
    auto service = m_service;
    const RuntimeConfig config = *m_userConfig;
    const std::function<QCoro::Task<>()> change = [=]() -> QCoro::Task<> {
        co_await service->disconnect(config);
        co_await ProviderService::unloadBundledPlugin(*container, localNetworkType);
    };
    co_await changeConnection(config, change);
}

QCoro::Task<> LocalNetworkConnectSetupController::cancelScanFlow()
{
    QPointer<LocalNetworkConnectSetupController> self(this);
    auto scanHolder = holder();
    co_await scanHolder->cancelScan();
    if (!self)
        co_return;
    self->setBusy(false);
    co_await self->refreshStatus();
}

void LocalNetworkConnectSetupController::startClicked()
{
    if (busy())
        return;
    detach(connectScan());
}

void LocalNetworkConnectSetupController::stopClicked()
{
    detach(disconnectScan());
}

void LocalNetworkConnectSetupController::cancelClicked()
{
    detach(cancelScanFlow());
}

void LocalNetworkConnectSetupController::continueInBackground()
{
    holder()->continueInBackground();
    Q_EMIT continuedInBackground();
}

void LocalNetworkConnectSetupController::resumeIfInBackground()
{
    if (m_scan.mode == LocalNetworkScanMode::background)
        holder()->resumeForegroundUi();
}

} // namespace kestrune
