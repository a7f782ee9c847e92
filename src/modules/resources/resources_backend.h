#pragma once

#include "core/models/area_model.h"
#include "core/models/resource_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;
class ResourceRepository;
class AreaRepository;

/// What the resources hub and the areas views use of the store. The product fills it from the
/// state container; tests build it over real repositories.
struct ResourcesBackend
{
    /// The resources of a context, or of every context for none.
    std::function<QCoro::Task<QList<ResourceModel>>(std::optional<QString> contextId)>
        loadResources;
    std::function<QCoro::Task<QStringList>(QString areaId)> resourceIdsForArea;
    std::function<QCoro::Task<std::optional<AreaModel>>(QString areaId)> areaById;
    std::function<QCoro::Task<>(AreaModel area)> upsertArea;
    /// Removes the area and its assignments, never the resources.
    std::function<QCoro::Task<>(QString areaId)> removeArea;
    std::function<QCoro::Task<>(QString areaId, QString resourceId)> unassignResource;

    static ResourcesBackend fromContainer(Container &container);
    /// Over fixed repositories (one user's store).
    static ResourcesBackend fromRepositories(std::shared_ptr<ResourceRepository> resources,
                                             std::shared_ptr<AreaRepository> areas);
};

} // namespace kestrune
