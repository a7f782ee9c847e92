/*
 * Describes the audit log's table directly on TableInfo, without row or companion types, so each
 * column's kind and nullability is spelled out by hand.
 */
#include "core/database/tables/audit_log_table.h"

namespace kestrune::db {

AuditLogTable::AuditLogTable(const QString &alias)
    : TableInfo(QStringLiteral("audit_log"), alias)
{
    addColumn(QStringLiteral("id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("actor_id"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("action"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("entity_type"), sql::ColumnKind::text, false);
    addColumn(QStringLiteral("entity_id"), sql::ColumnKind::text, false);
    // The default is an empty JSON object, which makes this the one column an insert could omit.
    addColumn(QStringLiteral("payload_json"), sql::ColumnKind::text, false,
              sql::withDefault(QStringLiteral("{}")));
    addColumn(QStringLiteral("created_at"), sql::ColumnKind::timestamp, false);
    setPrimaryKey({"id"});
}

} // namespace kestrune::db
