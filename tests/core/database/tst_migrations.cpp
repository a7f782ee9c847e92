#include "await.h"
#include "core/database/app_database.h"
#include "raw_sqlite.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace kestrune;
using kestrune::test::await;
using kestrune::test::RawSqlite;
using kestrune::test::writeFixture;

namespace {

// Differs from the fixed clock used in the upgrade test, so old rows and freshly seeded ones can
// be told apart by their times.
const QString kOld = u"2023-05-01T10:00:00.000Z"_qs;

// A store as version 1 wrote it: no context columns, no later tables, user version 1.
QString versionOneScript(bool withEvents = true)
{
    // The arg call below replaces each %1 in the script with the old time. The "personal" context
    // has an unusual parent, type, name and metadata, so it shows which of these columns seeding
    // overwrites.
    QString script = uR"(
        CREATE TABLE migration_state (version INTEGER NOT NULL);
        INSERT INTO migration_state VALUES (1);
        CREATE TABLE contexts (id TEXT NOT NULL PRIMARY KEY, parent_id TEXT NULL,
            type TEXT NOT NULL, name TEXT NOT NULL, metadata_json TEXT NOT NULL,
            created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        INSERT INTO contexts VALUES ('personal', 'root', 'old', 'Old name', '{"x":1}',
            '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z');
        CREATE TABLE providers (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL,
            type TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL,
            updated_at TEXT NOT NULL);
        INSERT INTO providers VALUES ('p1', 'Hue', 'hue', 'connected', '%1', '%1');
        CREATE TABLE resources (id TEXT NOT NULL PRIMARY KEY, provider_id TEXT NOT NULL,
            external_id TEXT NOT NULL, name TEXT NOT NULL, resource_type TEXT NOT NULL,
            metadata_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
            UNIQUE (provider_id, external_id));
        INSERT INTO resources VALUES ('r1', 'p1', 'x1', 'Lamp', 'light', '{}', '%1', '%1');
        CREATE TABLE capabilities (resource_id TEXT NOT NULL, capability_name TEXT NOT NULL,
            PRIMARY KEY (resource_id, capability_name));
        CREATE TABLE areas (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL, description TEXT);
        CREATE TABLE resource_areas (resource_id TEXT NOT NULL, area_id TEXT NOT NULL,
            PRIMARY KEY (resource_id, area_id));
        CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL);
        CREATE TABLE favorites (resource_id TEXT NOT NULL PRIMARY KEY,
            sort_order INTEGER NOT NULL);
        INSERT INTO favorites VALUES ('r1', 4);
        PRAGMA user_version = 1;
    )"_qs.arg(kOld);
    // Events are added apart from the rest so that a caller can leave the table out and make an
    // upgrade step fail.
    if (withEvents) {
        script += uR"(
            CREATE TABLE events (id TEXT NOT NULL PRIMARY KEY, provider_id TEXT NOT NULL,
                resource_id TEXT NOT NULL, event_type TEXT NOT NULL, severity TEXT NOT NULL,
                payload_json TEXT NOT NULL, created_at TEXT NOT NULL);
            INSERT INTO events VALUES ('e1', 'p1', 'r1', 'state', 'info', '{}', '%1');
        )"_qs.arg(kOld);
    }
    return script;
}

QStringList tableNames(RawSqlite &raw)
{
    QStringList names;
    // SQLite creates sqlite_sequence itself when a table uses AUTOINCREMENT, so it does not count
    // as one of the store's tables.
    for (const QVariantList &row :
         raw.rows(u"SELECT name FROM sqlite_master WHERE type = "
                  "'table' AND name <> 'sqlite_sequence' ORDER BY name"_qs))
        names.append(row.first().toString());
    return names;
}

} // namespace

