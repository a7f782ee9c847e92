/*
 * Builds one user's store around a single shared set of table descriptions, and words the message
 * shown when an unreadable file was replaced. The public constructor makes the set and delegates
 * to the private one, which gives it to both the migration hooks and the accessors.
 */
#include "core/database/app_database.h"

#include "core/database/app_database_migrations.h"

#include <QPointer>

namespace kestrune {

QList<const sql::TableInfo *> AppDatabaseTables::all() const
{
    // onCreate walks this list, so a table left out here is not created in a new file.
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

// The base is initialised before m_tables, so strategy copies the pointer first and the move
// afterwards cannot leave the hooks with null.
AppDatabase::AppDatabase(sql::DatabaseLocation location,
                         std::shared_ptr<const AppDatabaseTables> tables, QObject *parent)
    : SqlDatabase(std::move(location), AppDatabaseMigrations::strategy(tables, kSchemaVersion),
                  parent)
    , m_tables(std::move(tables))
{}

QCoro::Task<std::optional<QString>> AppDatabase::takeSetAsideNotice()
{
    // The database may be destroyed while run is suspended; the guard then turns the answer into
    // nullopt.
    QPointer<AppDatabase> self(this);
    const auto open = [](sql::SqlConnection &) {};
    // Does nothing itself: running it forces the opening, which must come before the copy is asked
    // for.
    co_await run(open);
    if (!self)
        co_return std::nullopt;
    const std::optional<QString> copy = self->takeSetAsideCopy();
    if (!copy)
        co_return std::nullopt;
    co_return QStringLiteral("Your data could not be read. It was kept in %1, and a new store "
                             "was started: devices come back with the next pull, while areas, "
                             "scenes, favourites, settings, dashboard tiles and queued actions "
                             "start empty.")
        .arg(*copy);
}

} // namespace kestrune
