#pragma once

#include "core/common/serial_queue.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/search/uuid_v4.h"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrune {

using DashboardLayout = db::DashboardLayout;
using DashboardWidget = db::DashboardWidget;

/// The dashboard's tiles per context value, stored in the user's database. Operations run one
/// at a time, in the order called, so that two first calls for a context cannot each create
/// a layout.
class DashboardLayoutService
{
public:
    /// Tile types the console no longer offers; ensureWidgets deletes them.
    static const QStringList retiredWidgetTypes;

    explicit DashboardLayoutService(std::shared_ptr<AppDatabase> database,
                                    UuidGenerator uuid = uuidV4);

    /// The context's tiles by sort order. Creates the layout when needed, deletes retired
    /// tiles, and seeds "health" (0) and "favorites" (1) when no tile remains.
    QCoro::Task<QList<DashboardWidget>> ensureWidgets(QString contextId);
    /// Appends a tile after the others (sort order: the largest so far, from 0, plus 1).
    QCoro::Task<DashboardWidget> addWidget(QString contextId, QString widgetType);
    /// Deletes the tile if it belongs to this context's layout.
    QCoro::Task<> removeWidget(QString contextId, QString widgetId);
    /// Gives each listed tile of the layout its position as sort order; other ids change
    /// nothing.
    QCoro::Task<> reorder(QString contextId, QStringList widgetIds);

private:
    std::shared_ptr<AppDatabase> m_db;
    UuidGenerator m_uuid;
    SerialQueue m_operations;
};

/// Follows the active user's database.
inline const Provider<std::shared_ptr<DashboardLayoutService>> dashboardLayoutServiceProvider{
    "dashboardLayoutServiceProvider", [](Ref &ref) {
        return std::make_shared<DashboardLayoutService>(ref.watch(appDatabaseProvider));
    }};

} // namespace kestrune
