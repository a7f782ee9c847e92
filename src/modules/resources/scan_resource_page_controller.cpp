/*
 * Drives a two-step page: pick a resource, then tick metrics and set thresholds for it. start
 * either loads the list or, for a preselected id, looks that resource up and goes straight on to
 * scanFlow, which continueToScan also reaches. Loads and scans run through runStep, whose ticket
 * makes a superseded result drop out without touching the page. Saving stands apart from the
 * tickets and is guarded by m_saving, which also blocks choosing, ticking, going back and
 * cancelling. Views learn of new state through changed, except for the threshold texts, which are
 * announced by thresholdsReset.
 */
#include "modules/resources/scan_resource_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/active_context.h"
#include "modules/resources/monitors_panel_controller.h"
#include "modules/resources/resource_helpers.h"

#include <algorithm>

namespace kestrune {

ScanResourcePageController::ScanResourcePageController(QObject *parent)
    : ScanResourcePageController(resourcesBackend(), parent)
{}

ScanResourcePageController::ScanResourcePageController(ResourcesBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

// This only records the id and loads nothing. start reads it once to choose its path, so the id
// has to be set before start is called.
void ScanResourcePageController::setResourceId(const QString &id)
{
    if (id == m_resourceId)
        return;
    m_resourceId = id;
    Q_EMIT changed();
}

QString ScanResourcePageController::stepName() const
{
    return m_step == Step::configureMetrics ? QStringLiteral("configureMetrics")
                                            : QStringLiteral("selectResource");
}

// The route's id wins over a choice from the list, and it is usable before the resource itself has
// been loaded.
std::optional<QString> ScanResourcePageController::activeResourceId() const
{
    if (!m_resourceId.isEmpty())
        return m_resourceId;
    if (m_chosen)
        return m_chosen->id;
    return std::nullopt;
}

void ScanResourcePageController::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    Q_EMIT changed();
}

QVariantList ScanResourcePageController::resourceRows() const
{
    QVariantList rows;
    for (const ResourceModel &resource : m_resources) {
        const KestruneIconRef icon = iconForResourceType(resource.type);
        rows << QVariantMap{{QStringLiteral("id"), resource.id},
                            {QStringLiteral("name"), resource.name},
                            {QStringLiteral("subtitle"),
                             resource.type + QStringLiteral(" \u00b7 ") + stateSummary(resource)},
                            {QStringLiteral("icon"), icon.name},
                            {QStringLiteral("iconOutlined"), icon.outlined},
                            {QStringLiteral("selected"), m_chosen && m_chosen->id == resource.id}};
    }
    return rows;
}

QString ScanResourcePageController::chosenIcon() const
{
    return m_chosen ? iconForResourceType(m_chosen->type).name : QString();
}

bool ScanResourcePageController::chosenIconOutlined() const
{
    return m_chosen && iconForResourceType(m_chosen->type).outlined;
}

QVariantList ScanResourcePageController::metricRows() const
{
    QVariantList rows;
    for (const ResourceMetricModel &metric : m_metrics) {
        rows << QVariantMap{{QStringLiteral("key"), metric.key},
                            {QStringLiteral("label"), metric.label},
                            {QStringLiteral("unit"), metric.unit.value_or(QString())},
                            {QStringLiteral("current"), metric.displayValue()},
                            {QStringLiteral("ticked"), m_selected.contains(metric.key)}};
    }
    return rows;
}

QVariantMap ScanResourcePageController::warningTexts() const
{
    QVariantMap map;
    for (auto it = m_warning.begin(); it != m_warning.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap ScanResourcePageController::criticalTexts() const
{
    QVariantMap map;
    for (auto it = m_critical.begin(); it != m_critical.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void ScanResourcePageController::start()
{
    // A repeated call does nothing, so the first load is not restarted and the operator's progress
    // is kept.
    if (m_started)
        return;
    m_started = true;
    if (preselected())
        detach(loadResourceAndScan());
    else
        detach(loadResources());
}

QCoro::Task<> ScanResourcePageController::loadResources()
{
    QPointer<ScanResourcePageController> self(this);
    m_loading = true;
    m_error.reset();
    m_step = Step::selectResource;
    Q_EMIT changed();
    const PageLoad::Ticket ticket = m_load.beginQuietly();
    const ResourcesBackend backend = m_backend;
    // A backend without an activeContext callback is treated as being in the "all" scope.
    const std::optional<QString> filter =
        filterContextId(backend.activeContext ? backend.activeContext() : QStringLiteral("all"));
    QList<ResourceModel> resources;
    // A coroutine lambda reads its captures from the closure object, which must therefore outlive
    // the wait. runStep takes the function by value and so keeps a copy in its own frame, while
    // `resources`, captured by reference, lives in this suspended frame.
    const std::function<QCoro::Task<>()> load = [&resources, backend, filter]() -> QCoro::Task<> {
        resources = co_await backend.loadResources(filter);
    };
    const bool loaded = co_await runStep(ticket, self, m_loading, load);
    if (!loaded)
        co_return;
    QList<ResourceModel> monitorable;
    for (const ResourceModel &resource : resources) {
        if (hasMonitoringCapability(resource))
            monitorable << resource;
    }
    // Resources with equal names keep the order the backend gave them. The comparison is
    // case-sensitive, so "Zeta" comes before "alpha".
    std::stable_sort(
        monitorable.begin(), monitorable.end(),
        [](const ResourceModel &a, const ResourceModel &b) { return a.name < b.name; });
    self->m_resources = monitorable;
    Q_EMIT self->changed();
}

QCoro::Task<> ScanResourcePageController::loadResourceAndScan()
{
    QPointer<ScanResourcePageController> self(this);
    const std::optional<QString> id = activeResourceId();
    if (!id)
        co_return;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    const PageLoad::Ticket ticket = m_load.beginQuietly();
    const auto lookup = m_backend.resourceById;
    const QString resourceId = *id;
    std::optional<ResourceModel> resource;
    const std::function<QCoro::Task<>()> load = [&resource, lookup, resourceId]() -> QCoro::Task<> {
        resource = co_await lookup(resourceId);
    };
    const bool loaded = co_await runStep(ticket, self, m_loading, load);
    if (!loaded)
        co_return;
    // The lookup worked but found nothing. Loading is already down and m_chosen is empty, so
    // notFound now reads true; the signal is needed because runStep emits none on success.
    if (!resource) {
        Q_EMIT self->changed();
        co_return;
    }
    self->m_chosen = resource;
    self->m_step = Step::configureMetrics;
    Q_EMIT self->changed();
    co_await scanFlow(self);
}

void ScanResourcePageController::selectResource(const QString &id)
{
    if (m_saving)
        return;
    for (const ResourceModel &resource : std::as_const(m_resources)) {
        if (resource.id == id) {
            m_chosen = resource;
            // Clearing the error also emits changed, which is what announces the new choice. An id
            // that is not in the list never gets here and leaves the earlier choice in place.
            setError(std::nullopt);
            return;
        }
    }
}

void ScanResourcePageController::continueToScan()
{
    if (m_chosen)
        detach(scanAndLoadMetrics());
}

QCoro::Task<> ScanResourcePageController::scanAndLoadMetrics()
{
    QPointer self(this);
    co_await scanFlow(self);
}

// The page must be alive on entry, since `self` is used before the first wait. Being static, the
// coroutine reaches the page only through the guarded pointer, which turns null if the page is
// destroyed meanwhile.
QCoro::Task<> ScanResourcePageController::scanFlow(QPointer<ScanResourcePageController> self)
{
    const std::optional<QString> id = self->activeResourceId();
    if (!id)
        co_return;
    const PageLoad::Ticket ticket = self->m_load.beginQuietly();
    self->m_scanning = true;
    self->m_error.reset();
    // Old metrics and ticks go before the scan starts, so a failed scan leaves none behind. The
    // threshold texts stay until a scan succeeds.
    self->m_metrics.clear();
    self->m_selected.clear();
    Q_EMIT self->changed();
    const ResourcesBackend backend = self->m_backend;
    const QString resourceId = *id;
    QList<ResourceMetricModel> metrics;
    const std::function<QCoro::Task<>()> scan = [&metrics, backend, resourceId]() -> QCoro::Task<> {
        const RuntimeConfig config = co_await backend.loadConfig();
        // The exception is caught in runStep and its text becomes the page's error.
        if (!config.isConfigured())
            throw StateError(QStringLiteral("Connect to the runtime to scan this resource."));
        const auto api = backend.apiClient();
        metrics = co_await api->rescanResource(config, resourceId);
    };
    const bool scanned = co_await runStep(ticket, self, self->m_scanning, scan);
    if (!scanned)
        co_return;
    initializeThresholdControllers(self->m_critical, metrics, self->m_warning);
    applyAutomaticConnectivityMonitoring(self->m_critical, metrics, self->m_selected);
    self->m_metrics = metrics;
    self->m_step = Step::configureMetrics;
    // The thresholds are announced before the metric rows, so that cards made in response to
    // changed find the new texts.
    Q_EMIT self->thresholdsReset();
    Q_EMIT self->changed();
}

// Gives false both for a failure and for a result that no longer counts, so callers simply stop.
// If a second scan starts while the first is running, the first ends here without lowering
// m_scanning, which by then stands for the second, and its error is discarded too.
QCoro::Task<bool> ScanResourcePageController::runStep(PageLoad::Ticket ticket,
                                                      QPointer<ScanResourcePageController> self,
                                                      bool &busy,
                                                      std::function<QCoro::Task<>()> work)
{
    std::optional<QString> failure;
    try {
        co_await work();
    } catch (...) {
        failure = kestrune::errorText(std::current_exception());
    }
    // `busy` lives in the page: touched only while the page does. A newer load or scan owns
    // the page's state now.
    if (!self || !ticket.current())
        co_return false;
    // Nothing is emitted on success: the caller stores its results first and then signals once, so
    // views see the flag and the data change together.
    busy = false;
    if (failure) {
        self->setError(failure);
        co_return false;
    }
    co_return true;
}

void ScanResourcePageController::toggleMetric(const QString &key, bool ticked)
{
    if (m_saving)
        return;
    // Unticked and ticked again, a key moves to the end of the order.
    m_selected.removeAll(key);
    if (ticked)
        m_selected << key;
    m_error.reset();
    Q_EMIT changed();
}

void ScanResourcePageController::setWarning(const QString &key, const QString &text)
{
    // No signal is emitted, so typing does not make the views read the texts again. Text typed
    // during a save does not reach it, because saveRules builds its rules before its first wait.
    m_warning.insert(key, text);
}

void ScanResourcePageController::setCritical(const QString &key, const QString &text)
{
    m_critical.insert(key, text);
}

void ScanResourcePageController::save()
{
    detach(saveRules());
}

QCoro::Task<> ScanResourcePageController::saveRules()
{
    QPointer<ScanResourcePageController> self(this);
    const std::optional<QString> id = activeResourceId();
    if (!id || m_saving)
        co_return;
    if (const std::optional<QString> message =
            validateMonitoringSelection(m_critical, m_selected, m_warning)) {
        setError(message);
        co_return;
    }
    const QList<Json> rules = buildMonitoringRules(m_critical, m_selected, m_warning);
    // Raised before the first wait, so a second save call stops at the check above instead of
    // creating the rules twice.
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();
    const ResourcesBackend backend = m_backend;
    const QString resourceId = *id;
    const QString contextId =
        createContextId(backend.activeContext ? backend.activeContext() : QStringLiteral("all"));
    std::optional<QString> failure;
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        if (!config.isConfigured())
            throw StateError(QStringLiteral("Connect to the runtime to save monitoring rules."));
        const auto api = backend.apiClient();
        co_await api->createResourceMonitoringRules(config, contextId, resourceId, rules);
        // Its own failures reach only the connection state.
        if (backend.syncWith)
            co_await backend.syncWith(config);
    } catch (...) {
        failure = kestrune::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // The page becomes usable again with its ticks and thresholds untouched, so the operator can
    // correct the cause and retry.
    if (failure) {
        self->m_saving = false;
        self->setError(failure);
        co_return;
    }
    // Saving stays set until the page is gone.
    Q_EMIT MonitoringRulesEvents::instance()->saved();
    Q_EMIT self->closeRequested(true);
}

void ScanResourcePageController::back()
{
    if (m_saving)
        return;
    // A page opened for one resource has no list to return to, so Back closes it even from the
    // metrics step.
    if (m_step == Step::configureMetrics && !preselected()) {
        // A scan still running belongs to the step left.
        m_load.drop();
        // Lowered by hand, because runStep leaves the flag alone once its ticket has been dropped.
        // m_chosen is kept, so the list still shows the earlier choice as selected.
        m_scanning = false;
        m_step = Step::selectResource;
        m_metrics.clear();
        m_selected.clear();
        m_error.reset();
        Q_EMIT changed();
        return;
    }
    Q_EMIT closeRequested(false);
}

void ScanResourcePageController::cancel()
{
    // Ignored during a save, which ends by itself in closeRequested(true) or in an error that
    // unlocks the page.
    if (!m_saving)
        Q_EMIT closeRequested(false);
}

} // namespace kestrune
