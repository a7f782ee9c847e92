#include "core/database/app_database_migrations.h"

#include "core/database/app_database.h"
#include "core/database/tables/resource_pull_digest.h"

namespace kestrune {

AppDatabaseMigrations::AppDatabaseMigrations(sql::SqlConnection &connection,
                                             const AppDatabaseTables &tables)
    : m_connection(connection)
    , m_tables(tables)
{}

sql::MigrationStrategy
AppDatabaseMigrations::strategy(std::shared_ptr<const AppDatabaseTables> tables, int schemaVersion)
{
    sql::MigrationStrategy strategy;
    strategy.schemaVersion = schemaVersion;
    strategy.onCreate = [tables, schemaVersion](sql::SqlConnection &connection) {
        AppDatabaseMigrations(connection, *tables).onCreate(schemaVersion);
    };
    strategy.onUpgrade = [tables](sql::SqlConnection &connection, int from, int to) {
        AppDatabaseMigrations(connection, *tables).onUpgrade(from, to);
    };
    strategy.beforeOpen = [tables](sql::SqlConnection &connection, const sql::OpeningDetails &) {
        AppDatabaseMigrations(connection, *tables).beforeOpen();
    };
    return strategy;
}

void AppDatabaseMigrations::onCreate(int schemaVersion)
{
    for (const sql::TableInfo *table : m_tables.all())
        m_connection.createTable(*table);
    // Added as an upgrade adds it, so that new and upgraded files hold the same schema.
    addResourcePullDigest();
    m_connection.insert(m_tables.migrationState,
                        db::MigrationStateCompanion::insert(schemaVersion));
    seedDefaultContexts();
}

void AppDatabaseMigrations::onUpgrade(int from, int to)
{
    // A file written by a later version keeps everything as it is.
    if (from >= to)
        return;
    for (int version = from + 1; version <= to; ++version)
        migrateToVersion(version);
    writeVersion(to);
}

void AppDatabaseMigrations::beforeOpen()
{
    // TEMP tables (the search's trigram indexes) live in a file SQLite removes as it opens it,
    // read through the connection's TEMP cache. Held in memory, they grew with every event
    // stored and never gave anything back: about 5 MiB a minute under a stream of 300 events
    // a second.
    m_connection.execute(QStringLiteral("PRAGMA temp_store = FILE"));
    ensureCoreTables();
    repairAlertNulls();
    // Not only an upgrade's: a file of this version or a later one written without it (by
    // another program) would fail every pull.
    addResourcePullDigest();
}

void AppDatabaseMigrations::migrateToVersion(int version)
{
    switch (version) {
    case 1:
    case 5:
        return;
    case 2: {
        const sql::TableInfo *created[] = {
            &m_tables.contexts,         &m_tables.alerts,      &m_tables.resourceRelationships,
            &m_tables.syncCursors,      &m_tables.actionQueue, &m_tables.dashboardLayouts,
            &m_tables.dashboardWidgets, &m_tables.playbooks,   &m_tables.onCallSchedules,
            &m_tables.presenceStates,   &m_tables.auditLog,    &m_tables.searchIndex,
        };
        for (const sql::TableInfo *table : created)
            m_connection.createTable(*table);
        const char *const added[][3] = {
            {"providers", "plugin_id", "TEXT NOT NULL DEFAULT ''"},
            {"providers", "last_sync", "INTEGER"},
            {"resources", "context_id", "TEXT NOT NULL DEFAULT 'personal'"},
            {"resources", "category", "TEXT NOT NULL DEFAULT 'device'"},
            {"resources", "state_json", "TEXT NOT NULL DEFAULT '{}'"},
            {"resources", "health_status", "TEXT NOT NULL DEFAULT 'unknown'"},
            {"resources", "health_summary_json", "TEXT NOT NULL DEFAULT '{}'"},
            {"events", "context_id", "TEXT NOT NULL DEFAULT 'personal'"},
            {"favorites", "context_id", "TEXT NOT NULL DEFAULT 'personal'"},
        };
        for (const auto &column : added) {
            addColumnIfNotExists(QString::fromLatin1(column[0]), QString::fromLatin1(column[1]),
                                 QString::fromLatin1(column[2]));
        }
        rebuildFavoritesWithContextKey();
        seedDefaultContexts();
        return;
    }
    case 3:
        ensureCoreTables();
        repairAlertNulls();
        return;
    case 4:
        addColumnIfNotExists(QStringLiteral("alerts"), QStringLiteral("history_json"),
                             QStringLiteral("TEXT NOT NULL DEFAULT '[]'"));
        return;
    case 6:
        m_connection.createTable(m_tables.scenes);
        return;
    case 7:
        dropPersonalOpsTables();
        return;
    case 8:
        dropTasksTable();
        return;
    case 9:
        dropIncidentsTable();
        return;
    case 10:
        addResourcePullDigest();
        return;
    default:
        throw sql::UnsupportedError(QStringLiteral("Unknown schema version: %1").arg(version));
    }
}

void AppDatabaseMigrations::addColumnIfNotExists(const QString &table, const QString &column,
                                                 const QString &declaration)
{
    if (tableHasColumn(table, column))
        return;
    m_connection.execute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") +
                         column + QLatin1Char(' ') + declaration);
}

