/*
 * Binds the `dashboard_widgets` columns to the row and companion fields, and builds insert records
 * in which a caller may name only the id, the layout and the widget type. The remaining columns
 * have declared defaults, so the constructor and insert() have to agree on which ones may be
 * absent.
 */
#include "core/database/tables/dashboard_widgets_table.h"

namespace kestrune::db {

// The numeric defaults are wrapped in qint64 to match the type of the columns. They differ from
// the row struct's own initialisers: width defaults to 4 and height to 2 here, while a
// default-constructed DashboardWidget has 0 for both.
DashboardWidgetsTable::DashboardWidgetsTable(const QString &alias)
    : Table(QStringLiteral("dashboard_widgets"), QStringLiteral("DashboardWidget"),
            QStringLiteral("DashboardWidgetsCompanion"), alias)
    , id(column("id", &DashboardWidget::id, &DashboardWidgetsCompanion::id))
    , layoutId(
          column("layout_id", &DashboardWidget::layoutId, &DashboardWidgetsCompanion::layoutId))
    , widgetType(column("widget_type", &DashboardWidget::widgetType,
                        &DashboardWidgetsCompanion::widgetType))
    , configJson(column("config_json", &DashboardWidget::configJson,
                        &DashboardWidgetsCompanion::configJson,
                        sql::withDefault(QStringLiteral("{}"))))
    , x(column("x", &DashboardWidget::x, &DashboardWidgetsCompanion::x,
               sql::withDefault(qint64(0))))
    , y(column("y", &DashboardWidget::y, &DashboardWidgetsCompanion::y,
               sql::withDefault(qint64(0))))
    , width(column("width", &DashboardWidget::width, &DashboardWidgetsCompanion::width,
                   sql::withDefault(qint64(4))))
    , height(column("height", &DashboardWidget::height, &DashboardWidgetsCompanion::height,
                    sql::withDefault(qint64(2))))
    , sortOrder(column("sort_order", &DashboardWidget::sortOrder,
                       &DashboardWidgetsCompanion::sortOrder, sql::withDefault(qint64(0))))
{
    // Neither layout_id nor sort_order is part of the key, so several widgets may share a layout
    // and even the same sort order.
    setPrimaryKey({"id"});
}

// Optional arguments are positional, so setting only width means passing {} for configJson, x and
// y first. The last five have the same type, and swapping two of them still compiles.
DashboardWidgetsCompanion
DashboardWidgetsCompanion::insert(QString id, QString layoutId, QString widgetType,
                                  sql::Value<QString> configJson, sql::Value<qint64> x,
                                  sql::Value<qint64> y, sql::Value<qint64> width,
                                  sql::Value<qint64> height, sql::Value<qint64> sortOrder)
{
    DashboardWidgetsCompanion record;
    record.id = std::move(id);
    record.layoutId = std::move(layoutId);
    record.widgetType = std::move(widgetType);
    // From here on absent values stay absent. A call with just the three strings leaves
    // config_json to "{}", width to 4, height to 2 and the other numbers to 0.
    record.configJson = std::move(configJson);
    record.x = std::move(x);
    record.y = std::move(y);
    record.width = std::move(width);
    record.height = std::move(height);
    record.sortOrder = std::move(sortOrder);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(DashboardWidget, DashboardWidgetsCompanion, DashboardWidgetsTable)

} // namespace kestrune::db
