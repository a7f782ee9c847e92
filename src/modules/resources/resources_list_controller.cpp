#include "modules/resources/resources_list_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/services/active_context.h"
#include "shared/pages/off_ui_thread.h"

#include <QPointer>
#include <QSet>

namespace kestrune {

namespace {

// More cards than the tallest window shows at four columns.
constexpr int kFirstScreenResources = 64;

} // namespace

ResourcesListController::ResourcesListController(QObject *parent)
    : ResourcesListController(resourcesBackend(), parent)
{}

ResourcesListController::ResourcesListController(ResourcesBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(this)
    , m_load(this, [this] { startLoad(); })
{}

ResourcesListController::~ResourcesListController() = default;

void ResourcesListController::setAreaId(const QString &areaId)
{
    m_load.setKey(m_areaId, areaId, [this] { emit areaIdChanged(); });
}

void ResourcesListController::reload()
{
    // The first call starts following the scope; until then the list does not load.
    if (m_backend.loadResources)
        m_load.complete();
}

void ResourcesListController::startLoad()
{
    if (!m_listening && m_backend.listen) {
        QPointer<ResourcesListController> self(this);
        m_listening = m_backend.listen([self] {
            if (self)
                self->onBackendChanged();
        });
    }
    if (!m_listening)
        m_listening = std::make_shared<int>(0);
    if (m_backend.activeContext) {
        const QString context = m_backend.activeContext();
        if (context != m_activeContext) {
            m_activeContext = context;
            emit activeContextChanged();
        }
    }
    detach(load());
}

void ResourcesListController::setScope(const QString &context)
{
    if (m_backend.setActiveContext)
        detach(m_backend.setActiveContext(context));
}

void ResourcesListController::onBackendChanged()
{
    // A new scope, a new user, or a synchronisation that ended: the list is read anew. A
    // synchronisation that starts changes nothing stored yet.
    if (m_backend.connecting && m_backend.connecting())
        return;
    reload();
}

QCoro::Task<> ResourcesListController::load()
{
    const bool wasLoading = m_load.loading();
    const PageLoad::Ticket ticket = m_load.begin();
    if (!wasLoading)
        emit loadingChanged();
    const ResourcesBackend backend = m_backend;
    const QString areaId = m_areaId;
    const std::optional<QString> contextId = filterContextId(m_activeContext);
    QList<ResourceModel> resources;
    QString failure;
    // A first screen while the whole list is read and prepared, when nothing is shown yet:
    // both reads are issued now, so the store answers the bounded one first.
    std::optional<QCoro::Task<ResourceListHead>> first;
    if (areaId.isEmpty() && m_model.resultCount() == 0 && backend.loadFirstResources)
        first.emplace(backend.loadFirstResources(contextId, ResourceListModel::sectionTypes(),
                                                 kFirstScreenResources));
    auto whole = backend.loadResources(contextId);
    if (first) {
        std::optional<ResourceListHead> head;
        try {
            head = co_await std::move(*first);
        } catch (...) {
            // The whole read tells.
        }
        if (head && ticket && m_model.resultCount() == 0 && !head->resources.isEmpty()) {
            std::array<int, 3> counts{};
            for (qsizetype i = 0; i < std::min<qsizetype>(3, head->rankCounts.size()); ++i)
                counts[size_t(i)] = head->rankCounts.at(i);
            // A few dozen: prepared here, as setEntries() is.
            m_model.setFirstScreen(ResourceListModel::prepare(head->resources), counts);
        }
    }
    try {
        resources = co_await std::move(whole);
        if (!areaId.isEmpty()) {
            const QStringList ids = co_await backend.resourceIdsForArea(areaId);
            const QSet<QString> wanted(ids.cbegin(), ids.cend());
            // A new list of the area's few: the read one is shared, and removing from it would
            // copy every resource first.
            QList<ResourceModel> inArea;
            for (const ResourceModel &r : std::as_const(resources)) {
                if (wanted.contains(r.id))
                    inArea.append(r);
            }
            resources = std::move(inArea);
        }
    } catch (...) {
        // A failed read is an empty list; the reason stays available to copy.
        resources.clear();
        failure = kestrune::errorText(std::current_exception());
    }
    if (!ticket)
        co_return;
    // Keys and sort of a large list take seconds at 100k resources: off the UI thread.
    auto preparing = offUiThread([resources] { return ResourceListModel::prepare(resources); });
    ResourceListModel::Entries prepared = co_await std::move(preparing);
    if (!ticket)
        co_return;
    const PageLoad::Status status = !failure.isEmpty() ? PageLoad::Status::error
                                    : prepared.empty() ? PageLoad::Status::empty
                                                       : PageLoad::Status::data;
    m_model.setEntries(std::move(prepared), !areaId.isEmpty());
    m_load.finish(ticket, status, failure);
    emit loadingChanged();
}

} // namespace kestrune
