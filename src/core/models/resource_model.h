#pragma once

#include <QString>
#include <QStringList>

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/models/enums.h"

namespace kestrune {

/// One resource (device, sensor, camera, container, host, network service or application) as
/// the daemon reports it.
struct ResourceModel
{
    QString id;
    QString providerId;
    /// The resource's id inside its provider.
    QString externalId;
    QString contextId;
    QString name;
    /// "camera", "container", "sensor", ...; "unknown" when the daemon gives none.
    QString type;
    ResourceCategory category = ResourceCategory::device;
    /// Ids of the supported actions ("switch.on", "camera.stream", ...).
    QStringList capabilities;
    Json metadata = Json::object();
    Json state = Json::object();
    ResourceHealthStatus healthStatus = ResourceHealthStatus::unknown;
    Json healthSummary = Json::object();
    DateTime createdAt;
    DateTime updatedAt;

    bool operator==(const ResourceModel &) const = default;
};

} // namespace kestrune
