/*
 * Describes `playbooks` column by column through the untyped TableInfo base, with no row or
 * companion type.
 */
#include "core/database/tables/playbooks_table.h"

namespace kestrune::db {

PlaybooksTable::PlaybooksTable(const QString &alias)
    : TableInfo(QStringLiteral("playbooks"), alias)
{
    addColumn(QStringLiteral("id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("context_id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("name"), sql::ColumnKind::text, false);
    // Only description and steps_json declare defaults; the other columns have none to fall back
    // on.
    addColumn(QStringLiteral("description"), sql::ColumnKind::text, false,
              sql::withDefault(QStringLiteral("")));
    addColumn(QStringLiteral("steps_json"), sql::ColumnKind::text, false,
              sql::withDefault(QStringLiteral("[]")));
    addColumn(QStringLiteral("created_at"), sql::ColumnKind::timestamp, false);
    // The key names a column by its SQL name, as added above.
    setPrimaryKey({"id"});
}

} // namespace kestrune::db
