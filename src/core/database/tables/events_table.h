#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `events`. Events mirrored from the daemon.
struct Event
{
    QString id;
    QString contextId;
    QString providerId;
    QString resourceId;
    QString eventType;
    QString severity;
    QString payloadJson;
    DateTime createdAt;

    KESTRUNE_SQL_ROW_RECORD(Event)
};

/// Insert/update record of `events`: each column absent, or present with a value.
struct EventsCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> contextId;
    sql::Value<QString> providerId;
    sql::Value<QString> resourceId;
    sql::Value<QString> eventType;
    sql::Value<QString> severity;
    sql::Value<QString> payloadJson;
    sql::Value<DateTime> createdAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static EventsCompanion insert(QString id, QString providerId, QString resourceId,
                                  QString eventType, QString severity, QString payloadJson,
                                  DateTime createdAt, sql::Value<QString> contextId = {});

    KESTRUNE_SQL_COMPANION(EventsCompanion)
};

/// Description of `events` with its columns by field name.
class EventsTable : public sql::Table<Event, EventsCompanion>
{
public:
    explicit EventsTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> contextId;
    sql::Column<QString> providerId;
    sql::Column<QString> resourceId;
    sql::Column<QString> eventType;
    sql::Column<QString> severity;
    sql::Column<QString> payloadJson;
    sql::Column<DateTime> createdAt;
};

size_t qHash(const Event &row, size_t seed = 0);

} // namespace kestrune::db
