/*
 * Fills the scenes page's callbacks from the state container and keeps one shared backend for the
 * application. Each callback looks its provider up when called instead of holding on to a
 * repository, so it works with what the container supplies at that moment. The callbacks capture a
 * plain pointer, so the container must outlive their use.
 */
#include "modules/automation/scenes_page_backend.h"

#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/pages/page_backend.h"

namespace kestrune {

namespace {

ScenesPageBackend &storage()
{
    // Created on first use with every callback empty, and it stays so until setScenesPageBackend()
    // assigns a filled one.
    static ScenesPageBackend backend;
    return backend;
}

} // namespace

ScenesPageBackend ScenesPageBackend::fromContainer(Container &container)
{
    Container *c = &container;
    ScenesPageBackend b;
    b.activeContext = page_backend::activeContext(c);
    b.watchScenes = [c] { return c->read(sceneRepositoryProvider)->watchAll(); };
    b.watchAreas = [c] { return c->read(areaRepositoryProvider)->watchAll(); };
    b.loadResources = [c]() -> QCoro::Task<QList<ResourceModel>> {
        auto repository = c->read(resourceRepositoryProvider);
        // Both filters stay unset, so neither provider nor context narrows the result.
        const std::optional<QString> anyProvider;
        const std::optional<QString> anyContext;
        co_return co_await repository->getAll(anyProvider, anyContext);
    };
    b.loadAreas = [c]() -> QCoro::Task<QList<AreaModel>> {
        auto repository = c->read(areaRepositoryProvider);
        co_return co_await repository->getAll();
    };
    b.upsertScene = [c](SceneModel scene) -> QCoro::Task<> {
        auto repository = c->read(sceneRepositoryProvider);
        co_await repository->upsert(std::move(scene));
    };
    b.deleteScene = [c](QString id) -> QCoro::Task<> {
        auto repository = c->read(sceneRepositoryProvider);
        co_await repository->remove(id);
    };
    b.executeAction = [c](QString resourceId, QString action, Json params) -> QCoro::Task<Json> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        // The order of arguments changes here: the callback takes the resource first, the notifier
        // the action. Both are strings, so the compiler would not notice a swap.
        co_return co_await notifier->executeAction(action, resourceId, std::move(params));
    };
    b.listen = PageChanges(c).activeContext().changes(sceneRepositoryProvider).listen();
    return b;
}

void setScenesPageBackend(ScenesPageBackend backend)
{
    storage() = std::move(backend);
}

const ScenesPageBackend &scenesPageBackend()
{
    return storage();
}

} // namespace kestrune
