#pragma once

#include "core/common/json.h"
#include "core/models/area_model.h"
#include "core/models/resource_model.h"
#include "core/models/scene_model.h"
#include "core/repositories/watch.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestrune {

class Container;

/// What the scenes page uses of the rest of the console: the user's scenes and areas in the
/// store and the connection state holder that runs actions. The product fills it from the
/// state container; tests may replace single members.
struct ScenesPageBackend
{
    std::function<QString()> activeContext;
    /// Every scene by name, again after each change.
    std::function<WatchPtr<QList<SceneModel>>()> watchScenes;
    /// Every area by name, again after each change.
    std::function<WatchPtr<QList<AreaModel>>()> watchAreas;
    /// Every resource of every context, for the editor.
    std::function<QCoro::Task<QList<ResourceModel>>()> loadResources;
    std::function<QCoro::Task<QList<AreaModel>>()> loadAreas;
    std::function<QCoro::Task<>(SceneModel)> upsertScene;
    std::function<QCoro::Task<>(QString id)> deleteScene;
    /// Runs one action in the current mode.
    std::function<QCoro::Task<Json>(QString resourceId, QString action, Json params)> executeAction;
    /// Calls back when the context changes or the store is replaced (another user), until
    /// the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static ScenesPageBackend fromContainer(Container &container);
};

/// The backend the scenes page uses; set once by the application root (or a test).
void setScenesPageBackend(ScenesPageBackend backend);
const ScenesPageBackend &scenesPageBackend();

} // namespace kestrune
