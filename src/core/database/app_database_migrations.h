#pragma once

#include "core/database/sql/sql_database.h"

namespace kestrune {

struct AppDatabaseTables;

/// The creation, upgrade and before-open hooks of the per-user store. They run on the
/// database's worker with its connection, statement after statement, without a transaction of
/// their own. Every table and column name spliced into their statements is a constant here.
class AppDatabaseMigrations
{
public:
    AppDatabaseMigrations(sql::SqlConnection &connection, const AppDatabaseTables &tables);

    /// The migration strategy that runs these hooks for a database at schemaVersion.
    static sql::MigrationStrategy strategy(std::shared_ptr<const AppDatabaseTables> tables,
                                           int schemaVersion);

    /// A new file: every table in schema order, the version row, the default contexts.
    void onCreate(int schemaVersion);
    /// Each step from from + 1 to `to`, then the version row; nothing when from >= to.
    void onUpgrade(int from, int to);
    /// Every opening: missing core tables, NULLs left in alerts, the pull's digest column (the
    /// connection itself sets the busy timeout as it opens).
    void beforeOpen();

    /// One upgrade step; an unknown version throws UnsupportedError.
    void migrateToVersion(int version);
    void addColumnIfNotExists(const QString &table, const QString &column,
                              const QString &declaration);
    bool tableHasColumn(const QString &table, const QString &column);
    bool tableExists(const QString &table);
    /// Gives a favorites table of version 1 the key (resource_id, context_id), keeping its rows.
    void rebuildFavoritesWithContextKey();
    void ensureCoreTables();
    void repairAlertNulls();
    void seedDefaultContexts();
    void dropPersonalOpsTables();
    void dropTasksTable();
    void dropIncidentsTable();
    /// The pull's digest column on `resources` and the trigger that empties it when the row
    /// is updated without it.
    void addResourcePullDigest();

private:
    void writeVersion(int version);

    sql::SqlConnection &m_connection;
    const AppDatabaseTables &m_tables;
};

} // namespace kestrune
