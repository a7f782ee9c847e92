#pragma once

#include "core/models/event_model.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

class EventRepository
{
public:
    virtual ~EventRepository() = default;

    /// At most `limit` events (of the resource when given), newest first.
    virtual QCoro::Task<QList<EventModel>>
    getAll(int limit, std::optional<QString> resourceId = std::nullopt) = 0;
    /// Writes the event; one with the same id is replaced.
    virtual QCoro::Task<> insert(EventModel event) = 0;
    /// Writes all events in one transaction: all of them or none.
    virtual QCoro::Task<> insertAll(QList<EventModel> events) = 0;
};

} // namespace kestrune
