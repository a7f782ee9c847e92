#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `dashboard_layouts`. Dashboard layouts, one per context value.
struct DashboardLayout
{
    QString id;
    QString contextId;
    QString name;
    qint64 columns = 0;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(DashboardLayout)
};

/// Insert/update record of `dashboard_layouts`: each column absent, or present with a value.
struct DashboardLayoutsCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> contextId;
    sql::Value<QString> name;
    sql::Value<qint64> columns;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static DashboardLayoutsCompanion insert(QString id, QString contextId, DateTime updatedAt,
                                            sql::Value<QString> name = {},
                                            sql::Value<qint64> columns = {});

    KESTRUNE_SQL_COMPANION(DashboardLayoutsCompanion)
};

/// Description of `dashboard_layouts` with its columns by field name.
class DashboardLayoutsTable : public sql::Table<DashboardLayout, DashboardLayoutsCompanion>
{
public:
    explicit DashboardLayoutsTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> contextId;
    sql::Column<QString> name;
    sql::Column<qint64> columns;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const DashboardLayout &row, size_t seed = 0);

} // namespace kestrune::db
