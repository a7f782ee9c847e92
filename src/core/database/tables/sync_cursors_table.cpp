/*
 * Ties the columns of `sync_cursors` to the row and companion fields, and builds companions in
 * which all three columns are present.
 */
#include "core/database/tables/sync_cursors_table.h"

namespace kestrune::db {

SyncCursorsTable::SyncCursorsTable(const QString &alias)
    : Table(QStringLiteral("sync_cursors"), QStringLiteral("SyncCursor"),
            QStringLiteral("SyncCursorsCompanion"), alias)
    , entityType(column("entity_type", &SyncCursor::entityType, &SyncCursorsCompanion::entityType))
    , cursorValue(
          column("cursor_value", &SyncCursor::cursorValue, &SyncCursorsCompanion::cursorValue))
    , updatedAt(column("updated_at", &SyncCursor::updatedAt, &SyncCursorsCompanion::updatedAt))
{
    // One cursor per entity type: a plain second insert for the same type conflicts, so moving a
    // cursor on means updating or replacing its row.
    setPrimaryKey({"entity_type"});
}

SyncCursorsCompanion SyncCursorsCompanion::insert(QString entityType, QString cursorValue,
                                                  DateTime updatedAt)
{
    SyncCursorsCompanion record;
    record.entityType = std::move(entityType);
    record.cursorValue = std::move(cursorValue);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(SyncCursor, SyncCursorsCompanion, SyncCursorsTable)

} // namespace kestrune::db
