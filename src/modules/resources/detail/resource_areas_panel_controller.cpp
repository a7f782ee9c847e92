#include "modules/resources/detail/resource_areas_panel_controller.h"

#include "core/common/async.h"

namespace kestrune {

ResourceAreasPanelController::ResourceAreasPanelController(QObject *parent)
    : ResourceAreasPanelController(resourceDetailBackend(), parent)
{}

ResourceAreasPanelController::ResourceAreasPanelController(ResourceDetailBackend backend,
                                                           QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

ResourceAreasPanelController::~ResourceAreasPanelController() = default;

void ResourceAreasPanelController::componentComplete()
{
    m_complete = true;
    startLoad();
}

void ResourceAreasPanelController::setResourceId(const QString &id)
{
    if (m_resourceId == id)
        return;
    m_resourceId = id;
    emit resourceIdChanged();
    if (m_complete)
        startLoad();
}

void ResourceAreasPanelController::setReloadToken(int token)
{
    if (m_reloadToken == token)
        return;
    m_reloadToken = token;
    emit reloadTokenChanged();
    if (m_complete)
        startLoad();
}

QVariantList ResourceAreasPanelController::areas() const
{
    QVariantList list;
    for (const AreaModel &area : m_areas) {
        list.append(
            QVariantMap{{QStringLiteral("id"), area.id},
                        {QStringLiteral("name"), area.name},
                        {QStringLiteral("description"), area.description.value_or(QString())},
                        {QStringLiteral("checked"), m_assigned.contains(area.id)}});
    }
    return list;
}

void ResourceAreasPanelController::startLoad()
{
    // A failed read leaves the panel on its progress ring.
    detach(load(), [](std::exception_ptr) {});
}

QCoro::Task<> ResourceAreasPanelController::load()
{
    QPointer<ResourceAreasPanelController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    co_await loadFlow(self, backend, id);
}

QCoro::Task<> ResourceAreasPanelController::loadFlow(QPointer<ResourceAreasPanelController> self,
                                                     ResourceDetailBackend backend,
                                                     QString resourceId)
{
    if (!self)
        co_return;
    if (!self->m_loading) {
        self->m_loading = true;
        emit self->changed();
    }
    QList<AreaModel> areas = co_await backend.loadAreas();
    if (!self)
        co_return;
    const QStringList ids = co_await backend.areaIdsForResource(resourceId);
    if (!self)
        co_return;
    self->m_areas = std::move(areas);
    self->m_assigned = QSet<QString>(ids.cbegin(), ids.cend());
    self->m_loading = false;
    emit self->changed();
}

QCoro::Task<> ResourceAreasPanelController::toggle(QString areaId, bool checked)
{
    if (m_saving)
        co_return;
    QPointer<ResourceAreasPanelController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString resourceId = m_resourceId;
    m_saving = true;
    emit changed();
    try {
        if (checked)
            co_await backend.assignResource(areaId, resourceId);
        else
            co_await backend.unassignResource(areaId, resourceId);
        co_await loadFlow(self, backend, resourceId);
    } catch (...) {
        // A failed change is not shown: the boxes work again and show what is stored.
    }
    if (self) {
        self->m_saving = false;
        emit self->changed();
    }
}

void ResourceAreasPanelController::setAssigned(const QString &areaId, bool checked)
{
    detach(toggle(areaId, checked));
}

} // namespace kestrune
