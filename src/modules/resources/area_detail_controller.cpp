/*
 * Drives the page of a single area: reads the area and its resources through the backend,
 * publishes them as properties and a list model, and removes a resource from the area. A read
 * always passes from load() through m_load to runLoad(), whose ticket discards a result that is no
 * longer wanted. Removing a resource ends in the same read, so the list is never edited directly.
 */
#include "modules/resources/area_detail_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"

#include <QPointer>

namespace kestrune {

void AreaResourceListModel::setResources(const QList<ResourceModel> &resources)
{
    replaceRows(m_resources, resources, [](const ResourceModel &r) { return r.id; });
}

int AreaResourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_resources.size());
}

QVariant AreaResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ResourceModel &r = m_resources[index.row()];
    switch (role) {
    case ResourceIdRole:
        return r.id;
    case NameRole:
        return r.name;
    case TypeRole:
        return r.type;
    case InErrorRole:
        // Worked out on each read from the stored resource, so there is no separate flag to keep
        // up to date.
        return resourceInErrorState(r);
    default:
        return {};
    }
}

QHash<int, QByteArray> AreaResourceListModel::roleNames() const
{
    return {{ResourceIdRole, "resourceId"},
            {NameRole, "name"},
            {TypeRole, "type"},
            {InErrorRole, "inError"}};
}

AreaDetailController::AreaDetailController(QObject *parent)
    : AreaDetailController(resourcesBackend(), parent)
{}

AreaDetailController::AreaDetailController(ResourcesBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_resources(this)
    , m_load(this, [this] { detach(runLoad()); })
{}

// Only stores the id. The area shown stays until load() is called.
void AreaDetailController::setAreaId(const QString &areaId)
{
    if (areaId == m_areaId)
        return;
    m_areaId = areaId;
    emit areaIdChanged();
}

void AreaDetailController::load()
{
    if (!m_backend.areaById)
        return;
    m_load.reload();
}

QCoro::Task<> AreaDetailController::runLoad()
{
    const PageLoad::Ticket ticket = m_load.begin();
    emit changed();
    // Copies, so that nothing is read from the controller while the coroutine is suspended; it may
    // be destroyed meanwhile.
    const ResourcesBackend backend = m_backend;
    const QString areaId = m_areaId;
    AreaDetail detail;
    QString failure;
    try {
        detail = co_await loadAreaDetail(backend, areaId);
    } catch (...) {
        // Kept as text so that one ticket test below covers both outcomes. An empty text means
        // success there, so errorText has to return something for every exception.
        failure = kestrune::errorText(std::current_exception());
    }
    if (!ticket)
        co_return;
    if (failure.isEmpty()) {
        m_area = detail.area;
        // The model is filled before changed() is emitted, because rollupLine is computed from its
        // rows and is announced by that signal.
        m_resources.setResources(detail.resources);
        m_load.finish(ticket, detail.area ? PageLoad::Status::data : PageLoad::Status::empty);
    } else if (m_load.status() == PageLoad::Status::data) {
        // A failed reload of a shown area keeps what is shown.
        m_load.finish(ticket, PageLoad::Status::data);
    } else {
        m_load.finish(ticket, PageLoad::Status::error, failure);
    }
    emit changed();
}

void AreaDetailController::unassign(const QString &resourceId)
{
    // The empty handler swallows the exception. A throw also skips the reload inside runUnassign.
    detach(runUnassign(resourceId), [](std::exception_ptr) {});
}

QCoro::Task<> AreaDetailController::runUnassign(QString resourceId)
{
    QPointer<AreaDetailController> self(this);
    const ResourcesBackend backend = m_backend;
    const QString areaId = m_areaId;
    // A failure is not reported and not retried: the page stays as it was.
    co_await backend.unassignResource(areaId, resourceId);
    if (self)
        self->load();
}

} // namespace kestrune
