#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `sync_cursors`. Cursors of the pull synchronisation.
struct SyncCursor
{
    QString entityType;
    QString cursorValue;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(SyncCursor)
};

/// Insert/update record of `sync_cursors`: each column absent, or present with a value.
struct SyncCursorsCompanion
{
    sql::Value<QString> entityType;
    sql::Value<QString> cursorValue;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static SyncCursorsCompanion insert(QString entityType, QString cursorValue, DateTime updatedAt);

    KESTRUNE_SQL_COMPANION(SyncCursorsCompanion)
};

/// Description of `sync_cursors` with its columns by field name.
class SyncCursorsTable : public sql::Table<SyncCursor, SyncCursorsCompanion>
{
public:
    explicit SyncCursorsTable(const QString &alias = {});

    sql::Column<QString> entityType;
    sql::Column<QString> cursorValue;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const SyncCursor &row, size_t seed = 0);

} // namespace kestrune::db
