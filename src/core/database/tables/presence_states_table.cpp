/*
 * Describes `presence_states` through the untyped TableInfo base, with no declared defaults.
 */
#include "core/database/tables/presence_states_table.h"

namespace kestrune::db {

PresenceStatesTable::PresenceStatesTable(const QString &alias)
    : TableInfo(QStringLiteral("presence_states"), alias)
{
    addColumn(QStringLiteral("user_id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("status"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("updated_at"), sql::ColumnKind::timestamp, false);
    // Keyed by user, so there is at most one state per user_id.
    setPrimaryKey({"user_id"});
}

} // namespace kestrune::db