bool AppDatabaseMigrations::tableHasColumn(const QString &table, const QString &column)
{
    const QList<sql::SqlRow> rows =
        m_connection.select(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    for (const sql::SqlRow &row : rows) {
        const sql::SqlValue name = row.value(QStringLiteral("name"));
        if (name.isText() && name.text() == column)
            return true;
    }
    return false;
}

bool AppDatabaseMigrations::tableExists(const QString &table)
{
    return m_connection.tableExists(table);
}

void AppDatabaseMigrations::rebuildFavoritesWithContextKey()
{
    // Version 1 keyed favorites by resource alone; an added column cannot join the key, and
    // every upsert names (resource_id, context_id). So the table is made anew and its rows
    // copied, in one transaction so that a failure leaves the old table for the retry.
    bool keyed = false;
    for (const sql::SqlRow &row :
         m_connection.select(QStringLiteral("PRAGMA table_info(favorites)"))) {
        const sql::SqlValue name = row.value(QStringLiteral("name"));
        const sql::SqlValue pk = row.value(QStringLiteral("pk"));
        if (name.isText() && name.text() == QLatin1String("context_id") && pk.isInteger() &&
            pk.integer() > 0)
            keyed = true;
    }
    if (keyed)
        return;
    m_connection.transaction([this] {
        m_connection.execute(QStringLiteral("ALTER TABLE favorites RENAME TO favorites_v1"));
        m_connection.createTable(m_tables.favorites);
        m_connection.execute(
            QStringLiteral("INSERT INTO favorites (resource_id, context_id, sort_order) "
                           "SELECT resource_id, context_id, sort_order FROM favorites_v1"));
        m_connection.execute(QStringLiteral("DROP TABLE favorites_v1"));
    });
}

void AppDatabaseMigrations::ensureCoreTables()
{
    for (const sql::TableInfo *table : {static_cast<const sql::TableInfo *>(&m_tables.contexts),
                                        static_cast<const sql::TableInfo *>(&m_tables.alerts),
                                        static_cast<const sql::TableInfo *>(&m_tables.scenes)}) {
        if (!tableExists(table->actualTableName()))
            m_connection.createTable(*table);
    }
}

void AppDatabaseMigrations::repairAlertNulls()
{
    if (!tableExists(QStringLiteral("alerts")))
        return;
    addColumnIfNotExists(QStringLiteral("alerts"), QStringLiteral("history_json"),
                         QStringLiteral("TEXT NOT NULL DEFAULT '[]'"));
    m_connection.execute(QStringLiteral("UPDATE alerts SET summary = '' WHERE summary IS NULL"));
    m_connection.execute(QStringLiteral("UPDATE alerts SET title = '' WHERE title IS NULL"));
    m_connection.execute(
        QStringLiteral("UPDATE alerts SET provider_id = '' WHERE provider_id IS NULL"));
    m_connection.execute(
        QStringLiteral("UPDATE alerts SET history_json = '[]' WHERE history_json IS NULL"));
}

void AppDatabaseMigrations::seedDefaultContexts()
{
    const DateTime now = DateTime::nowUtc();
    const char *const contexts[][3] = {
        {"personal", "personal", "Personal"},
        {"work", "work", "Work"},
    };
    for (const auto &context : contexts) {
        // parent_id stays absent, so a stored parent is kept.
        m_connection.upsert(m_tables.contexts,
                            db::ContextsCompanion::insert(
                                QString::fromLatin1(context[0]), QString::fromLatin1(context[1]),
                                QString::fromLatin1(context[2]), QStringLiteral("{}"), now, now));
    }
}

void AppDatabaseMigrations::dropPersonalOpsTables()
{
    for (const char *table :
         {"messages", "message_channels", "calendar_events", "issues", "documents"}) {
        m_connection.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QString::fromLatin1(table));
    }
    if (tableExists(QStringLiteral("search_index"))) {
        m_connection.execute(QStringLiteral("DELETE FROM search_index WHERE entity_type IN "
                                            "('calendar', 'issue', 'document', 'message')"));
    }
}

void AppDatabaseMigrations::dropTasksTable()
{
    m_connection.execute(QStringLiteral("DROP TABLE IF EXISTS tasks"));
    if (tableExists(QStringLiteral("search_index")))
        m_connection.execute(QStringLiteral("DELETE FROM search_index WHERE entity_type = 'task'"));
}

void AppDatabaseMigrations::dropIncidentsTable()
{
    m_connection.execute(QStringLiteral("DROP TABLE IF EXISTS incidents"));
    if (tableExists(QStringLiteral("search_index"))) {
        m_connection.execute(
            QStringLiteral("DELETE FROM search_index WHERE entity_type = 'incident'"));
    }
}

void AppDatabaseMigrations::addResourcePullDigest()
{
    // A file without resources (only a damaged one) has nothing for a pull to keep.
    if (!tableExists(QStringLiteral("resources")))
        return;
    const QString column = db::resourcePullDigestColumn();
    addColumnIfNotExists(QStringLiteral("resources"), column, QStringLiteral("BLOB"));
    // Any update that leaves the digest as it was is not the pull's (the pull changes the
    // digest whenever it writes a row), whoever runs it: an older program, another tool. No
    // function of ours in it, so every connection can run it. Capability rows are not watched:
    // a trigger per capability row cost the first pull more than a tenth; the repository's
    // own capability writes empty the digest instead.
    m_connection.execute(
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS resources_pull_digest_reset AFTER UPDATE ON "
                       "resources WHEN OLD.%1 IS NOT NULL AND NEW.%1 IS OLD.%1 BEGIN UPDATE "
                       "resources SET %1 = NULL WHERE rowid = NEW.rowid; END")
            .arg(column));
}

void AppDatabaseMigrations::writeVersion(int version)
{
    m_connection.deleteWhere(m_tables.migrationState, std::nullopt);
    m_connection.insert(m_tables.migrationState, db::MigrationStateCompanion::insert(version));
}

} // namespace kestrune
