/*
 * Binds the `events` columns to the row and companion fields and builds insert records for them.
 * Apart from context_id, which falls back to "personal", each column is a required argument of
 * insert(), so an event cannot be built there without its payload or creation time.
 */
#include "core/database/tables/events_table.h"

namespace kestrune::db {

// The SQL name, row field and companion field given to one column() call must belong together. Two
// QString fields mixed up here would still compile, as their types are the same.
EventsTable::EventsTable(const QString &alias)
    : Table(QStringLiteral("events"), QStringLiteral("Event"), QStringLiteral("EventsCompanion"),
            alias)
    , id(column("id", &Event::id, &EventsCompanion::id))
    , contextId(column("context_id", &Event::contextId, &EventsCompanion::contextId,
                       sql::withDefault(QStringLiteral("personal"))))
    , providerId(column("provider_id", &Event::providerId, &EventsCompanion::providerId))
    , resourceId(column("resource_id", &Event::resourceId, &EventsCompanion::resourceId))
    , eventType(column("event_type", &Event::eventType, &EventsCompanion::eventType))
    , severity(column("severity", &Event::severity, &EventsCompanion::severity))
    , payloadJson(column("payload_json", &Event::payloadJson, &EventsCompanion::payloadJson))
    , createdAt(column("created_at", &Event::createdAt, &EventsCompanion::createdAt))
{
    setPrimaryKey({"id"});
}

// contextId comes last, out of column order, because C++ wants defaulted parameters at the end.
// The six strings before createdAt are told apart by position only.
EventsCompanion EventsCompanion::insert(QString id, QString providerId, QString resourceId,
                                        QString eventType, QString severity, QString payloadJson,
                                        DateTime createdAt, sql::Value<QString> contextId)
{
    EventsCompanion record;
    record.id = std::move(id);
    // Absent when the caller omits it, which leaves the column to its "personal" default.
    record.contextId = std::move(contextId);
    record.providerId = std::move(providerId);
    record.resourceId = std::move(resourceId);
    record.eventType = std::move(eventType);
    record.severity = std::move(severity);
    record.payloadJson = std::move(payloadJson);
    record.createdAt = std::move(createdAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Event, EventsCompanion, EventsTable)

} // namespace kestrune::db
