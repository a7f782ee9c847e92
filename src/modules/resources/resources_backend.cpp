#include "modules/resources/resources_backend.h"

#include "core/repositories/repository_providers.h"

namespace kestrune {

namespace {

// Free coroutines with their arguments by value: a capturing coroutine lambda would read its
// captures from the closure, which the caller's std::function may outlive or not.
QCoro::Task<QList<ResourceModel>> loadResources(Container *c, std::optional<QString> contextId)
{
    const auto repo = c->read(resourceRepositoryProvider);
    const std::optional<QString> provider;
    co_return co_await repo->getAll(provider, contextId);
}

QCoro::Task<QStringList> resourceIdsForArea(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_return co_await repo->getResourceIdsForArea(areaId);
}

QCoro::Task<std::optional<AreaModel>> areaById(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_return co_await repo->getById(areaId);
}

QCoro::Task<> upsertArea(Container *c, AreaModel area)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->upsert(area);
}

QCoro::Task<> removeArea(Container *c, QString areaId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->remove(areaId);
}

QCoro::Task<> unassignResource(Container *c, QString areaId, QString resourceId)
{
    const auto repo = c->read(areaRepositoryProvider);
    co_await repo->unassignResource(areaId, resourceId);
}

} // namespace

// Each call reads the entry anew, so a change of user (another database) is followed.
ResourcesBackend ResourcesBackend::fromContainer(Container &container)
{
    Container *c = &container;
    using namespace std::placeholders;
    ResourcesBackend b;
    b.loadResources = std::bind(&kestrune::loadResources, c, _1);
    b.resourceIdsForArea = std::bind(&kestrune::resourceIdsForArea, c, _1);
    b.areaById = std::bind(&kestrune::areaById, c, _1);
    b.upsertArea = std::bind(&kestrune::upsertArea, c, _1);
    b.removeArea = std::bind(&kestrune::removeArea, c, _1);
    b.unassignResource = std::bind(&kestrune::unassignResource, c, _1, _2);
    return b;
}

ResourcesBackend ResourcesBackend::fromRepositories(std::shared_ptr<ResourceRepository> resources,
                                                    std::shared_ptr<AreaRepository> areas)
{
    // Plain lambdas returning the repositories' own tasks: nothing is read from a closure
    // after the first suspension.
    ResourcesBackend b;
    b.loadResources = [resources](std::optional<QString> contextId) {
        return resources->getAll(std::nullopt, contextId);
    };
    b.resourceIdsForArea = [areas](QString id) { return areas->getResourceIdsForArea(id); };
    b.areaById = [areas](QString id) { return areas->getById(id); };
    b.upsertArea = [areas](AreaModel area) { return areas->upsert(area); };
    b.removeArea = [areas](QString id) { return areas->remove(id); };
    b.unassignResource = [areas](QString areaId, QString resourceId) {
        return areas->unassignResource(areaId, resourceId);
    };
    return b;
}

} // namespace kestrune
