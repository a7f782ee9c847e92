#pragma once

#include "core/models/area_model.h"
#include "core/models/resource_model.h"
#include "core/repositories/resource_list_head.h"
#include "core/repositories/watch.h"
#include "core/runtime/runtime_config.h"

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
class RuntimeApiClient;

/// What the resources hub and the areas views use of the store. The product fills it from the
/// state container; tests build it over real repositories.
struct ResourcesBackend
{
    /// The resources of a context, or of every context for none.
    std::function<QCoro::Task<QList<ResourceModel>>(std::optional<QString> contextId)>
        loadResources;
    /// The first `limit` resources of a context (every context for none) in the resources
    /// list's order (readResourceListHead), for a first screen before the whole list; none
    /// over fixed repositories.
    std::function<QCoro::Task<ResourceListHead>(std::optional<QString> contextId,
                                                QStringList rankedTypes, int limit)>
        loadFirstResources;
    /// The stored resources among `ids`, of every context.
    std::function<QCoro::Task<QList<ResourceModel>>(QStringList ids)> resourcesByIds;
    std::function<QCoro::Task<QStringList>(QString areaId)> resourceIdsForArea;
    std::function<QCoro::Task<std::optional<AreaModel>>(QString areaId)> areaById;
    std::function<QCoro::Task<>(AreaModel area)> upsertArea;
    /// Removes the area and its assignments, never the resources.
    std::function<QCoro::Task<>(QString areaId)> removeArea;
    std::function<QCoro::Task<>(QString areaId, QString resourceId)> unassignResource;
    /// Every area by name, sent again after each change of the areas, their assignments or the
    /// resources (what the roll-ups count).
    std::function<WatchPtr<QList<AreaModel>>()> watchAreas;

    /// The console's scope: "all", "personal" or "work"; setting it changes it everywhere.
    std::function<QString()> activeContext;
    std::function<QCoro::Task<>(QString context)> setActiveContext;
    /// Whether the connection to the daemon is being made.
    std::function<bool()> connecting;
    /// Pulls the daemon's data into the store when a connection is configured; its failures
    /// show in the connection state, never here.
    std::function<QCoro::Task<>()> sync;
    /// Calls back when the scope, the connection state or the store (another user) changes,
    /// until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    // Monitoring (the monitors panel and the scan page).
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    std::function<std::shared_ptr<RuntimeApiClient>()> apiClient;
    /// A connected synchronisation with the given configuration; failures show only in the
    /// connection state.
    std::function<QCoro::Task<>(RuntimeConfig)> syncWith;
    std::function<QCoro::Task<std::optional<ResourceModel>>(QString id)> resourceById;

    static ResourcesBackend fromContainer(Container &container);
    /// Over fixed repositories (one user's store).
    static ResourcesBackend fromRepositories(std::shared_ptr<ResourceRepository> resources,
                                             std::shared_ptr<AreaRepository> areas);
};

/// The backend the resources and areas pages use; set once by the application root (or a test).
void setResourcesBackend(ResourcesBackend backend);
const ResourcesBackend &resourcesBackend();

} // namespace kestrune
