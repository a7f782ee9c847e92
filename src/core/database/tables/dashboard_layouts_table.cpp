/*
 * Binds the `dashboard_layouts` columns to the row and companion fields and builds insert records
 * for them. The constructor pairs each column name with one field of the row and one of the
 * companion. insert() then fills a companion whose present fields are the columns given by the
 * caller.
 */
#include "core/database/tables/dashboard_layouts_table.h"

namespace kestrune::db {

// Columns are initialised in the order the header declares them, after the base class whose
// column() they call. The default of 12 belongs to the column; a default-constructed
// DashboardLayout still has columns at 0.
DashboardLayoutsTable::DashboardLayoutsTable(const QString &alias)
    : Table(QStringLiteral("dashboard_layouts"), QStringLiteral("DashboardLayout"),
            QStringLiteral("DashboardLayoutsCompanion"), alias)
    , id(column("id", &DashboardLayout::id, &DashboardLayoutsCompanion::id))
    , contextId(
          column("context_id", &DashboardLayout::contextId, &DashboardLayoutsCompanion::contextId))
    , name(column("name", &DashboardLayout::name, &DashboardLayoutsCompanion::name,
                  sql::withDefault(QStringLiteral("Default"))))
    , columns(column("columns", &DashboardLayout::columns, &DashboardLayoutsCompanion::columns,
                     sql::withDefault(qint64(12))))
    , updatedAt(
          column("updated_at", &DashboardLayout::updatedAt, &DashboardLayoutsCompanion::updatedAt))
{
    // Rows are identified by id alone, so two layouts sharing a context_id do not collide on this
    // key.
    setPrimaryKey({"id"});
}

DashboardLayoutsCompanion DashboardLayoutsCompanion::insert(QString id, QString contextId,
                                                            DateTime updatedAt,
                                                            sql::Value<QString> name,
                                                            sql::Value<qint64> columns)
{
    DashboardLayoutsCompanion record;
    record.id = std::move(id);
    record.contextId = std::move(contextId);
    // Passed on as received: an omitted name or columns stays absent, leaving "Default" and 12 to
    // the column declarations.
    record.name = std::move(name);
    record.columns = std::move(columns);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(DashboardLayout, DashboardLayoutsCompanion, DashboardLayoutsTable)

} // namespace kestrune::db
