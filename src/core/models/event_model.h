#pragma once

#include <QString>

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/models/enums.h"

namespace kestrune {

/// One event reported by the daemon or recorded locally.
struct EventModel
{
    QString id;
    QString contextId;
    /// Empty when no provider raised it.
    QString providerId;
    QString resourceId;
    /// "camera.snapshot", ...; "unknown" when the daemon gives none.
    QString type;
    EventSeverity severity = EventSeverity::info;
    Json data = Json::object();
    DateTime createdAt;

    bool operator==(const EventModel &) const = default;
};

} // namespace kestrune
