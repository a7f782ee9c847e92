#pragma once

#include "core/runtime/runtime_config.h"
#include "modules/resources/topology/topology_kept_view.h"
#include "modules/resources/topology/topology_snapshot.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestrune {

class Container;

/// What the topology page uses of the rest of the console. The product fills it from the state
/// container; tests may replace single members.
struct TopologyPageBackend
{
    /// "all", "personal" or "work".
    std::function<QString()> activeContext;
    /// The resources of the context (every one for "all"), every provider and every
    /// relationship row of the store.
    std::function<QCoro::Task<TopologySnapshot>(QString activeContext)> loadSnapshot;
    /// The current user's connection configuration.
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// Pulls the daemon's data into the store; reports its own failures in the connection
    /// state, never to the caller.
    std::function<QCoro::Task<>(RuntimeConfig)> sync;
    /// Calls back when the active context changes, until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;
    /// Calls back when the signed-in user goes, until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenSignOut;
    /// The view kept for the next visit, shared by the backend's copies.
    std::shared_ptr<TopologyViewKeeper> keptView = std::make_shared<TopologyViewKeeper>();

    static TopologyPageBackend fromContainer(Container &container);
};

/// The backend the topology page uses; set once by the application root (or a test).
void setTopologyPageBackend(TopologyPageBackend backend);
const TopologyPageBackend &topologyPageBackend();

/// The snapshot with only the relationships whose two ends are loaded resources, in order.
TopologySnapshot keepLoadedRelationships(TopologySnapshot snapshot);

} // namespace kestrune
