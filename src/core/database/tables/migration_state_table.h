#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `migration_state`. The store's schema version record (one row).
struct MigrationStateData
{
    qint64 version = 0;

    KESTRUNE_SQL_ROW_RECORD(MigrationStateData)
};

/// Insert/update record of `migration_state`: each column absent, or present with a value.
struct MigrationStateCompanion
{
    sql::Value<qint64> version;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static MigrationStateCompanion insert(qint64 version);

    KESTRUNE_SQL_COMPANION(MigrationStateCompanion)
};

/// Description of `migration_state` with its columns by field name.
class MigrationStateTable : public sql::Table<MigrationStateData, MigrationStateCompanion>
{
public:
    explicit MigrationStateTable(const QString &alias = {});

    sql::Column<qint64> version;
};

size_t qHash(const MigrationStateData &row, size_t seed = 0);

} // namespace kestrune::db
