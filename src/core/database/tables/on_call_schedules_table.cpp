/*
 * Describes `on_call_schedules` column by column through the untyped TableInfo base, with no row
 * or companion type.
 */
#include "core/database/tables/on_call_schedules_table.h"

namespace kestrune::db {

OnCallSchedulesTable::OnCallSchedulesTable(const QString &alias)
    : TableInfo(QStringLiteral("on_call_schedules"), alias)
{
    // Columns are added by name and kind, since there are no struct fields to bind them to.
    addColumn(QStringLiteral("id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("context_id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("name"), sql::ColumnKind::text, false);
    // Both JSON columns default to the text "[]", an empty JSON array.
    addColumn(QStringLiteral("rotation_json"), sql::ColumnKind::text, false,
              sql::withDefault(QStringLiteral("[]")));
    addColumn(QStringLiteral("escalation_json"), sql::ColumnKind::text, false,
              sql::withDefault(QStringLiteral("[]")));
    addColumn(QStringLiteral("created_at"), sql::ColumnKind::timestamp, false);
    setPrimaryKey({"id"});
}

} // namespace kestrune::db