/// Upgrades of files written by earlier versions, and the repairs of every opening.
class TestMigrations : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_count = 0;

    // Only names a new path; the file comes into being when a fixture or a store first opens it.
    QString freshPath() { return m_dir.filePath(QStringLiteral("old%1.sqlite").arg(++m_count)); }

    // Building the store does not yet report upgrade errors. They come out of this first query,
    // which is why the tests that expect a failure put this call, and not the constructor, inside
    // their try block.
    static void open(AppDatabase &database) { await(database.customSelect(u"SELECT 1"_qs)); }

private Q_SLOTS:
    void versionOneRunsEveryStep()
    {
        const QString path = freshPath();
        writeFixture(path, versionOneScript());
        const DateTime seededAt = DateTime::utc(2024, 7, 1, 8, 30);
        // Fixed before the store opens, because seeding stamps the contexts with the current time
        // and the exact text is compared below.
        ScopedClock clock(std::make_shared<FixedClock>(seededAt));
        AppDatabase database{sql::DatabaseLocation::file(path)};
        open(database);

        RawSqlite raw(path);
        QCOMPARE(tableNames(raw).size(), 22);
        // Both copies of the version have to arrive at 10, and the state table must still hold a
        // single row.
        QCOMPARE(raw.scalar(u"PRAGMA user_version"_qs).toInt(), 10);
        QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                 (QList<QVariantList>{{qlonglong(10)}}));
        // Old rows take the defaults of the added columns.
        QCOMPARE(raw.rows(u"SELECT plugin_id, last_sync FROM providers"_qs),
                 (QList<QVariantList>{{QString(), QVariant()}}));
        QCOMPARE(raw.rows(u"SELECT context_id, category, state_json, health_status, "
                          "health_summary_json FROM resources"_qs),
                 (QList<QVariantList>{
                     {u"personal"_qs, u"device"_qs, u"{}"_qs, u"unknown"_qs, u"{}"_qs}}));
        // Events, like resources and favourites, had no context before and are all placed in
        // "personal".
        QCOMPARE(raw.scalar(u"SELECT context_id FROM events"_qs).toString(), u"personal"_qs);
        QCOMPARE(raw.rows(u"SELECT resource_id, sort_order, context_id FROM favorites"_qs),
                 (QList<QVariantList>{{u"r1"_qs, qlonglong(4), u"personal"_qs}}));
        // Seeding refreshes a stored context but keeps its parent.
        const QString seeded = u"2024-07-01T08:30:00.000Z"_qs;
        // For "personal" only the parent "root" survives; type, name, metadata and both times are
        // replaced, created_at included. "work" was not in the old file and is added without a
        // parent.
        QCOMPARE(raw.rows(u"SELECT id, parent_id, type, name, metadata_json, created_at, "
                          "updated_at FROM contexts ORDER BY id"_qs),
                 (QList<QVariantList>{
                     {u"personal"_qs, u"root"_qs, u"personal"_qs, u"Personal"_qs, u"{}"_qs, seeded,
                      seeded},
                     {u"work"_qs, QVariant(), u"work"_qs, u"Work"_qs, u"{}"_qs, seeded, seeded}}));

        // The upgraded tables read and write like new ones, the INTEGER last_sync included.
        const auto &providers = database.providers();
        QCOMPARE(await(database.select(providers)).first().pluginId, QString());
        db::ProvidersCompanion synced;
        synced.lastSync = std::optional<DateTime>(seededAt);
        await(database.update(providers, synced, providers.id.equals(u"p1"_qs)));
        // Integer affinity in SQLite converts only text that looks like a number, so the ISO time
        // is kept as text in this column and can be parsed again.
        QCOMPARE(raw.scalar(u"SELECT last_sync FROM providers"_qs).toString(), seeded);
        QCOMPARE(await(database.select(providers)).first().lastSync,
                 std::optional<DateTime>(seededAt));

        // Favourites are keyed by resource and context, as in a new file: the old row is
        // updated in its context and the same resource is pinned in another.
        const auto &favorites = database.favorites();
        // No context is given, so the row goes to "personal", where the order changes from 4 to 2.
        // With the old key on resource_id alone, the next upsert would have overwritten this row,
        // not added a second one.
        await(database.upsert(favorites, db::FavoritesCompanion::insert(u"r1"_qs, 2)));
        await(database.upsert(favorites, db::FavoritesCompanion::insert(u"r1"_qs, 5, u"work"_qs)));
        QCOMPARE(raw.rows(u"SELECT resource_id, context_id, sort_order FROM favorites "
                          "ORDER BY context_id"_qs),
                 (QList<QVariantList>{{u"r1"_qs, u"personal"_qs, qlonglong(2)},
                                      {u"r1"_qs, u"work"_qs, qlonglong(5)}}));
        // SQLite keeps the statement without "IF NOT EXISTS" and the final ";".
        QString created = favorites.createStatement();
        created.replace(u"IF NOT EXISTS "_qs, QString()).chop(1);
        // Comparing the whole definition covers columns, defaults and key at once, so an upgraded
        // table cannot drift from what a new file gets.
        QCOMPARE(
            raw.scalar(u"SELECT sql FROM sqlite_master WHERE name = 'favorites'"_qs).toString(),
            created);
    }

    void versionSixDropsRetiredTables()
    {
        const QString path = freshPath();
        // The file holds retired tables, one of them with a row, and a search index. The core
        // tables are missing on purpose, so their presence afterwards can only come from the
        // opening.
        writeFixture(path, uR"(
            CREATE TABLE migration_state (version INTEGER NOT NULL);
            INSERT INTO migration_state VALUES (6);
            CREATE TABLE messages (id TEXT PRIMARY KEY, body TEXT);
            INSERT INTO messages VALUES ('m1', 'hello');
            CREATE TABLE message_channels (id TEXT PRIMARY KEY);
            CREATE TABLE calendar_events (id TEXT PRIMARY KEY);
            CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT);
            CREATE TABLE incidents (id TEXT PRIMARY KEY, title TEXT);
            CREATE TABLE search_index (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,
                context_id TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL DEFAULT '',
                PRIMARY KEY (entity_type, entity_id));
            INSERT INTO search_index (entity_type, entity_id, context_id, title) VALUES
                ('message', 'm1', 'personal', 'Hello'), ('task', 't1', 'personal', 'Do'),
                ('incident', 'i1', 'work', 'Down'), ('calendar', 'c1', 'work', 'Meet'),
                ('resource', 'r1', 'personal', 'Lamp'), ('resource', 'r2', 'work', 'Fan');
            PRAGMA user_version = 6;
        )"_qs);
        AppDatabase database{sql::DatabaseLocation::file(path)};
        open(database);

        RawSqlite raw(path);
        const QStringList tables = tableNames(raw);
        // Qt's failure text would show only the condition, so the name of the surviving table is
        // passed along as the message.
        for (const QString &gone : {u"messages"_qs, u"message_channels"_qs, u"calendar_events"_qs,
                                    u"tasks"_qs, u"incidents"_qs})
            QVERIFY2(!tables.contains(gone), qPrintable(gone));
        // Step 6 is not rerun, but the opening makes sure of the core tables.
        QVERIFY(tables.contains(u"scenes"_qs));
        QVERIFY(tables.contains(u"contexts"_qs));
        QVERIFY(tables.contains(u"alerts"_qs));
        // The index has six rows. Those for message, task, incident and calendar go together with
        // their tables, which leaves the two resources.
        QCOMPARE(raw.rows(u"SELECT entity_id FROM search_index ORDER BY entity_id"_qs),
                 (QList<QVariantList>{{u"r1"_qs}, {u"r2"_qs}}));
        QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                 (QList<QVariantList>{{qlonglong(10)}}));
    }

    void laterVersionRunsNoStepButRepairsAlerts()
    {
        const QString path = freshPath();
        // Version 12 is above the 10 this program upgrades to. The alerts table lacks history_json
        // and allows NULL where a1 then has it: provider_id, title and summary. Row a2 is filled
        // in, so a repair that overwrote good values would show.
        writeFixture(path, uR"(
            CREATE TABLE migration_state (version INTEGER NOT NULL);
            INSERT INTO migration_state VALUES (12);
            CREATE TABLE tasks (id TEXT PRIMARY KEY);
            CREATE TABLE alerts (id TEXT NOT NULL PRIMARY KEY, context_id TEXT NOT NULL,
                provider_id TEXT, resource_id TEXT, severity TEXT NOT NULL,
                status TEXT NOT NULL, title TEXT, summary TEXT, source_event_id TEXT,
                assigned_to TEXT, acknowledged_at TEXT, suppressed_until TEXT,
                created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            INSERT INTO alerts (id, context_id, provider_id, severity, status, title, summary,
                created_at, updated_at) VALUES
                ('a1', 'personal', NULL, 'high', 'open', NULL, NULL, '2024-01-01T00:00:00.000Z',
                 '2024-01-01T00:00:00.000Z'),
                ('a2', 'work', 'p1', 'low', 'open', 'Kept', 'Also kept',
                 '2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000');
            PRAGMA user_version = 12;
        )"_qs);
        AppDatabase database{sql::DatabaseLocation::file(path)};
        open(database);

        RawSqlite raw(path);
        // No upgrade step ran (step 8 would drop tasks) and the version row is untouched.
        QVERIFY(tableNames(raw).contains(u"tasks"_qs));
        QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                 (QList<QVariantList>{{qlonglong(12)}}));
        // The missing history column is added with "[]", and a1's NULL texts become empty strings.
        // The values of a2 stay as they were.
        QCOMPARE(
            raw.rows(u"SELECT id, provider_id, title, summary, history_json FROM alerts "
                     "ORDER BY id"_qs),
            (QList<QVariantList>{{u"a1"_qs, QString(), QString(), QString(), u"[]"_qs},
                                 {u"a2"_qs, u"p1"_qs, u"Kept"_qs, u"Also kept"_qs, u"[]"_qs}}));
        // Missing core tables come back empty; contexts are not seeded here.
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM contexts"_qs).toInt(), 0);
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM scenes"_qs).toInt(), 0);
        // The later version's own number stays, so its program does not upgrade it again.
        QCOMPARE(raw.scalar(u"PRAGMA user_version"_qs).toInt(), 12);

        // The repaired alerts read; a stored time without zone is UTC.
        const QList<db::Alert> alerts =
            await(database.select(database.alerts(), {.orderBy = {database.alerts().id.asc()}}));
        QCOMPARE(alerts.size(), 2);
        // The stored text of a2 has no trailing Z, yet it must equal midnight UTC and not midnight
        // in the process's zone.
        QCOMPARE(alerts.at(1).createdAt, DateTime::utc(2024, 1, 1));
        // resource_id was NULL too, but it stays absent, unlike provider_id, which the repair
        // turned into an empty string.
        QVERIFY(!alerts.at(0).resourceId);
    }

    void unknownStepFailsTheOpening()
    {
        const QString path = freshPath();
        // The next step is taken from user_version: -2 + 1 = -1, which no step handles. The 3 in
        // migration_state has no part in that choice, as the error text names -1.
        writeFixture(path, uR"(
            CREATE TABLE migration_state (version INTEGER NOT NULL);
            INSERT INTO migration_state VALUES (3);
            PRAGMA user_version = -2;
        )"_qs);
        AppDatabase database{sql::DatabaseLocation::file(path)};
        try {
            open(database);
            QFAIL("an unknown step passed");
        } catch (const sql::UnsupportedError &error) {
            // std::current_exception gives the error only while a handler is active, so the text
            // is taken inside the catch block.
            QCOMPARE(errorText(std::current_exception()),
                     u"Unsupported operation: Unknown schema version: -1"_qs);
        }
        // A refused opening must change neither copy of the version.
        RawSqlite raw(path);
        QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                 (QList<QVariantList>{{qlonglong(3)}}));
        QCOMPARE(raw.scalar(u"PRAGMA user_version"_qs).toInt(), -2);
    }

    void failedStepKeepsTheOldVersionAndIsRetried()
    {
        const QString path = freshPath();
        // Without the events table, the step that adds a column to it has nothing to alter and
        // fails.
        writeFixture(path, versionOneScript(false));
        {
            // The inner scope destroys the store before the raw connection works on the file and
            // before a second store opens it.
            AppDatabase database{sql::DatabaseLocation::file(path)};
            try {
                open(database);
                QFAIL("step 2 passed without an events table");
            } catch (const sql::SqliteException &error) {
                QVERIFY2(error.message().contains(u"no such table: events"_qs),
                         qPrintable(error.message()));
                // The error carries its statement, which shows that the opening stopped at the
                // events change and not at some other missing table.
                QVERIFY(error.statement().startsWith(u"ALTER TABLE events"_qs));
            }
        }
        {
            RawSqlite raw(path);
            // Still 1 in both places, so the next opening starts again with the step that failed.
            QCOMPARE(raw.scalar(u"PRAGMA user_version"_qs).toInt(), 1);
            QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                     (QList<QVariantList>{{qlonglong(1)}}));
            // Columns added before the failure stay; the rerun skips them.
            raw.exec(u"CREATE TABLE events (id TEXT NOT NULL PRIMARY KEY, provider_id TEXT NOT "
                     "NULL, resource_id TEXT NOT NULL, event_type TEXT NOT NULL, severity TEXT NOT "
                     "NULL, payload_json TEXT NOT NULL, created_at TEXT NOT NULL)"_qs);
        }
        // With events now in the form version 1 gave it, the second opening repeats the failed
        // step and goes on to 10.
        AppDatabase database{sql::DatabaseLocation::file(path)};
        open(database);
        RawSqlite raw(path);
        QCOMPARE(raw.rows(u"SELECT version FROM migration_state"_qs),
                 (QList<QVariantList>{{qlonglong(10)}}));
        // The column must be there exactly once. SQLite rejects adding a column that already
        // exists, so a rerun that did not check first would have thrown in open above.
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM pragma_table_info('resources') WHERE name = "
                            "'context_id'"_qs)
                     .toInt(),
                 1);
    }

    void currentVersionOnlyRepairs()
    {
        const QString path = freshPath();
        {
            AppDatabase database{sql::DatabaseLocation::file(path)};
            open(database);
            // A row of user data, read again at the end to show that the repair left it alone.
            await(database.insert(database.settings(),
                                  db::SettingsCompanion::insert(u"k"_qs, u"v"_qs)));
            // Closed and awaited before the raw connection drops tables from the same file.
            await(database.close());
        }
        // The two dropped tables are left out of the comparison. The patterns have wildcards on
        // both sides, so indexes with either word in their name are left out as well.
        const QString schemaQuery = u"SELECT name, sql FROM sqlite_master WHERE name NOT LIKE "
                                    "'%contexts%' AND name NOT LIKE '%scenes%' ORDER BY name"_qs;
        QList<QVariantList> before;
        {
            RawSqlite raw(path);
            // Only the tables go; user_version still says current, so the next opening has no
            // upgrade step to run and has to restore them by repair.
            raw.exec(u"DROP TABLE scenes; DROP TABLE contexts;"_qs);
            before = raw.rows(schemaQuery);
        }
        AppDatabase database{sql::DatabaseLocation::file(path)};
        open(database);
        RawSqlite raw(path);
        // The tables exist again but are empty: the contexts seeded when the file was made are not
        // seeded a second time by a repair.
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM contexts"_qs).toInt(), 0);
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM scenes"_qs).toInt(), 0);
        QCOMPARE(raw.rows(u"SELECT key, value FROM settings"_qs),
                 (QList<QVariantList>{{u"k"_qs, u"v"_qs}}));
        // Nothing else changed.
        QCOMPARE(raw.rows(schemaQuery), before);
    }
};

KESTRUNE_TEST(TestMigrations)
#include "tst_migrations.moc"
