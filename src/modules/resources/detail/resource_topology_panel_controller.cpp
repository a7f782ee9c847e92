/*
 * Fills the list of resources affected by one resource and picks the texts shown when that list is
 * empty. A load asks the backend for the local relationship targets and turns to the runtime only
 * if there are none. Each connection callback stores the new status and restarts the load. A
 * ticket taken when a load begins decides whether its result may be stored.
 */
#include "modules/resources/detail/resource_topology_panel_controller.h"

#include "core/common/async.h"

namespace kestrune {

ResourceTopologyPanelController::ResourceTopologyPanelController(QObject *parent)
    : ResourceTopologyPanelController(resourceDetailBackend(), parent)
{}

ResourceTopologyPanelController::ResourceTopologyPanelController(ResourceDetailBackend backend,
                                                                 QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_load(this, [this] { detach(loadImpact()); })
{
    if (m_backend.connectionStatus)
        m_status = m_backend.connectionStatus();
    if (m_backend.listenConnection) {
        // The callback holds a guarded pointer, so a call that comes after the panel is gone
        // returns before it touches a member.
        QPointer<ResourceTopologyPanelController> self(this);
        m_subscription = m_backend.listenConnection([self] {
            if (!self)
                return;
            // Stored before the restart, so that views told by the load's changed signal read the
            // empty texts for the new state.
            self->m_status = self->m_backend.connectionStatus();
            self->m_load.restart();
        });
    }
}

ResourceTopologyPanelController::~ResourceTopologyPanelController() = default;

void ResourceTopologyPanelController::setResourceId(const QString &id)
{
    m_load.setKey(m_resourceId, id, [this] { emit resourceIdChanged(); });
}

QString ResourceTopologyPanelController::emptyTitle() const
{
    return m_status == RuntimeConnectionStatus::connected ? QStringLiteral("No dependent resources")
                                                          : QStringLiteral("Topology unavailable");
}

QString ResourceTopologyPanelController::emptyMessage() const
{
    return m_status == RuntimeConnectionStatus::connected
               ? QStringLiteral("This resource has no recorded relationships yet.")
               : QStringLiteral("Connect to the runtime to analyze impact radius.");
}

// Static, with its arguments taken by value: they live in the coroutine's frame and stay valid
// across each await even if the panel is destroyed.
QCoro::Task<QStringList>
ResourceTopologyPanelController::impactOf(QPointer<ResourceTopologyPanelController> self,
                                          ResourceDetailBackend backend, QString resourceId)
{
    // Every failure reads as an empty list. A panel gone meanwhile asks nothing more: the
    // container its backend reads may be gone with it.
    try {
        QStringList local = co_await backend.relationshipTargets(resourceId);
        if (!local.isEmpty() || !self)
            co_return local;
        const RuntimeConfig config = co_await backend.loadConfig();
        if (!self || !config.isConfigured())
            co_return QStringList();
        QStringList remote = co_await backend.resourceImpact(config, resourceId);
        co_return remote;
    } catch (...) {
    }
    co_return QStringList();
}

QCoro::Task<> ResourceTopologyPanelController::loadImpact()
{
    QPointer<ResourceTopologyPanelController> self(this);
    const PageLoad::Ticket ticket = m_load.begin();
    emit changed();
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    QStringList impacted = co_await impactOf(self, backend, id);
    // Past the await the panel may be gone or may have begun another load, so no member is touched
    // until the ticket has been tested. Until then the previous list stays in place.
    if (!ticket)
        co_return;
    m_impacted = std::move(impacted);
    m_load.finish(ticket, m_impacted.isEmpty() ? PageLoad::Status::empty : PageLoad::Status::data);
    emit changed();
}

} // namespace kestrune
