#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `dashboard_widgets`. Tiles of the dashboard layouts.
struct DashboardWidget
{
    QString id;
    QString layoutId;
    QString widgetType;
    QString configJson;
    qint64 x = 0;
    qint64 y = 0;
    qint64 width = 0;
    qint64 height = 0;
    qint64 sortOrder = 0;

    KESTRUNE_SQL_ROW_RECORD(DashboardWidget)
};

/// Insert/update record of `dashboard_widgets`: each column absent, or present with a value.
struct DashboardWidgetsCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> layoutId;
    sql::Value<QString> widgetType;
    sql::Value<QString> configJson;
    sql::Value<qint64> x;
    sql::Value<qint64> y;
    sql::Value<qint64> width;
    sql::Value<qint64> height;
    sql::Value<qint64> sortOrder;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static DashboardWidgetsCompanion
    insert(QString id, QString layoutId, QString widgetType, sql::Value<QString> configJson = {},
           sql::Value<qint64> x = {}, sql::Value<qint64> y = {}, sql::Value<qint64> width = {},
           sql::Value<qint64> height = {}, sql::Value<qint64> sortOrder = {});

    KESTRUNE_SQL_COMPANION(DashboardWidgetsCompanion)
};

/// Description of `dashboard_widgets` with its columns by field name.
class DashboardWidgetsTable : public sql::Table<DashboardWidget, DashboardWidgetsCompanion>
{
public:
    explicit DashboardWidgetsTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> layoutId;
    sql::Column<QString> widgetType;
    sql::Column<QString> configJson;
    sql::Column<qint64> x;
    sql::Column<qint64> y;
    sql::Column<qint64> width;
    sql::Column<qint64> height;
    sql::Column<qint64> sortOrder;
};

size_t qHash(const DashboardWidget &row, size_t seed = 0);

} // namespace kestrune::db
