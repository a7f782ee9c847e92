#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/models/enums.h"

namespace kestrune {

/// One item of an alert's history.
struct AlertHistoryEntry
{
    /// May be empty.
    QString id;
    /// "raised", "acknowledged", "suppressed", "converted", "resolved", "priority_changed" or
    /// another word the daemon uses; may be empty.
    QString action;
    std::optional<QString> actorId;
    Json payload = Json::object();
    DateTime createdAt;

    bool operator==(const AlertHistoryEntry &) const = default;

    /// Reads {"id", "action", "actor_id", "payload", "created_at"}. A present non-text value at
    /// a text key throws TypeError; a missing or unparsable "created_at" gives the current UTC
    /// time.
    static AlertHistoryEntry fromJson(const Json &json);
};

/// One alert.
struct AlertModel
{
    QString id;
    QString contextId;
    /// Empty when no provider raised it.
    QString providerId;
    std::optional<QString> resourceId;
    /// Also the alert's priority.
    AlertSeverity severity = AlertSeverity::informational;
    AlertStatus status = AlertStatus::open;
    QString title;
    /// May be empty.
    QString summary;
    std::optional<QString> sourceEventId;
    std::optional<QString> assignedTo;
    std::optional<DateTime> acknowledgedAt;
    std::optional<DateTime> suppressedUntil;
    /// In the order delivered.
    QList<AlertHistoryEntry> history;
    DateTime createdAt;
    DateTime updatedAt;

    bool operator==(const AlertModel &) const = default;
};

/// The open alerts of a context as the dashboard shows them: how many, and the first few.
struct OpenAlerts
{
    int count = 0;
    /// Most severe first (critical to informational), newest first within a severity.
    QList<AlertModel> first;
};

} // namespace kestrune
