/*
 * Tests the store behind AppDatabase from both sides: what its API accepts and returns, and what
 * ends up in the SQLite file. Tests that need a file take a new path from one shared temporary
 * directory, so no rows pass from one test to the next. Most open the store through a helper that
 * runs a first statement, then write companion records and await the results. Several then look at
 * the same file through RawSqlite, so the check does not depend on the API that did the writing.
 * The expected table statements are held once and serve both the generated text and the text
 * SQLite kept. The last two tests open no database and check row building and record conversions
 * alone.
 */
#include "await.h"
#include "core/database/app_database.h"
#include "raw_sqlite.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrune;
using kestrune::test::await;
using kestrune::test::RawSqlite;

namespace {

// The creation statements of a new store, in schema order, exactly as they must be written.
const QStringList kCreationStatements =
    {
        R"(CREATE TABLE IF NOT EXISTS "migration_state" ("version" INTEGER NOT NULL);)",
        R"(CREATE TABLE IF NOT EXISTS "contexts" ("id" TEXT NOT NULL, "parent_id" TEXT NULL, "type" TEXT NOT NULL, "name" TEXT NOT NULL, "metadata_json" TEXT NOT NULL, "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "providers" ("id" TEXT NOT NULL, "plugin_id" TEXT NOT NULL DEFAULT '', "name" TEXT NOT NULL, "type" TEXT NOT NULL, "status" TEXT NOT NULL, "last_sync" TEXT NULL, "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "resources" ("id" TEXT NOT NULL, "provider_id" TEXT NOT NULL, "external_id" TEXT NOT NULL, "context_id" TEXT NOT NULL DEFAULT 'personal', "name" TEXT NOT NULL, "resource_type" TEXT NOT NULL, "category" TEXT NOT NULL DEFAULT 'device', "metadata_json" TEXT NOT NULL, "state_json" TEXT NOT NULL DEFAULT '{}', "health_status" TEXT NOT NULL DEFAULT 'unknown', "health_summary_json" TEXT NOT NULL DEFAULT '{}', "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"), UNIQUE ("provider_id", "external_id"));)",
        R"(CREATE TABLE IF NOT EXISTS "capabilities" ("resource_id" TEXT NOT NULL, "capability_name" TEXT NOT NULL, PRIMARY KEY ("resource_id", "capability_name"));)",
        R"(CREATE TABLE IF NOT EXISTS "events" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL DEFAULT 'personal', "provider_id" TEXT NOT NULL, "resource_id" TEXT NOT NULL, "event_type" TEXT NOT NULL, "severity" TEXT NOT NULL, "payload_json" TEXT NOT NULL, "created_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "alerts" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL, "provider_id" TEXT NOT NULL, "resource_id" TEXT NULL, "severity" TEXT NOT NULL, "status" TEXT NOT NULL, "title" TEXT NOT NULL, "summary" TEXT NOT NULL DEFAULT '', "source_event_id" TEXT NULL, "assigned_to" TEXT NULL, "acknowledged_at" TEXT NULL, "suppressed_until" TEXT NULL, "history_json" TEXT NOT NULL DEFAULT '[]', "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "resource_relationships" ("source_id" TEXT NOT NULL, "target_id" TEXT NOT NULL, "relationship_type" TEXT NOT NULL, PRIMARY KEY ("source_id", "target_id", "relationship_type"));)",
        R"(CREATE TABLE IF NOT EXISTS "areas" ("id" TEXT NOT NULL, "name" TEXT NOT NULL, "description" TEXT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "resource_areas" ("resource_id" TEXT NOT NULL, "area_id" TEXT NOT NULL, PRIMARY KEY ("resource_id", "area_id"));)",
        R"(CREATE TABLE IF NOT EXISTS "scenes" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL DEFAULT 'personal', "name" TEXT NOT NULL, "description" TEXT NOT NULL DEFAULT '', "area_id" TEXT NULL, "steps_json" TEXT NOT NULL DEFAULT '[]', "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "settings" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("key"));)",
        R"(CREATE TABLE IF NOT EXISTS "favorites" ("resource_id" TEXT NOT NULL, "context_id" TEXT NOT NULL DEFAULT 'personal', "sort_order" INTEGER NOT NULL, PRIMARY KEY ("resource_id", "context_id"));)",
        R"(CREATE TABLE IF NOT EXISTS "sync_cursors" ("entity_type" TEXT NOT NULL, "cursor_value" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("entity_type"));)",
        R"(CREATE TABLE IF NOT EXISTS "action_queue" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "context_id" TEXT NOT NULL, "resource_id" TEXT NOT NULL, "action" TEXT NOT NULL, "params_json" TEXT NOT NULL, "status" TEXT NOT NULL DEFAULT 'pending', "attempts" INTEGER NOT NULL DEFAULT 0, "created_at" TEXT NOT NULL, "updated_at" TEXT NOT NULL);)",
        R"(CREATE TABLE IF NOT EXISTS "dashboard_layouts" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL, "name" TEXT NOT NULL DEFAULT 'Default', "columns" INTEGER NOT NULL DEFAULT 12, "updated_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "dashboard_widgets" ("id" TEXT NOT NULL, "layout_id" TEXT NOT NULL, "widget_type" TEXT NOT NULL, "config_json" TEXT NOT NULL DEFAULT '{}', "x" INTEGER NOT NULL DEFAULT 0, "y" INTEGER NOT NULL DEFAULT 0, "width" INTEGER NOT NULL DEFAULT 4, "height" INTEGER NOT NULL DEFAULT 2, "sort_order" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "playbooks" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL, "name" TEXT NOT NULL, "description" TEXT NOT NULL DEFAULT '', "steps_json" TEXT NOT NULL DEFAULT '[]', "created_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "on_call_schedules" ("id" TEXT NOT NULL, "context_id" TEXT NOT NULL, "name" TEXT NOT NULL, "rotation_json" TEXT NOT NULL DEFAULT '[]', "escalation_json" TEXT NOT NULL DEFAULT '[]', "created_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "presence_states" ("user_id" TEXT NOT NULL, "status" TEXT NOT NULL, "updated_at" TEXT NOT NULL, PRIMARY KEY ("user_id"));)",
        R"(CREATE TABLE IF NOT EXISTS "audit_log" ("id" TEXT NOT NULL, "actor_id" TEXT NOT NULL, "action" TEXT NOT NULL, "entity_type" TEXT NOT NULL, "entity_id" TEXT NOT NULL, "payload_json" TEXT NOT NULL DEFAULT '{}', "created_at" TEXT NOT NULL, PRIMARY KEY ("id"));)",
        R"(CREATE TABLE IF NOT EXISTS "search_index" ("entity_type" TEXT NOT NULL, "entity_id" TEXT NOT NULL, "context_id" TEXT NOT NULL, "title" TEXT NOT NULL, "body" TEXT NOT NULL DEFAULT '', PRIMARY KEY ("entity_type", "entity_id"));)",
};

