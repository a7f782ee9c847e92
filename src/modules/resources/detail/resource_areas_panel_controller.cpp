/*
 * Feeds a list of area checkboxes from two backend reads and writes one box's change back. Setting
 * the resource id or the reload token goes through m_load, whose callback starts load(); load()
 * copies what it needs and hands over to the static loadFlow, which reads areas and assigned ids
 * and stores them together. toggle() writes one change, then runs the same loadFlow, so the boxes
 * follow stored data and not the click. The coroutines hold a QPointer, since the controller can
 * go away while they wait.
 */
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
    // A failed read leaves the panel on its progress ring.
    , m_load(this, [this] { detach(load(), [](std::exception_ptr) {}); })
{}

ResourceAreasPanelController::~ResourceAreasPanelController() = default;

void ResourceAreasPanelController::setResourceId(const QString &id)
{
    m_load.setKey(m_resourceId, id, [this] { emit resourceIdChanged(); });
}

void ResourceAreasPanelController::setReloadToken(int token)
{
    m_load.setReloadToken(token, [this] { emit reloadTokenChanged(); });
}

QVariantList ResourceAreasPanelController::areas() const
{
    // Built anew on each call by matching ids: areas A and B with only B assigned give checked
    // false and true. An assigned id with no loaded area adds no row.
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
    const bool wasLoading = self->m_load.loading();
    const PageLoad::Ticket ticket = self->m_load.begin();
    if (!wasLoading)
        emit self->changed();
    QList<AreaModel> areas = co_await backend.loadAreas();
    if (!ticket)
        co_return;
    const QStringList ids = co_await backend.areaIdsForResource(resourceId);
    if (!ticket)
        co_return;
    // Nothing is stored until both reads are done, so new areas are never shown with an older
    // assignment set.
    self->m_areas = std::move(areas);
    self->m_assigned = QSet<QString>(ids.cbegin(), ids.cend());
    self->m_load.finish(ticket,
                        self->m_areas.isEmpty() ? PageLoad::Status::empty : PageLoad::Status::data);
    emit self->changed();
}

QCoro::Task<> ResourceAreasPanelController::toggle(QString areaId, bool checked)
{
    if (m_saving)
        co_return;
    // Copies for use after the first wait, when this may no longer exist; self is checked before
    // m_saving is cleared.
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
        // m_saving stays set through the reload, so a second toggle is dropped until this one has
        // finished that too.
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
