/*
 * Decides which tab the hub shows and announces filter, area, connection and reload changes
 * through signals. setRouteInputs and selectTab both go through setActiveTab and persistTab, while
 * a route without a tab can lead to restoreSavedTab, which asks the store. refresh runs the
 * backend's synchronisation, if there is one, and then raises the reload token. The coroutines are
 * detached from their callers, so they check a QPointer after waiting and before they touch the
 * page.
 */
#include "modules/resources/resources_page_controller.h"

#include "core/common/async.h"
#include "modules/resources/resource_list_model.h"

namespace kestrune {

namespace {

std::optional<QString> presentText(const QString &text)
{
    // An empty query value counts as absent, so that setRouteInputs can tell "no tab" or "no area"
    // from a given one.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

ResourcesPageController::ResourcesPageController(QObject *parent)
    : ResourcesPageController(std::make_shared<const ResourcesPageTabStore>(), parent)
{}

ResourcesPageController::ResourcesPageController(std::shared_ptr<const ResourcesPageTabStore> store,
                                                 QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_backend(resourcesBackend())
{
    followConnection();
}

void ResourcesPageController::followConnection()
{
    if (!m_backend.connecting)
        return;
    m_connecting = m_backend.connecting();
    if (!m_backend.listen)
        return;
    QPointer<ResourcesPageController> self(this);
    m_listening = m_backend.listen([self] {
        if (!self)
            return;
        const bool connecting = self->m_backend.connecting();
        // The listener may also run for backend changes that leave this flag alone, so only a flip
        // is announced.
        if (connecting == self->m_connecting)
            return;
        self->m_connecting = connecting;
        emit self->connectingChanged();
    });
}

void ResourcesPageController::refresh()
{
    detach(runRefresh());
}

QCoro::Task<> ResourcesPageController::runRefresh()
{
    QPointer<ResourcesPageController> self(this);
    // The copy in the coroutine's frame keeps the callbacks alive even if the page is destroyed
    // during the wait.
    const ResourcesBackend backend = m_backend;
    if (backend.sync) {
        try {
            co_await backend.sync();
        } catch (...) {
            // Its failures show in the connection state; the list is rebuilt anyway.
        }
    }
    if (!self)
        co_return;
    self->raiseListReloadToken();
    emit self->refreshFinished();
}

void ResourcesPageController::setRouteInputs(const QString &health, const QString &tab,
                                             const QString &area)
{
    const std::optional<ResourcesPageTab> inputTab =
        ResourcesPageTabParsing::fromQueryParam(presentText(tab));
    // Going from name to filter and back stores the filter's own name rather than the raw query
    // text.
    setListFilter(resourceListFilterName(resourceListFilterFromName(health)));
    const std::optional<QString> areaId = presentText(area);
    if (areaId != m_areaId) {
        m_areaId = areaId;
        emit areaIdChanged();
    }
    const bool first = !m_created;
    m_created = true;
    // The comparison is with the route's previous tab, not the shown one: if the route gave
    // "monitors" and the operator then chose "areas", another call with "monitors" returns here
    // and "areas" stays.
    if (!first && inputTab == m_inputTab)
        return;
    m_inputTab = inputTab;
    if (inputTab) {
        setActiveTab(*inputTab);
        m_tabResolved = true;
        persistTab(*inputTab);
    } else if (first || !m_tabResolved) {
        // m_inputTab is already empty at this point, so restoreSavedTab gives way only to a route
        // tab that arrives while it waits.
        detach(restoreSavedTab());
    }
}

void ResourcesPageController::selectTab(const QString &tab)
{
    const std::optional<ResourcesPageTab> chosen = ResourcesPageTabParsing::fromQueryParam(tab);
    if (!chosen)
        return;
    setActiveTab(*chosen);
    persistTab(*chosen);
}

void ResourcesPageController::raiseListReloadToken()
{
    ++m_listReloadToken;
    emit listReloadTokenChanged();
}

void ResourcesPageController::setListFilter(const QString &filter)
{
    if (filter == m_listFilter)
        return;
    m_listFilter = filter;
    emit listFilterChanged();
}

QString ResourcesPageController::addTooltip() const
{
    switch (m_activeTab) {
    case ResourcesPageTab::resources:
        return QStringLiteral("Add resource");
    case ResourcesPageTab::monitors:
        return QStringLiteral("Configure monitoring");
    case ResourcesPageTab::areas:
        break;
    }
    return QStringLiteral("Add area");
}

void ResourcesPageController::setActiveTab(ResourcesPageTab tab)
{
    if (tab == m_activeTab)
        return;
    m_activeTab = tab;
    emit activeTabChanged();
}

void ResourcesPageController::persistTab(ResourcesPageTab tab)
{
    // Not awaited; a failed save is not reported and the chosen tab stays.
    detach(m_store->save(tab), [](std::exception_ptr) {});
}

QCoro::Task<> ResourcesPageController::restoreSavedTab()
{
    QPointer<ResourcesPageController> self(this);
    const std::shared_ptr<const ResourcesPageTabStore> store = m_store;
    ResourcesPageTab saved = ResourcesPageTab::areas;
    try {
        saved = co_await store->load();
    } catch (...) {
        co_return; // unreadable: the page stays where it is
    }
    // Restoring never writes, and loses to a tab the route gave meanwhile.
    if (!self || self->m_inputTab)
        co_return;
    self->setActiveTab(saved);
    self->m_tabResolved = true;
}

} // namespace kestrune
