#include "core/database/app_database.h"

#include "core/database/app_database_migrations.h"

namespace kestrune {

QList<const sql::TableInfo *> AppDatabaseTables::all() const
{
    return {&migrationState,
            &contexts,
            &providers,
            &resources,
            &capabilities,
            &events,
            &alerts,
            &resourceRelationships,
            &areas,
            &resourceAreas,
            &scenes,
            &settings,
            &favorites,
            &syncCursors,
            &actionQueue,
            &dashboardLayouts,
            &dashboardWidgets,
            &playbooks,
            &onCallSchedules,
            &presenceStates,
            &auditLog,
            &searchIndex};
}

AppDatabase::AppDatabase(sql::DatabaseLocation location, QObject *parent)
    : AppDatabase(std::move(location), std::make_shared<const AppDatabaseTables>(), parent)
{}

AppDatabase::AppDatabase(sql::DatabaseLocation location,
                         std::shared_ptr<const AppDatabaseTables> tables, QObject *parent)
    : SqlDatabase(std::move(location), AppDatabaseMigrations::strategy(tables, kSchemaVersion),
                  parent)
    , m_tables(std::move(tables))
{}

} // namespace kestrune
