/*
 * Describes the action queue's table by tying each SQL column name to the row member and the
 * companion member that hold its value. The column members are initialised in the order the header
 * declares them, whatever order is written here, so the two lists are kept the same.
 */
#include "core/database/tables/action_queue_table.h"

namespace kestrune::db {

ActionQueueTable::ActionQueueTable(const QString &alias)
    : Table(QStringLiteral("action_queue"), QStringLiteral("ActionQueueData"),
            QStringLiteral("ActionQueueCompanion"), alias)
    , id(column("id", &ActionQueueData::id, &ActionQueueCompanion::id, sql::autoIncrementing()))
    , contextId(column("context_id", &ActionQueueData::contextId, &ActionQueueCompanion::contextId))
    , resourceId(
          column("resource_id", &ActionQueueData::resourceId, &ActionQueueCompanion::resourceId))
    , action(column("action", &ActionQueueData::action, &ActionQueueCompanion::action))
    , paramsJson(
          column("params_json", &ActionQueueData::paramsJson, &ActionQueueCompanion::paramsJson))
    , status(column("status", &ActionQueueData::status, &ActionQueueCompanion::status,
                    sql::withDefault(QStringLiteral("pending"))))
    , attempts(column("attempts", &ActionQueueData::attempts, &ActionQueueCompanion::attempts,
                      sql::withDefault(qint64(0))))
    , createdAt(column("created_at", &ActionQueueData::createdAt, &ActionQueueCompanion::createdAt))
    , updatedAt(column("updated_at", &ActionQueueData::updatedAt, &ActionQueueCompanion::updatedAt))
{
    // Since id is auto-incrementing, createStatement takes the key from that column's definition
    // and skips this entry; primaryKey() still reports it.
    setPrimaryKey({"id"});
}

KESTRUNE_SQL_RECORD_IMPL(ActionQueueData, ActionQueueCompanion, ActionQueueTable)

} // namespace kestrune::db
