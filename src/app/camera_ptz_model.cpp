/*
 * Supplies the PTZ controller with its services from one process-wide set.
 * cameraPtzServicesFromContainer() builds the set, setCameraPtzServices() stores it, and each
 * CameraPtzModel made by QML passes the stored set to its base class.
 */
#include "app/camera_ptz_model.h"

#include "app/kestrune_app_keys.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/session/runtime_connection_notifier.h"

namespace kestrune {

namespace {

CameraPtzController::Services &ptzStorage()
{
    static CameraPtzController::Services services;
    return services;
}

} // namespace

void setCameraPtzServices(CameraPtzController::Services services)
{
    ptzStorage() = std::move(services);
}

CameraPtzController::Services cameraPtzServicesFromContainer(Container &container)
{
    // Kept as a raw pointer by the two coroutines below, so the container must outlive the
    // services. Both read it before they first suspend, and so do not depend on the lambda's
    // captures afterwards.
    Container *c = &container;
    CameraPtzController::Services services;
    services.executePtz = [c](QString resourceId, Json params) -> QCoro::Task<Json> {
        auto notifier = c->notifier(runtimeConnectionProvider);
        const QString action = QStringLiteral("camera.ptz");
        Json reply = co_await notifier->executeAction(action, resourceId, params);
        co_return reply;
    };
    services.loadResource = [c](QString resourceId) -> QCoro::Task<std::optional<ResourceModel>> {
        auto repository = c->read(resourceRepositoryProvider);
        std::optional<ResourceModel> resource = co_await repository->getById(resourceId);
        co_return resource;
    };
    services.showSnackBar = [](QString text) { kestruneScaffoldMessengerKey().show(text); };
    return services;
}

// Before setCameraPtzServices() has run, the storage holds a default-made set.
CameraPtzModel::CameraPtzModel(QObject *parent)
    : CameraPtzController(ptzStorage(), parent)
{}

} // namespace kestrune