// Has both a millisecond part (123) and a microsecond part (456), so a comparison with a value
// read back fails if the stored text drops anything below a second.
const DateTime kCreated = DateTime::utc(2024, 3, 1, 10, 0, 0, 123, 456);

} // namespace

/// The on-disk layout of a new store, the defaults, the checks before a write and the keys.
class TestSchema : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Number of paths handed out so far. It is raised before use, so the first file is
    // store1.sqlite.
    int m_count = 0;

    // Only builds a name and creates no file, which lets a test check later whether the database
    // opened it. The directory belongs to the test object, so the files stay until that object is
    // destroyed.
    QString freshPath() { return m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_count)); }

    // Returns a store whose file already exists with its tables and seed rows, so a test may read
    // it through RawSqlite straight away. Constructing AppDatabase alone would not do that: the
    // file is opened by the first statement. The caller owns the store.
    std::unique_ptr<AppDatabase> openStore(const QString &path)
    {
        auto database = std::make_unique<AppDatabase>(sql::DatabaseLocation::file(path));
        // Any statement opens the file and runs the hooks.
        await(database->customSelect(QStringLiteral("SELECT 1")));
        return database;
    }

private Q_SLOTS:
    // Compares the generated text without opening a database, so a difference here comes from the
    // table definitions and not from SQLite or a migration. A new or changed table has to be
    // entered in kCreationStatements at the same position, and the count raised with it.
    void creationStatementsAreExact()
    {
        const AppDatabaseTables tables;
        const QList<const sql::TableInfo *> all = tables.all();
        // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past the end
        // of the expected list.
        QCOMPARE(all.size(), 22);
        for (qsizetype i = 0; i < all.size(); ++i)
            QCOMPARE(all.at(i)->createStatement(), kCreationStatements.at(i));
    }

    // Reads back what SQLite recorded for a new file: the table statements, the other schema
    // objects, the version numbers and the journal mode. The expected table text is derived from
    // kCreationStatements, so this test follows a change made there, except for the column added
    // to resources afterwards.
    void newFileHoldsTheTablesAsWritten()
    {
        const QString path = freshPath();
        auto database = openStore(path);
        // Reads the file by its path while the store is still open, so it sees what was really
        // committed to disk.
        RawSqlite raw(path);
        // SQLite keeps the statement without "IF NOT EXISTS" and the final ";".
        const QList<QVariantList> rows = raw.rows(QStringLiteral(
            "SELECT sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
            "ORDER BY rowid"));
        // The sqlite_sequence table is filtered out because SQLite makes it by itself for the
        // AUTOINCREMENT key of action_queue. Ordering by rowid gives the order of creation, so row
        // i belongs to expected statement i.
        QCOMPARE(rows.size(), 22);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QString expected = kCreationStatements.at(i);
            // Turns the written form into the kept form. For settings, CREATE TABLE IF NOT EXISTS
            // "settings" (...); becomes CREATE TABLE "settings" (...), the chop taking off the
            // semicolon.
            expected.replace(QStringLiteral("IF NOT EXISTS "), QString()).chop(1);
            // The pull's digest is added as an upgrade adds it (SQLite puts it after the
            // columns).
            if (expected.startsWith(QStringLiteral(R"(CREATE TABLE "resources")"))) {
                // The first ", PRIMARY KEY" comes right after the last column, so the result reads
                // "updated_at" TEXT NOT NULL, pull_digest BLOB, PRIMARY KEY ("id"), and the UNIQUE
                // clause stays at the end.
                expected.insert(expected.indexOf(QStringLiteral(", PRIMARY KEY")),
                                QStringLiteral(", pull_digest BLOB"));
            }
            QCOMPARE(rows.at(i).first().toString(), expected);
        }
        // Nothing beyond the keys but the trigger that keeps the pull's digest honest: no
        // index or view of our own.
        QCOMPARE(raw.rows(QStringLiteral("SELECT type || ' ' || name || ' ' || tbl_name FROM "
                                         "sqlite_master WHERE type <> 'table' AND name NOT "
                                         "LIKE 'sqlite_autoindex_%'")),
                 (QList<QVariantList>{{QStringLiteral("trigger resources_pull_digest_reset "
                                                      "resources")}}));
        // The schema version is held in two places, SQLite's user_version and the migration_state
        // table, and both must say 10. A version bump has to change both expectations.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 10);
        // WAL mode is stored in the database file itself, which is why a second connection reports
        // it too.
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
        // Compares the whole result, so a second row in migration_state fails the test as well as
        // a wrong number.
        QCOMPARE(raw.rows(QStringLiteral("SELECT version FROM migration_state")),
                 (QList<QVariantList>{{qlonglong(10)}}));
    }

    // A new store is not empty: it starts with the contexts "personal" and "work". The first is
    // also the default context_id of resources, events, scenes and favorites, so its id cannot
    // change on its own.
    void newFileSeedsTwoContextsAtOneInstant()
    {
        const QString path = freshPath();
        auto database = openStore(path);
        // Sorting by id makes the positions below fixed: "personal" comes before "work".
        const QList<db::Context> contexts = await(
            database->select(database->contexts(), {.orderBy = {database->contexts().id.asc()}}));
        QCOMPARE(contexts.size(), 2);
        QCOMPARE(contexts.at(0).id, QStringLiteral("personal"));
        QCOMPARE(contexts.at(0).type, QStringLiteral("personal"));
        QCOMPARE(contexts.at(0).name, QStringLiteral("Personal"));
        QCOMPARE(contexts.at(1).id, QStringLiteral("work"));
        QCOMPARE(contexts.at(1).name, QStringLiteral("Work"));
        for (const db::Context &context : contexts) {
            QCOMPARE(context.metadataJson, QStringLiteral("{}"));
            QVERIFY(!context.parentId);
            QVERIFY(context.createdAt.isUtc());
            // Both timestamps of both rows are held against the first row's createdAt. Reading the
            // clock separately for each row could differ by microseconds and fail here.
            QCOMPARE(context.createdAt, contexts.first().createdAt);
            QCOMPARE(context.updatedAt, contexts.first().createdAt);
        }
    }

    // Supplies the rows for the test of the same name, which Qt Test pairs with it by the _data
    // ending. Each expected text lists the columns the insert leaves out, as column=value pairs
    // joined by "|". NULL stands for an SQL null, while nothing after the "=" means an empty
    // string, as in plugin_id=|last_sync=NULL. A value may therefore contain neither "|" nor the
    // word NULL by itself.
    void insertWithOnlyRequiredFieldsStoresDefaults_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
        QTest::newRow("providers") << "providers"
                                   << "plugin_id=|last_sync=NULL";
        QTest::newRow("resources") << "resources"
                                   << "context_id=personal|category=device|state_json={}|"
                                      "health_status=unknown|health_summary_json={}";
        QTest::newRow("events") << "events"
                                << "context_id=personal";
        QTest::newRow("alerts") << "alerts"
                                << "resource_id=NULL|summary=|source_event_id=NULL|"
                                   "assigned_to=NULL|acknowledged_at=NULL|"
                                   "suppressed_until=NULL|history_json=[]";
        QTest::newRow("areas") << "areas"
                               << "description=NULL";
        QTest::newRow("scenes") << "scenes"
                                << "context_id=personal|description=|area_id=NULL|steps_json=[]";
        QTest::newRow("favorites") << "favorites"
                                   << "context_id=personal";
        // The id is 1 because each data row gets a new file, and the first AUTOINCREMENT key of an
        // empty table is 1.
        QTest::newRow("action_queue") << "action_queue"
                                      << "id=1|status=pending|attempts=0";
        QTest::newRow("dashboard_layouts") << "dashboard_layouts"
                                           << "name=Default|columns=12";
        QTest::newRow("dashboard_widgets")
            << "dashboard_widgets"
            << "config_json={}|x=0|y=0|width=4|height=2|sort_order=0";
        QTest::newRow("search_index") << "search_index"
                                      << "body=";
    }
    // Inserts one record into the table named by the data row, giving only the columns that have
    // no default, then reads the left-out columns from the file. A table added to the data
    // function also needs a branch here; without one nothing is inserted and there is no row to
    // read.
    void insertWithOnlyRequiredFieldsStoresDefaults()
    {
        QFETCH(QString, table);
        QFETCH(QString, expected);
        const QString path = freshPath();
        auto database = openStore(path);
        AppDatabase &d = *database;
        if (table == QLatin1String("providers")) {
            await(d.insert(d.providers(),
                           db::ProvidersCompanion::insert(u"p1"_qs, u"Hue"_qs, u"hue"_qs,
                                                          u"connected"_qs, kCreated, kCreated)));
        } else if (table == QLatin1String("resources")) {
            await(d.insert(d.resources(), db::ResourcesCompanion::insert(
                                              u"r1"_qs, u"p1"_qs, u"x1"_qs, u"Lamp"_qs, u"light"_qs,
                                              u"{}"_qs, kCreated, kCreated)));
        } else if (table == QLatin1String("events")) {
            await(d.insert(d.events(),
                           db::EventsCompanion::insert(u"e1"_qs, u"p1"_qs, u"r1"_qs, u"state"_qs,
                                                       u"info"_qs, u"{}"_qs, kCreated)));
        } else if (table == QLatin1String("alerts")) {
            await(d.insert(d.alerts(), db::AlertsCompanion::insert(
                                           u"a1"_qs, u"personal"_qs, u"p1"_qs, u"high"_qs,
                                           u"open"_qs, u"Door open"_qs, kCreated, kCreated)));
        } else if (table == QLatin1String("areas")) {
            await(d.insert(d.areas(), db::AreasCompanion::insert(u"ar1"_qs, u"Kitchen"_qs)));
        } else if (table == QLatin1String("scenes")) {
            await(d.insert(d.scenes(),
                           db::ScenesCompanion::insert(u"s1"_qs, u"Night"_qs, kCreated, kCreated)));
        } else if (table == QLatin1String("favorites")) {
            await(d.insert(d.favorites(), db::FavoritesCompanion::insert(u"r1"_qs, 3)));
        } else if (table == QLatin1String("action_queue")) {
            // This record is filled field by field. The fields id, status and attempts are never
            // assigned and stay absent, so the database supplies them.
            db::ActionQueueCompanion record;
            record.contextId = u"personal"_qs;
            record.resourceId = u"r1"_qs;
            record.action = u"turn_on"_qs;
            record.paramsJson = u"{}"_qs;
            record.createdAt = kCreated;
            record.updatedAt = kCreated;
            await(d.insert(d.actionQueue(), record));
        } else if (table == QLatin1String("dashboard_layouts")) {
            await(d.insert(d.dashboardLayouts(),
                           db::DashboardLayoutsCompanion::insert(u"l1"_qs, u"all"_qs, kCreated)));
        } else if (table == QLatin1String("dashboard_widgets")) {
            await(d.insert(d.dashboardWidgets(), db::DashboardWidgetsCompanion::insert(
                                                     u"w1"_qs, u"l1"_qs, u"health"_qs)));
        } else if (table == QLatin1String("search_index")) {
            await(d.insert(d.searchIndex(), db::SearchIndexCompanion::insert(
                                                u"resource"_qs, u"r1"_qs, u"work"_qs, u"Lamp"_qs)));
        }
        RawSqlite raw(path);
        QStringList actual;
        // For plugin_id=|last_sync=NULL the split gives two pairs, and the part before "=" names
        // the column to read. The text is rebuilt in the same order and form, so one comparison
        // covers the whole row and a failure shows all its columns.
        for (const QString &pair : expected.split(QLatin1Char('|'))) {
            const QString column = pair.section(QLatin1Char('='), 0, 0);
            // The query has no WHERE clause, so it relies on the table holding just the row
            // inserted above. Table and column names cannot be bound as SQL parameters, hence the
            // quoted names put into the text.
            const QVariant value =
                raw.scalar(QStringLiteral("SELECT \"%1\" FROM \"%2\"").arg(column, table));
            actual.append(column + QLatin1Char('=') +
                          (value.isNull() ? QStringLiteral("NULL") : value.toString()));
        }
        QCOMPARE(actual.join(QLatin1Char('|')), expected);
    }

    // Shows that an insert is validated before the database is touched, and that the requirement
    // belongs to inserts only: the same record passes as an update.
    void recordMissingARequiredColumnIsRefusedBeforeAnySql()
    {
        const QString path = freshPath();
        // Constructed directly and not through openStore, whose first statement would create the
        // file and spoil the check that it does not exist.
        AppDatabase database{sql::DatabaseLocation::file(path)};
        db::AlertsCompanion record =
            db::AlertsCompanion::insert(u"a1"_qs, u"personal"_qs, u"p1"_qs, u"high"_qs, u"open"_qs,
                                        u"t"_qs, kCreated, kCreated);
        // The insert factory takes every required column as an argument, so the two are set back
        // to absent afterwards. Absent differs from null: it means the record says nothing about
        // the column.
        record.contextId = sql::Value<QString>::absent();
        record.title = sql::Value<QString>::absent();
        // A plain try block is used because the message is inspected, not just the exception type.
        try {
            await(database.insert(database.alerts(), record));
            QFAIL("insert without contextId succeeded");
        } catch (const sql::InvalidDataException &error) {
            // The first line of the message shows the record. Each following line names one
            // missing column, so both are reported in one go, in the table's column order and by
            // field name: contextId, not context_id.
            const QStringList lines = error.message().split(QLatin1Char('\n'));
            QVERIFY(lines.first().contains(QStringLiteral("AlertsCompanion(id: Value(a1), ")));
            QCOMPARE(lines.mid(1), (QStringList{u"contextId: required but not present"_qs,
                                                u"title: required but not present"_qs}));
        }
        // Nothing ran at all: the file was not even opened.
        QVERIFY(!QFile::exists(path));

        // The same record is fine for an update, which needs no required column.
        await(database.customSelect(u"SELECT 1"_qs));
        // The table has no row a1, so zero rows change. What matters is that the missing contextId
        // and title raise no exception here.
        QCOMPARE(await(database.update(database.alerts(), record,
                                       database.alerts().id.equals(u"a1"_qs))),
                 qint64(0));
    }

    // Covers the three states a companion field can have. A present value is written, an absent
    // one keeps what the row holds, and a present null clears the column.
    void upsertSetsOnlyPresentColumns()
    {
        auto database = openStore(freshPath());
        AppDatabase &d = *database;
        const auto &providers = d.providers();
        // The arguments after the required ones fill the columns that may be left out, here
        // pluginId and lastSync. They are stored now so that the second upsert has something to
        // keep.
        db::ProvidersCompanion first = db::ProvidersCompanion::insert(
            u"p1"_qs, u"Hue"_qs, u"hue"_qs, u"connected"_qs, kCreated, kCreated, u"hue.plugin"_qs,
            std::optional<DateTime>(kCreated));
        await(d.upsert(providers, first));

        // Created after the first upsert, so only the notification of the second one is counted.
        QSignalSpy changed(&d, &sql::SqlDatabase::tablesChanged);
        // Has the same primary key as the first record, so the upsert updates that row. All
        // required columns are given, because the statement starts as an insert; pluginId and
        // lastSync are left absent.
        db::ProvidersCompanion second;
        second.id = u"p1"_qs;
        second.name = u"Hue bridge"_qs;
        second.status = u"degraded"_qs;
        second.type = u"hue"_qs;
        second.createdAt = kCreated;
        second.updatedAt = kCreated.add(Micros(5));
        await(d.upsert(providers, second));
        QCOMPARE(changed.size(), 1);
        // The signal's one argument read here is the set of changed table names, with the SQL name
        // "providers".
        QCOMPARE(changed.first().first().value<QSet<QString>>(), QSet<QString>{u"providers"_qs});

        const QList<db::Provider> rows = await(d.select(providers));
        QCOMPARE(rows.size(), 1);
        const db::Provider &row = rows.first();
        QCOMPARE(row.name, QStringLiteral("Hue bridge"));
        QCOMPARE(row.status, QStringLiteral("degraded"));
        // Five microseconds move the fraction from .123456 to .123461, so the comparison holds
        // only if the stored text keeps microseconds.
        QCOMPARE(row.updatedAt, kCreated.add(Micros(5)));
        // Absent in the second record: kept as stored.
        QCOMPARE(row.pluginId, QStringLiteral("hue.plugin"));
        QCOMPARE(row.lastSync, std::optional<DateTime>(kCreated));

        // A present null clears the nullable column; an absent one leaves it alone.
        db::ProvidersCompanion clear;
        // Assigning an empty optional makes the field present with a null value. Leaving the line
        // out would keep lastSync absent and the update would have nothing to set.
        clear.lastSync = std::optional<DateTime>();
        QCOMPARE(await(d.update(providers, clear, providers.id.equals(u"p1"_qs))), qint64(1));
        QVERIFY(!await(d.selectOne(providers, {.where = providers.id.equals(u"p1"_qs)}))->lastSync);
    }

    // An empty companion gives an UPDATE nothing to put after SET, so the call must end with a
    // count of zero, without an SQL error and without telling listeners that providers changed.
    void updateWithoutPresentValuesRunsNothing()
    {
        auto database = openStore(freshPath());
        QSignalSpy changed(database.get(), &sql::SqlDatabase::tablesChanged);
        QCOMPARE(
            await(database->update(database->providers(), db::ProvidersCompanion{}, std::nullopt)),
            qint64(0));
        QCOMPARE(changed.size(), 0);
    }

    // An upsert resolves a clash on the primary key only. A clash on another unique key must fail,
    // or a new resource could silently take over the row of an existing one.
    void uniqueKeyCollisionFailsAndChangesNothing()
    {
        const QString path = freshPath();
        auto database = openStore(path);
        AppDatabase &d = *database;
        // The external id is always ext-1, so whether two records collide depends on the provider
        // alone.
        auto resource = [](const QString &id, const QString &provider, const QString &name) {
            return db::ResourcesCompanion::insert(id, provider, u"ext-1"_qs, name, u"light"_qs,
                                                  u"{}"_qs, kCreated, kCreated);
        };
        await(d.upsert(d.resources(), resource(u"r1"_qs, u"p1"_qs, u"Lamp"_qs)));
        // The same external id under another provider is fine.
        await(d.upsert(d.resources(), resource(u"r2"_qs, u"p2"_qs, u"Lamp"_qs)));

        QSignalSpy changed(&d, &sql::SqlDatabase::tablesChanged);
        try {
            // The id r3 is new, but the pair (p1, ext-1) already belongs to r1. No primary key
            // clash exists for the upsert to resolve, so SQLite's UNIQUE error reaches the caller.
            await(d.upsert(d.resources(), resource(u"r3"_qs, u"p1"_qs, u"Other lamp"_qs)));
            QFAIL("upsert over a held (provider_id, external_id) succeeded");
        } catch (const sql::SqliteException &error) {
            QVERIFY(error.isConstraintViolation());
            QVERIFY(error.message().contains(QStringLiteral("UNIQUE")));
        }
        // A failed write must not send tablesChanged, since listeners would reload for a change
        // that never happened.
        QCOMPARE(changed.size(), 0);
        RawSqlite raw(path);
        // Both earlier rows must be unchanged: r1 is still "Lamp" and not "Other lamp", and r3 is
        // missing.
        QCOMPARE(raw.rows(u"SELECT id, name FROM resources ORDER BY id"_qs),
                 (QList<QVariantList>{{u"r1"_qs, u"Lamp"_qs}, {u"r2"_qs, u"Lamp"_qs}}));
    }

    // Where the key spans several columns, a plain insert of an equal key fails, while an upsert
    // replaces the row. Only the full combination counts as a duplicate.
    void compositeKeysRefuseDuplicates()
    {
        auto database = openStore(freshPath());
        AppDatabase &d = *database;
        await(d.insert(d.capabilities(), db::CapabilitiesCompanion::insert(u"r1"_qs, u"on"_qs)));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException,
                                 await(d.insert(d.capabilities(), db::CapabilitiesCompanion::insert(
                                                                      u"r1"_qs, u"on"_qs))));
        const auto link = db::ResourceRelationshipsCompanion::insert(u"a"_qs, u"b"_qs, u"hosts"_qs);
        await(d.insert(d.resourceRelationships(), link));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException,
                                 await(d.insert(d.resourceRelationships(), link)));

        // Favourites: the same resource in the same context replaces, in another adds a row.
        await(d.upsert(d.favorites(), db::FavoritesCompanion::insert(u"r1"_qs, 1)));
        // Gives no context, so it falls under the default "personal" like the line before it and
        // replaces sort order 1 with 5.
        await(d.upsert(d.favorites(), db::FavoritesCompanion::insert(u"r1"_qs, 5)));
        // The context is the last argument because it has a default. In db::Favorite below the
        // fields follow the table's columns instead, with the context in the middle.
        await(d.upsert(d.favorites(), db::FavoritesCompanion::insert(u"r1"_qs, 2, u"work"_qs)));
        const QList<db::Favorite> favorites =
            await(d.select(d.favorites(), {.orderBy = {d.favorites().sortOrder.asc()}}));
        // Three upserts leave two rows. Sorted by sort_order, the "work" row with 2 comes before
        // the "personal" row with 5.
        QCOMPARE(favorites,
                 (QList<db::Favorite>{{u"r1"_qs, u"work"_qs, 2}, {u"r1"_qs, u"personal"_qs, 5}}));
    }

    // Ids in the queue must not be used twice, so that an id kept elsewhere can never come to mean
    // a later action. AUTOINCREMENT guarantees this; a plain integer key in SQLite may reuse the
    // highest id once its row is deleted.
    void actionQueueIdsOnlyIncrease()
    {
        auto database = openStore(freshPath());
        AppDatabase &d = *database;
        db::ActionQueueCompanion record;
        record.contextId = u"personal"_qs;
        record.resourceId = u"r1"_qs;
        record.action = u"turn_on"_qs;
        record.paramsJson = u"{}"_qs;
        record.createdAt = kCreated;
        record.updatedAt = kCreated;
        // For this table the insert returns the generated id. The same record can be inserted
        // twice because it carries no id of its own.
        const qint64 first = await(d.insert(d.actionQueue(), record));
        const qint64 second = await(d.insert(d.actionQueue(), record));
        QCOMPARE(second, first + 1);
        await(d.deleteWhere(d.actionQueue(), d.actionQueue().id.equals(second)));
        // With ids 1 and 2 given out and 2 deleted, the next must be 3. Without AUTOINCREMENT
        // SQLite would take the highest remaining id plus one and give out 2 again.
        QCOMPARE(await(d.insert(d.actionQueue(), record)), second + 1);

        // Holds just the columns to change. The action, its parameters and createdAt are absent
        // and stay as queued.
        db::ActionQueueCompanion failed;
        failed.status = u"failed"_qs;
        failed.attempts = 2;
        failed.updatedAt = kCreated;
        QCOMPARE(await(d.update(d.actionQueue(), failed, d.actionQueue().id.equals(first))),
                 qint64(1));
        const auto row =
            await(d.selectOne(d.actionQueue(), {.where = d.actionQueue().id.equals(first)}));
        QCOMPARE(row->status, QStringLiteral("failed"));
        QCOMPARE(row->attempts, qint64(2));
    }

    // Builds rows from hand-made results, without a database. The prefix is for queries that label
    // columns with a table alias: with "a" the builder looks for a.id, without one for id.
    void rowBuilderReadsLabelsWithOrWithoutPrefix()
    {
        const db::AreasTable areas;
        const sql::SqlRow prefixed({u"a.id"_qs, u"a.name"_qs, u"a.description"_qs},
                                   {u"ar1"_qs, u"Kitchen"_qs, nullptr});
        const db::Area area = areas.buildRow(prefixed, u"a"_qs);
        QCOMPARE(area, (db::Area{u"ar1"_qs, u"Kitchen"_qs, std::nullopt}));
        // Labels of the other form are not looked at.
        QVERIFY_THROWS_EXCEPTION(StateError, areas.buildRow(prefixed));
        const sql::SqlRow bare({u"id"_qs, u"name"_qs}, {u"ar1"_qs, u"Kitchen"_qs});
        // The bare row has no description label at all. For a nullable column that reads as an
        // empty value, whereas a missing label for a required column throws, as the next check
        // shows.
        QCOMPARE(areas.buildRow(bare).description, std::optional<QString>());
        QVERIFY_THROWS_EXCEPTION(StateError, areas.buildRow(bare, u"a"_qs));
        // NULL in a NOT NULL column fails the read.
        QVERIFY_THROWS_EXCEPTION(
            StateError, areas.buildRow(sql::SqlRow({u"id"_qs, u"name"_qs}, {u"ar1"_qs, nullptr})));
        // So does a timestamp text that does not parse.
        const db::SyncCursorsTable cursors;
        // The error type tells the two failures apart: a missing or null required value is a
        // StateError, text that cannot be read as a timestamp is a FormatException.
        QVERIFY_THROWS_EXCEPTION(
            FormatException,
            cursors.buildRow(sql::SqlRow({u"entity_type"_qs, u"cursor_value"_qs, u"updated_at"_qs},
                                         {u"global"_qs, u"x"_qs, u"yesterday"_qs})));
    }

    // Fixes the text, JSON, column, equality and hash forms of row records, and the text form of
    // companions.
    void recordForms()
    {
        // The two timestamps are chosen for their edges. createdAt has whole milliseconds, so its
        // text ends in three digits, .006Z. updatedAt lies 1500 microseconds before the epoch,
        // which needs six digits, 23:59:59.998500Z.
        const db::Provider provider{u"p1"_qs,
                                    QString(),
                                    u"Hue"_qs,
                                    u"hue"_qs,
                                    u"connected"_qs,
                                    std::nullopt,
                                    DateTime::utc(2024, 1, 2, 3, 4, 5, 6),
                                    DateTime::fromMicrosecondsSinceEpoch(-1500, true)};
        QCOMPARE(provider.toString(),
                 QStringLiteral("Provider(id: p1, pluginId: , name: Hue, type: hue, status: "
                                "connected, lastSync: null, createdAt: 2024-01-02 03:04:05.006Z, "
                                "updatedAt: 1969-12-31 23:59:59.998500Z)"));
        // JSON carries timestamps as milliseconds since the epoch, rounded down: -1500
        // microseconds is -1.5 milliseconds and becomes -2, where plain integer division in C++
        // would give -1. Unlike in toColumns(), the null lastSync is kept, as an explicit null.
        QCOMPARE(json::compact(provider.toJson()),
                 QStringLiteral(R"({"id":"p1","pluginId":"","name":"Hue","type":"hue",)"
                                R"("status":"connected","lastSync":null,)"
                                R"("createdAt":1704164645006,"updatedAt":-2})"));
        // Empty nullable fields are left out of the column values.
        QStringList columns;
        for (const sql::ColumnValue &value : provider.toColumns())
            columns.append(value.column);
        QVERIFY(!columns.contains(u"last_sync"_qs));
        // Passing false keeps the null fields too, so all eight columns of providers are there,
        // last_sync included.
        QCOMPARE(provider.toColumns(false).size(), 8);

        db::Provider other = provider;
        QCOMPARE(other, provider);
        QCOMPARE(qHash(other), qHash(provider));
        // A single microsecond makes two records unequal, although their JSON would still show the
        // same millisecond.
        other.createdAt = other.createdAt.add(Micros(1));
        QVERIFY(other != provider);

        db::SettingsCompanion setting;
        setting.key = u"active_context"_qs;
        // Absent fields are printed as well, so a log line shows what a record leaves out. The
        // text key of settings is not the row id, which is why the companion has a separate rowid
        // field.
        QCOMPARE(setting.toString(),
                 QStringLiteral("SettingsCompanion(key: Value(active_context), value: "
                                "Value.absent(), rowid: Value.absent())"));
        db::AreasCompanion area;
        area.description = std::optional<QString>();
        // Present null and absent must look different in the text, because an update treats them
        // differently.
        QVERIFY(area.toString().contains(QStringLiteral("description: Value(null)")));
        // The auto-incrementing key stands in for the row id.
        QVERIFY(!db::ActionQueueCompanion{}.toString().contains(QStringLiteral("rowid")));
    }
};

KESTRUNE_TEST(TestSchema)
#include "tst_schema.moc"
