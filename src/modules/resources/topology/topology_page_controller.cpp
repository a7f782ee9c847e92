#include "modules/resources/topology/topology_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/heap_trim.h"
#include "shared/pages/off_ui_thread.h"

#include <QTimer>

#include <stdexcept>

namespace kestrune {

TopologyPageController::TopologyPageController(QObject *parent)
    : TopologyPageController(topologyPageBackend(), parent)
{}

TopologyPageController::TopologyPageController(TopologyPageBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(load()); })
{
    if (m_backend.listen) {
        QPointer<TopologyPageController> self(this);
        m_subscription = m_backend.listen([self] {
            if (self)
                self->m_load.reload();
        });
    }
    if (m_backend.listenSignOut) {
        QPointer<TopologyPageController> self(this);
        m_signOutSubscription = m_backend.listenSignOut([self] {
            if (self)
                self->releaseView();
        });
    }
    // The first load waits for QML to set the focus resource.
    QTimer::singleShot(0, this, [this] {
        if (!m_load.isComplete())
            m_load.complete();
    });
}

TopologyPageController::~TopologyPageController() = default;

QVariant TopologyPageController::resourceIdValue() const
{
    return m_resourceId ? QVariant(*m_resourceId) : QVariant();
}

void TopologyPageController::setResourceIdValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        setResourceId(std::nullopt);
    else
        setResourceId(value.toString());
}

void TopologyPageController::setResourceId(std::optional<QString> resourceId)
{
    m_load.setKey(m_resourceId, std::move(resourceId), [this] { Q_EMIT resourceIdChanged(); });
}

QCoro::Task<> TopologyPageController::load()
{
    m_load.markComplete();
    const PageLoad::Ticket ticket = m_load.begin();
    QString context;
    try {
        context = m_backend.activeContext ? m_backend.activeContext() : u"all"_qs;
    } catch (...) {
        setStatus(u"error"_qs,
                  u"Failed to load topology: "_qs + kestrune::errorText(std::current_exception()),
                  nullptr);
        co_return;
    }
    m_key = u"topology-"_qs + context + u'-' + QString::number(m_reloadCount);
    // The old view goes with the load: filters, selection and zoom start afresh.
    setStatus(u"loading"_qs, {}, nullptr);
    QPointer<TopologyPageController> self(this);
    TopologyPageBackend backend = m_backend;
    co_await loadFlow(self, backend, ticket, context);
}

QCoro::Task<> TopologyPageController::loadFlow(QPointer<TopologyPageController> self,
                                               TopologyPageBackend backend, PageLoad::Ticket ticket,
                                               QString context)
{
    // What the pipeline starts from: the loaded snapshot with the view it opens on under way,
    // or the view kept from the last visit when the snapshot equals its own.
    struct Loaded
    {
        std::shared_ptr<const TopologySnapshot> snapshot;
        TopologyFilterOptions filterOptions;
        std::shared_ptr<TopologyKeptView> kept;
        std::optional<TopologyPipelineWork> opening;
    };
    const std::optional<QString> focus = self->m_resourceId;
    std::optional<Loaded> loaded;
    QString failure;
    try {
        if (!backend.loadSnapshot)
            throw std::runtime_error("no store");
        TopologySnapshot snapshot = co_await backend.loadSnapshot(context);
        // A first visit without a focus builds at once: a relationship to a resource not
        // loaded makes no edge, so the read snapshot's graph is the trimmed one's.
        std::optional<TopologyPipelineWork> early;
        if (!focus && !(backend.keptView && backend.keptView->view()))
            early = TopologyPipeline::start(
                sharedFreedOffUiThread<const TopologySnapshot>(new TopologySnapshot(snapshot)),
                focus, {}, 0, TopologyLayoutAlgorithm::layered);
        // A set of every resource id and a pass over every relationship, then a comparison
        // with the kept view's snapshot: about 15 ms at the scale of a large home, on a
        // page-work thread rather than the UI thread.
        auto trimming =
            offUiThread([snapshot = std::move(snapshot), focus, early = std::move(early),
                         kept = backend.keptView ? backend.keptView->view() : nullptr]() mutable {
                TopologySnapshot trimmed = keepLoadedRelationships(std::move(snapshot));
                if (kept && *kept->snapshot == trimmed)
                    return Loaded{kept->snapshot, kept->filterOptions, kept, std::nullopt};
                auto shared = sharedFreedOffUiThread<const TopologySnapshot>(
                    new TopologySnapshot(std::move(trimmed)));
                // Else the graph is built and laid out beside the filter bar's choices: the
                // page waits for the two.
                TopologyPipelineWork opening =
                    early ? std::move(*early)
                          : TopologyPipeline::start(shared, focus, {}, 0,
                                                    TopologyLayoutAlgorithm::layered);
                TopologyFilterOptions options =
                    topologyFilterOptions(shared->providers, shared->resources);
                return Loaded{std::move(shared), std::move(options), nullptr, std::move(opening)};
            });
        loaded = co_await std::move(trimming);
    } catch (...) {
        failure = kestrune::errorText(std::current_exception());
    }
    if (!ticket || (loaded && self->m_resourceId != focus)) {
        if (loaded && loaded->opening)
            loaded->opening->control->cancelled = true;
        co_return;
    }
    if (!loaded) {
        self->setStatus(u"error"_qs, u"Failed to load topology: "_qs + failure, nullptr);
        co_return;
    }
    std::unique_ptr<TopologyPipeline> pipeline;
    if (loaded->opening) {
        pipeline = std::make_unique<TopologyPipeline>(
            std::move(loaded->snapshot), focus, std::move(loaded->filterOptions),
            std::move(*loaded->opening), backend.keptView);
    } else {
        // The kept view data shows again only for the same focus.
        std::shared_ptr<const TopologyViewData> keptData;
        if (loaded->kept->focusResourceId == focus)
            keptData = loaded->kept->data;
        pipeline = std::make_unique<TopologyPipeline>(std::move(loaded->snapshot), focus,
                                                      std::move(loaded->filterOptions),
                                                      std::move(keptData), backend.keptView);
    }
    auto *view = new TopologyGraphViewController(std::move(pipeline), self);
    self->setStatus(u"data"_qs, {}, view);
}

void TopologyPageController::setStatus(QString status, QString errorText,
                                       TopologyGraphViewController *view)
{
    TopologyGraphViewController *old = m_view;
    m_status = std::move(status);
    m_errorText = std::move(errorText);
    m_view = view;
    Q_EMIT statusChanged();
    if (old && old != view)
        old->deleteLater();
}

void TopologyPageController::releaseView()
{
    // The graph of a large home is a few hundred megabytes with its drawings: it goes with its
    // user, whether or not the page is left, and is freed on the pool rather than here.
    m_load.drop();
    if (m_view)
        m_view->stopKeeping();
    setStatus(u"loading"_qs, {}, nullptr);
    if (m_backend.keptView)
        m_backend.keptView->forget();
    trimHeapSoon();
}

QCoro::Task<> TopologyPageController::reload()
{
    QPointer<TopologyPageController> self(this);
    TopologyPageBackend backend = m_backend;
    // A failing configuration read fails the refresh: the counter stays.
    RuntimeConfig config = co_await backend.loadConfig();
    if (config.isConfigured()) {
        co_await backend.sync(config);
    }
    if (!self)
        co_return;
    ++self->m_reloadCount;
    Q_EMIT self->reloadCountChanged();
    co_await self->load();
}

void TopologyPageController::refresh()
{
    detach(reload());
}

} // namespace kestrune
