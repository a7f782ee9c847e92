#pragma once

#include "core/media/camera_ptz_controller.h"

#include <QtQml/qqmlregistration.h>

namespace kestrune {

class Container;

/// The services every PTZ overlay uses; set once by the application root (or a test).
void setCameraPtzServices(CameraPtzController::Services services);
/// Runs "camera.ptz" through the connection notifier, reads resources from the repository and
/// shows failures in the application's snack bar.
CameraPtzController::Services cameraPtzServicesFromContainer(Container &container);

/// The PTZ overlay's state for QML, over the services the root installed.
class CameraPtzModel : public CameraPtzController
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit CameraPtzModel(QObject *parent = nullptr);
};

} // namespace kestrune
