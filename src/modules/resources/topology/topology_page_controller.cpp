#include "modules/resources/topology/topology_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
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
    // What the pipeline starts from: the loaded snapshot, or the view kept from the last visit
    // when the snapshot equals its own.
    struct Loaded
    {
        std::shared_ptr<const TopologySnapshot> snapshot;
        TopologyFilterOptions filterOptions;
        std::shared_ptr<TopologyKeptView> kept;
    };
    std::optional<Loaded> loaded;
    QString failure;
    try {
        if (!backend.loadSnapshot)
            throw std::runtime_error("no store");
        TopologySnapshot snapshot = co_await backend.loadSnapshot(context);
        // A set of every resource id and a pass over every relationship, then a comparison
        // with the kept view's snapshot: about 15 ms at the scale of a large home, on a
        // page-work thread rather than the UI thread. Named, not a temporary of the co_await
        // expression: g++ 12 destroys those twice.
        auto trimming =
            offUiThread([snapshot = std::move(snapshot),
                         kept = backend.keptView ? backend.keptView->view() : nullptr]() mutable {
                TopologySnapshot trimmed = keepLoadedRelationships(std::move(snapshot));
                if (kept && *kept->snapshot == trimmed)
                    return Loaded{kept->snapshot, kept->filterOptions, kept};
                TopologyFilterOptions options =
                    topologyFilterOptions(trimmed.providers, trimmed.resources);
                return Loaded{std::make_shared<const TopologySnapshot>(std::move(trimmed)),
                              std::move(options), nullptr};
            });
        loaded = co_await std::move(trimming);
    } catch (...) {
        failure = kestrune::errorText(std::current_exception());
    }
    if (!ticket)
        co_return;
    if (!loaded) {
        self->setStatus(u"error"_qs, u"Failed to load topology: "_qs + failure, nullptr);
        co_return;
    }
    // The kept view data shows again only for the same focus.
    std::shared_ptr<const TopologyViewData> keptData;
    if (loaded->kept && loaded->kept->focusResourceId == self->m_resourceId)
        keptData = loaded->kept->data;
    auto *view = new TopologyGraphViewController(
        std::make_unique<TopologyPipeline>(std::move(loaded->snapshot), self->m_resourceId,
                                           std::move(loaded->filterOptions), std::move(keptData),
                                           backend.keptView),
        self);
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
