#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `action_queue`. Actions waiting to be replayed against the daemon; the
/// auto-incrementing id stands in for the row id.
struct ActionQueueData
{
    qint64 id = 0;
    QString contextId;
    QString resourceId;
    QString action;
    QString paramsJson;
    QString status;
    qint64 attempts = 0;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(ActionQueueData)
};

/// Insert/update record of `action_queue`: each column absent, or present with a value.
struct ActionQueueCompanion
{
    sql::Value<qint64> id;
    sql::Value<QString> contextId;
    sql::Value<QString> resourceId;
    sql::Value<QString> action;
    sql::Value<QString> paramsJson;
    sql::Value<QString> status;
    sql::Value<qint64> attempts;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;

    KESTRUNE_SQL_COMPANION(ActionQueueCompanion)
};

/// Description of `action_queue` with its columns by field name.
class ActionQueueTable : public sql::Table<ActionQueueData, ActionQueueCompanion>
{
public:
    explicit ActionQueueTable(const QString &alias = {});

    sql::Column<qint64> id;
    sql::Column<QString> contextId;
    sql::Column<QString> resourceId;
    sql::Column<QString> action;
    sql::Column<QString> paramsJson;
    sql::Column<QString> status;
    sql::Column<qint64> attempts;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const ActionQueueData &row, size_t seed = 0);

} // namespace kestrune::db
