/*
 * Binds the single `version` column to its row and companion fields and builds the insert record
 * for it.
 */
#include "core/database/tables/migration_state_table.h"

namespace kestrune::db {

// No key is set in the body, so this description does not itself hold the table to one row.
MigrationStateTable::MigrationStateTable(const QString &alias)
    : Table(QStringLiteral("migration_state"), QStringLiteral("MigrationStateData"),
            QStringLiteral("MigrationStateCompanion"), alias)
    , version(column("version", &MigrationStateData::version, &MigrationStateCompanion::version))
{}

MigrationStateCompanion MigrationStateCompanion::insert(qint64 version)
{
    MigrationStateCompanion record;
    record.version = std::move(version);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(MigrationStateData, MigrationStateCompanion, MigrationStateTable)

} // namespace kestrune::db
