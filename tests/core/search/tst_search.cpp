#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"
#include "core/search/trigram_index.h"

#include "../repositories/repository_fixture.h"
#include "await.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

using namespace kestrune;
using test::await;

namespace {

/// A store with one item of each kind, in the work context.
struct SearchFixture : test::DatabaseFixture
{
    SearchIndexService index{db};
    int uuids = 0;
    SearchService search{db, [this] { return QStringLiteral("uuid-%1").arg(++uuids); }};

    SearchFixture()
    {
        ResourceModel r;
        r.id = QStringLiteral("r1");
        r.providerId = QStringLiteral("p1");
        r.externalId = QStringLiteral("x1");
        r.contextId = QStringLiteral("work");
        r.name = QStringLiteral("Front Door Camera");
        r.type = QStringLiteral("camera");
        await(SqlResourceRepository(db).upsert(r));

        ProviderModel p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Hue Bridge");
        p.type = QStringLiteral("home_assistant");
        await(SqlProviderRepository(db).upsert(p));

        AlertModel a;
        a.id = QStringLiteral("a1");
        a.contextId = QStringLiteral("work");
        a.providerId = QStringLiteral("p1");
        a.title = QStringLiteral("Battery low");
        a.summary = QStringLiteral("Replace soon");
        await(SqlAlertRepository(db).upsert(a));

        EventModel e;
        e.id = QStringLiteral("e1");
        e.contextId = QStringLiteral("work");
        e.providerId = QStringLiteral("p1");
        e.resourceId = QStringLiteral("r1");
        e.type = QStringLiteral("motion.detected");
        await(SqlEventRepository(db).insert(e));
    }

    /// Events "bulk-1".. of types "bulk.event.1"..
    void addBulkEvents(int count)
    {
        await(db->customStatement(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO events (id, provider_id, resource_id, event_type, severity, "
                "payload_json, created_at, context_id) SELECT 'bulk-' || i, 'p1', 'r1', "
                "'bulk.event.' || i, 'info', '{}', created_at, 'work' FROM n, "
                "(SELECT created_at FROM events LIMIT 1)")
                .arg(count),
            {}, {QStringLiteral("events")}));
    }

    /// Resources named `name` followed by their number, from `first` to `last`, ids `prefix`
    /// followed by the number.
    void addResources(int first, int last, const QString &prefix, const QString &name)
    {
        await(db->customStatement(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO resources (id, provider_id, external_id, name, resource_type, "
                "metadata_json, created_at, updated_at, context_id) SELECT ?1 || i, 'p1', ?1 || i, "
                "?2 || i, 'lamp', '{}', created_at, updated_at, 'work' FROM n, "
                "(SELECT created_at, updated_at FROM resources LIMIT 1)")
                .arg(first)
                .arg(last),
            {prefix, name}, {QStringLiteral("resources")}));
    }

    /// Thousands of lamps between the first resource and a porch, in the index, so that a read
    /// of its rows that holds no "o" lasts; and a ticket whose first screen is due at once.
    std::shared_ptr<SearchTicket> lampsThenAPorch()
    {
        addResources(2, 5000, QStringLiteral("lamp-"), QStringLiteral("Lamp "));
        addResources(9999, 9999, QStringLiteral("porch-"), QStringLiteral("Porch "));
        await(index.rebuild());
        auto ticket = std::make_shared<SearchTicket>();
        ticket->firstScreenDue = std::chrono::milliseconds(0);
        return ticket;
    }

    QList<SearchResult> find(const QString &text, std::optional<QString> context = std::nullopt)
    {
        return await(search.search(text, std::move(context)));
    }

    /// The titles a search for the text must give, read straight from the tables: the index's
    /// entries whose title or body holds it (lower case), else the tables' rows whose name holds
    /// it; in the context, but for providers.
    QStringList rule(const QString &text, const std::optional<QString> &context)
    {
        const QString needle = text.toLower();
        const auto matching = [&](const QString &sql, int texts) {
            QStringList out;
            for (const sql::SqlRow &row : await(db->customSelect(sql))) {
                if (context && !row.at(0).isNull() && row.at(0).text() != *context)
                    continue;
                for (int i = 1; i <= texts; ++i) {
                    if (row.at(i).text().toLower().contains(needle)) {
                        out.append(row.at(1).text());
                        break;
                    }
                }
            }
            return out;
        };
        QStringList hits =
            matching("SELECT context_id, title, body FROM search_index ORDER BY rowid", 2);
        if (!hits.isEmpty())
            return hits;
        for (const char *sql : {"SELECT context_id, name FROM resources ORDER BY rowid",
                                "SELECT context_id, title FROM alerts ORDER BY rowid",
                                "SELECT NULL, name FROM providers ORDER BY rowid",
                                "SELECT context_id, event_type FROM events ORDER BY rowid"})
            hits += matching(QString::fromLatin1(sql), 1);
        return hits;
    }
};

QStringList titles(const QList<SearchResult> &hits)
{
    QStringList seen;
    for (const SearchResult &hit : hits)
        seen.append(hit.title);
    return seen;
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void indexHitsByTitleOrBody_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("route");
        QTest::newRow("resource name") << "door"
                                       << "resource"
                                       << "Front Door Camera"
                                       << "/resources/r1";
        QTest::newRow("case ignored") << "CAM"
                                      << "resource"
                                      << "Front Door Camera"
                                      << "/resources/r1";
        QTest::newRow("alert summary") << "replace"
                                       << "alert"
                                       << "Battery low"
                                       << "/alerts";
        QTest::newRow("provider type") << "home_ass"
                                       << "provider"
                                       << "Hue Bridge"
                                       << "/settings/providers";
        QTest::newRow("event type") << "motion"
                                    << "event"
                                    << "motion.detected"
                                    << "/settings/events";
    }

    void indexHitsByTitleOrBody()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(QString, route);
        SearchFixture f;
        await(f.index.rebuild());
        QCOMPARE(f.find(text), (QList<SearchResult>{{type, title, route}}));
        QCOMPARE(f.count("search_index", "entity_type = 'query'"), 0);
    }

    void eventFoundByResourceIdOnlyThroughTheIndex()
    {
        SearchFixture f;
        await(f.index.rebuild());
        // "r1" is the body of the event entry; the resource's own entry has body "camera".
        QCOMPARE(f.find("r1"),
                 (QList<SearchResult>{{"event", "motion.detected", "/settings/events"}}));
        await(f.db->customStatement("DELETE FROM search_index", {}, {"search_index"}));
        QCOMPARE(f.find("r1"), QList<SearchResult>{});
    }

    // A search typed while bulk work waits in line runs first: it answers from the store as it
    // was before the queued rename.
    void searchGoesAheadOfQueuedWork()
    {
        SearchFixture f;
        await(f.index.rebuild());
        auto started = std::make_shared<QSemaphore>();
        auto held = std::make_shared<QSemaphore>();
        auto holding = f.db->run([=](sql::SqlConnection &) {
            started->release();
            held->acquire();
        });
        started->acquire();
        auto rename = f.db->run([](sql::SqlConnection &c) {
            c.execute("UPDATE resources SET name = 'Garage' WHERE id = 'r1'");
            c.execute("UPDATE search_index SET title = 'Garage' WHERE entity_id = 'r1'");
            c.markTablesChanged({"resources", "search_index"});
        });
        auto searching = f.search.search(QStringLiteral("front door"));
        held->release();
        await(std::move(holding));
        const QList<SearchResult> hits = await(std::move(searching));
        await(std::move(rename));
        QCOMPARE(hits, (QList<SearchResult>{{"resource", "Front Door Camera", "/resources/r1"}}));
    }

    void missInContextFallsBackAndRecordsTheQuery()
    {
        SearchFixture f;
        await(f.index.rebuild());
        QCOMPARE(f.find("door", QStringLiteral("personal")), QList<SearchResult>{});
        const QList<sql::SqlRow> rows =
            await(f.db->customSelect("SELECT entity_id, context_id, title, body FROM search_index "
                                     "WHERE entity_type = 'query'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("entity_id").text(), QStringLiteral("uuid-1"));
        QCOMPARE(rows[0].value("context_id").text(), QStringLiteral("personal"));
        QCOMPARE(rows[0].value("title").text(), QStringLiteral("door"));
        QCOMPARE(rows[0].value("body").text(), QStringLiteral("0 results"));
    }

    void recordedQueryAnswersTheNextSearchUntilTheRebuild()
    {
        SearchFixture f;
        // Empty index: the fallback finds the resource and records " Door" with its count.
        QCOMPARE(f.find(" Door"),
                 (QList<SearchResult>{{"resource", "Front Door Camera", "/resources/r1"}}));
        QCOMPARE(f.count("search_index", "entity_type = 'query' AND body = '1 results' AND "
                                         "context_id = 'personal' AND title = ' Door'"),
                 1);
        // The same text now hits the recorded query and nothing new is recorded.
        QCOMPARE(f.find(" door"), (QList<SearchResult>{{"query", " Door", "/"}}));
        QCOMPARE(f.count("search_index"), 1);
        // Also its body.
        QCOMPARE(f.find("results"), (QList<SearchResult>{{"query", " Door", "/"}}));

        await(f.index.rebuild());
        QCOMPARE(f.count("search_index", "entity_type = 'query'"), 0);
        QCOMPARE(f.find(" door").first().type, QStringLiteral("resource"));
    }

    // Recorded queries stay out of the trigram indexes and are read beside them: the hits of
    // both come in index order, and a row that becomes or stops being a query is found once.
    void recordedQueriesBesideTheIndex_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<QString>("missed");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("hits");
        const QString entry = QStringLiteral("resource|Front Door Camera|/resources/r1");
        QTest::newRow("query after an entry")
            << true << "door x" << QString() << QStringList{entry, "query|door x|/"};
        QTest::newRow("query before an entry")
            << false << "door x"
            << "INSERT INTO search_index VALUES ('resource', 'r9', 'work', 'Door Bell', 'bell')"
            << QStringList{"query|door x|/", "resource|Door Bell|/resources/r9"};
        QTest::newRow("non-ASCII query, other case")
            << true << "DOOR \u00c4" << QString() << QStringList{entry, "query|DOOR \u00c4|/"};
        QTest::newRow("entry turned into a query")
            << true << "door x"
            << "UPDATE search_index SET entity_type = 'query' WHERE entity_id = 'r1'"
            << QStringList{"query|Front Door Camera|/", "query|door x|/"};
        QTest::newRow("query turned into an entry")
            << true << "door x"
            << "UPDATE search_index SET entity_type = 'resource', entity_id = 'r9' WHERE "
               "entity_type = 'query'"
            << QStringList{entry, "resource|door x|/resources/r9"};
    }

    void recordedQueriesBesideTheIndex()
    {
        QFETCH(bool, rebuild);
        QFETCH(QString, missed);
        QFETCH(QString, change);
        QFETCH(QStringList, hits);
        SearchFixture f;
        if (rebuild)
            await(f.index.rebuild());
        QCOMPARE(f.find(missed), QList<SearchResult>{});
        if (!change.isEmpty())
            await(f.db->customStatement(change, {}, {"search_index"}));
        QStringList seen;
        for (const SearchResult &hit : f.find(QStringLiteral("door")))
            seen.append(QStringList{hit.type, hit.title, hit.route}.join('|'));
        QCOMPARE(seen, hits);
        QCOMPARE(f.count("search_index", "entity_type = 'query' AND title = 'door'"), 0);
    }

    void providerInAnotherContextOnlyThroughTheFallback()
    {
        SearchFixture f;
        await(f.index.rebuild());
        // The provider's entry is filed under "personal": not an index hit for "work".
        QCOMPARE(f.find("hue", QStringLiteral("work")),
                 (QList<SearchResult>{{"provider", "Hue Bridge", "/settings/providers"}}));
        QCOMPARE(f.count("search_index", "entity_type = 'query' AND context_id = 'work' AND "
                                         "body = '1 results'"),
                 1);
    }

    void fallbackHonoursTheContextForAllButProviders()
    {
        SearchFixture f;
        QCOMPARE(f.find("e", QStringLiteral("personal")),
                 (QList<SearchResult>{{"provider", "Hue Bridge", "/settings/providers"}}));
        QCOMPARE(f.find("e", QStringLiteral("work")).size(), 4);
    }

    void rebuildReplacesTheWholeIndex()
    {
        SearchFixture f;
        await(f.db->customStatement("INSERT INTO search_index VALUES ('query', 'old', "
                                    "'personal', 'stale', '0 results')",
                                    {}, {"search_index"}));
        await(f.index.rebuild());
        await(f.index.rebuild());
        QCOMPARE(f.count("search_index"), 4);
        const QList<sql::SqlRow> rows = await(f.db->customSelect(
            "SELECT entity_type, context_id, title, body FROM search_index ORDER BY rowid"));
        QStringList seen;
        for (const sql::SqlRow &row : rows)
            seen.append(QStringList{row.value("entity_type").text(), row.value("context_id").text(),
                                    row.value("title").text(), row.value("body").text()}
                            .join('|'));
        QCOMPARE(seen, (QStringList{"resource|work|Front Door Camera|camera",
                                    "alert|work|Battery low|Replace soon",
                                    "provider|personal|Hue Bridge|home_assistant",
                                    "event|work|motion.detected|r1"}));
    }

    // Texts that only match through Unicode lower case, characters SQL patterns treat
    // specially, and several hits whose order is the table order; each through the index and,
    // with the index emptied, through the tables.
    void sameHitsThroughIndexAndTables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fromIndex");
        QTest::addColumn<QStringList>("fromTables");
        const QString umlaut = QStringLiteral("\u00c4rger im Flur");
        const QString kelvin = QStringLiteral("\u212aitchen Light");
        const QString percent = QStringLiteral("100% humidity_max");
        const QString quoted = QStringLiteral("Lamp \"Desk\" OR *");
        const QString drop = QStringLiteral("Pump \U0001F4A7");
        const QString dotted = QStringLiteral("\u0130zmir Hall");
        QTest::newRow("non-ASCII lower case")
            << QStringLiteral("\u00e4rger") << QStringList{umlaut} << QStringList{umlaut};
        QTest::newRow("non-ASCII upper case")
            << QStringLiteral("\u00c4RGER") << QStringList{umlaut} << QStringList{umlaut};
        QTest::newRow("Kelvin sign lowers to k")
            << QStringLiteral("kitchen") << QStringList{kelvin} << QStringList{kelvin};
        QTest::newRow("percent") << QStringLiteral("0% h") << QStringList{percent}
                                 << QStringList{percent};
        QTest::newRow("underscore")
            << QStringLiteral("y_m") << QStringList{percent} << QStringList{percent};
        QTest::newRow("underscore is no wildcard")
            << QStringLiteral("d_or") << QStringList{} << QStringList{};
        QTest::newRow("percent is no wildcard")
            << QStringLiteral("front%camera") << QStringList{} << QStringList{};
        QTest::newRow("body, in table order")
            << QStringLiteral("SENSOR") << QStringList{umlaut, percent} << QStringList{};
        // The search's text must never read as a query of the trigram index.
        QTest::newRow("double quotes")
            << QStringLiteral("\"desk\"") << QStringList{quoted} << QStringList{quoted};
        QTest::newRow("query operators")
            << QStringLiteral("\" or *") << QStringList{quoted} << QStringList{quoted};
        QTest::newRow("operators are no wildcards")
            << QStringLiteral("lamp OR door") << QStringList{} << QStringList{};
        // Too short for trigrams: these take the index of characters and pairs.
        QTest::newRow("two characters")
            << QStringLiteral("FL") << QStringList{umlaut} << QStringList{umlaut};
        QTest::newRow("one character") << QStringLiteral("\u212a") << QStringList{kelvin, quoted}
                                       << QStringList{kelvin, quoted};
        QTest::newRow("two characters, non-ASCII upper case")
            << QStringLiteral("\u00c4R") << QStringList{umlaut} << QStringList{umlaut};
        QTest::newRow("pair only across words")
            << QStringLiteral("N ") << QStringList{kelvin} << QStringList{kelvin};
        QTest::newRow("both characters, never adjacent")
            << QStringLiteral("dk") << QStringList{} << QStringList{};
        QTest::newRow("quote alone")
            << QStringLiteral("\"") << QStringList{quoted} << QStringList{quoted};
        QTest::newRow("character outside the BMP")
            << QStringLiteral("\U0001F4A7") << QStringList{drop} << QStringList{drop};
        // Never an index's query, as UTF-8 cannot hold it; the test of UTF-16 text finds it.
        QTest::newRow("its first half alone")
            << QString(QChar(0xD83D)) << QStringList{drop} << QStringList{drop};
        QTest::newRow("upper case that lowers to two characters")
            << QStringLiteral("\u0130") << QStringList{dotted} << QStringList{dotted};
        const QStringList all = {
            "Front Door Camera", umlaut,       percent,          kelvin, quoted, drop, dotted,
            "Battery low",       "Hue Bridge", "motion.detected"};
        QTest::newRow("empty text matches all") << QString() << all << all;
    }

    void sameHitsThroughIndexAndTables()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fromIndex);
        QFETCH(QStringList, fromTables);
        SearchFixture f;
        const QString names[][3] = {
            {"r2", "\u00c4rger im Flur", "sensor"}, {"r3", "100% humidity_max", "sensor"},
            {"r4", "\u212aitchen Light", "light"},  {"r5", "Lamp \"Desk\" OR *", "lamp"},
            {"r6", "Pump \U0001F4A7", "pump"},      {"r7", "\u0130zmir Hall", "lamp"}};
        for (const auto &[id, name, type] : names) {
            ResourceModel r;
            r.id = id;
            r.providerId = QStringLiteral("p1");
            r.externalId = QStringLiteral("x-") + id;
            r.contextId = QStringLiteral("work");
            r.name = name;
            r.type = type;
            await(SqlResourceRepository(f.db).upsert(r));
        }
        await(f.index.rebuild());
        QCOMPARE(titles(f.find(text)), fromIndex);
        await(f.db->customStatement("DELETE FROM search_index", {}, {"search_index"}));
        QCOMPARE(titles(f.find(text)), fromTables);
    }

    // Once the trigram indexes are built, writes of every kind keep them true: a rename, a
    // removal, an insert, and a write made through another connection.
    void laterWritesAreFound()
    {
        SearchFixture f;
        await(f.search.prepare());
        QCOMPARE(f.find(QStringLiteral("door")).size(), 1);
        await(f.db->customStatement("DELETE FROM search_index", {}, {"search_index"}));
        await(f.db->customStatement("UPDATE resources SET name = 'Back Gate' WHERE id = 'r1'", {},
                                    {"resources"}));
        // Short texts first: every search that falls back to the tables records its text.
        QCOMPARE(f.find(QStringLiteral("ga")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("oo")).size(), 0);
        QCOMPARE(f.find(QStringLiteral("gate")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("door")).size(), 0);
        await(f.db->customStatement("DELETE FROM alerts", {}, {"alerts"}));
        QCOMPARE(f.find(QStringLiteral("ow")).size(), 0);
        QCOMPARE(f.find(QStringLiteral("battery")).size(), 0);

        // A second connection to the same file, as a second console window would hold.
        AppDatabase other{sql::DatabaseLocation::file(f.dir.filePath("kestrune_test.sqlite"))};
        await(other.customStatement(
            "INSERT INTO search_index (entity_type, entity_id, context_id, title, body) VALUES "
            "('resource', 'r9', 'work', 'Garden Pump', 'pump')"));
        await(other.close());
        const QList<SearchResult> pump = f.find(QStringLiteral("garden"));
        QCOMPARE(pump.size(), 1);
        QCOMPARE(pump.first().route, QStringLiteral("/resources/r9"));
        QCOMPARE(f.find(QStringLiteral("pu")).size(), 1);
    }

    // Enough rows at once that the indexes are written anew rather than row by row, and a
    // removal of every row of a table by a DELETE without WHERE.
    void manyLaterWritesAreFound()
    {
        SearchFixture f;
        await(f.search.prepare());
        QCOMPARE(f.find(QStringLiteral("door")).size(), 1);
        f.addBulkEvents(6000);
        QCOMPARE(f.find(QStringLiteral("bulk.event.5999")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("t.6")).size(), 112);
        await(f.db->customStatement("DELETE FROM events", {}, {"events"}));
        QCOMPARE(f.find(QStringLiteral("bulk.event.1")).size(), 0);
        QCOMPARE(f.find(QStringLiteral("tion.de")).size(), 0);
    }

    // Once built, the indexes follow each write as it ends, before any search: a write that
    // changes no searched text writes nothing into them (not even for thousands of rows), a
    // renamed row is found by its new text alone and a deleted one not at all.
    void indexesFollowEachWrite()
    {
        SearchFixture f;
        f.addBulkEvents(6000);
        await(f.search.prepare());
        await(f.db->customStatement("CREATE TEMP TABLE text_writes(n INTEGER)"));
        for (const char *table : {"trigram_text_events", "trigram_text_resources"}) {
            for (const char *what : {"INSERT", "UPDATE", "DELETE"})
                await(f.db->customStatement(
                    QStringLiteral("CREATE TEMP TRIGGER %1_%2 AFTER %2 ON temp.%1 BEGIN "
                                   "INSERT INTO text_writes VALUES (1); END")
                        .arg(QLatin1String(table), QLatin1String(what))));
        }

        await(f.db->customStatement("UPDATE events SET severity = 'warning'", {}, {"events"}));
        await(f.db->customStatement("UPDATE resources SET state_json = '{\"on\":1}'", {},
                                    {"resources"}));
        QCOMPARE(f.count("temp.text_writes"), 0);

        await(f.db->customStatement("UPDATE resources SET name = 'Back Gate' WHERE id = 'r1'", {},
                                    {"resources"}));
        // Brought up to date by the write's own job, not by the next search.
        QCOMPARE(f.rows("SELECT name FROM temp.trigram_text_resources"), QStringList{"Back Gate"});
        QCOMPARE(f.find(QStringLiteral("door")).size(), 0);
        QCOMPARE(f.find(QStringLiteral("gate")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("bulk.event.5999")).size(), 1);

        await(f.db->customStatement("DELETE FROM resources", {}, {"resources"}));
        await(f.db->customStatement("DELETE FROM events WHERE id LIKE 'bulk-%'", {}, {"events"}));
        QCOMPARE(f.count("temp.trigram_text_resources"), 0);
        QCOMPARE(f.count("temp.trigram_text_events"), 1);
        QCOMPARE(f.find(QStringLiteral("back")).size(), 0);
        QCOMPARE(f.find(QStringLiteral("bulk.event.1")).size(), 0);
    }

    // Built a few rows at a time while other jobs write: rows changed behind the build and
    // ahead of it, removed and added, are all found as they are at the end.
    void indexesBuiltInSlicesSeeWritesBetween()
    {
        SearchFixture f;
        f.addResources(2, 10, QStringLiteral("r"), QStringLiteral("Lamp "));
        const AppDatabaseTables *tables = &f.db->tables();
        const auto step = [&] {
            return await(f.db->run(
                [tables](sql::SqlConnection &c) { return trigram_index::prepare(c, *tables, 3); }));
        };
        QVERIFY(!step()); // the first three resources
        await(f.db->customStatement(
            "UPDATE resources SET name = 'Porch ' || substr(name, 6) WHERE id IN ('r2', 'r9')", {},
            {"resources"}));
        await(f.db->customStatement("DELETE FROM resources WHERE id IN ('r1', 'r10')", {},
                                    {"resources"}));
        int steps = 1;
        while (!step())
            QVERIFY(++steps < 20);
        // Complete and up to date before any search.
        QCOMPARE(f.rows("SELECT name FROM temp.trigram_text_resources ORDER BY rowid"),
                 f.rows("SELECT name FROM resources ORDER BY rowid"));
        QCOMPARE(titles(f.find(QStringLiteral("porch"))), (QStringList{"Porch 2", "Porch 9"}));
        QCOMPARE(titles(f.find(QStringLiteral("lamp"))),
                 (QStringList{"Lamp 3", "Lamp 4", "Lamp 5", "Lamp 6", "Lamp 7", "Lamp 8"}));
        QCOMPARE(f.find(QStringLiteral("door")).size(), 0);
    }

    // Many rows written since the build began are read from the table by a search, not listed
    // first: it finds their new texts, not their old ones.
    void searchWhileBuildingAfterManyWrites()
    {
        SearchFixture f;
        f.addResources(2, 6001, QStringLiteral("r"), QStringLiteral("Lamp "));
        const AppDatabaseTables *tables = &f.db->tables();
        QVERIFY(!await(f.db->run(
            [tables](sql::SqlConnection &c) { return trigram_index::prepare(c, *tables, 3000); })));
        await(f.db->customStatement(
            "UPDATE resources SET name = 'Porch ' || substr(name, 6) WHERE id <> 'r1'", {},
            {"resources"}));
        QCOMPARE(f.find(QStringLiteral("porch 1000")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("lamp 1000")).size(), 0);
        QCOMPARE(
            f.rows(
                "SELECT count(*) FROM temp.sqlite_master WHERE name = 'trigram_pending_resources'"),
            QStringList{"0"});
    }

    // A search made while the indexes are built a few rows at a time reads what they hold and
    // the tables for the rest: behind the build, ahead of it, rows written since it began,
    // rows the index leaves out (recorded queries) and the fallback to the tables all give the
    // hits of the rule, without the search building anything itself.
    void searchWhileBuildingGivesEveryHit()
    {
        SearchFixture f;
        f.addResources(2, 30, QStringLiteral("r"), QStringLiteral("Lamp "));
        f.addBulkEvents(25);
        await(f.index.rebuild());
        const AppDatabaseTables *tables = &f.db->tables();
        const auto step = [&] {
            return await(f.db->run(
                [tables](sql::SqlConnection &c) { return trigram_index::prepare(c, *tables, 7); }));
        };
        // Begun here: a search that finds no build under way begins one of its own.
        QVERIFY(!step());
        QCOMPARE(f.find(QStringLiteral("recorded miss")).size(), 0);
        const auto write = [&](const char *sql, const char *table) {
            await(
                f.db->customStatement(QString::fromLatin1(sql), {}, {QString::fromLatin1(table)}));
        };
        const QStringList texts = {"porch",       "porch 1", "orch",  "po",       "p",
                                   "lamp",        "lamp 2",  "amp 1", "la",       "bulk.event.2",
                                   "porch.event", "hue",     "ev",    "recorded", "nowhere"};
        int steps = 0;
        const auto check = [&] {
            const QStringList build = f.rows("SELECT position, last_rowid FROM temp.trigram_build");
            for (const QString &text : texts) {
                for (const std::optional<QString> &context :
                     {std::optional<QString>(), std::optional<QString>("work")}) {
                    const QStringList expected = f.rule(text, context);
                    const QStringList found = titles(f.find(text, context));
                    QVERIFY2(found == expected,
                             qPrintable(QStringLiteral("step %1, \"%2\" in %3: %4, not %5")
                                            .arg(steps)
                                            .arg(text, context.value_or("every context"),
                                                 found.join("|"), expected.join("|"))));
                }
            }
            // The search built nothing.
            QCOMPARE(f.rows("SELECT position, last_rowid FROM temp.trigram_build"), build);
        };
        while (!step()) {
            QVERIFY(++steps < 60);
            check();
            if (steps % 3 == 0) {
                // Behind the build and ahead of it: the first and the last lamp renamed, the
                // next one removed, a resource added, an event renamed; now and then the
                // index's entries written again.
                write("UPDATE resources SET name = 'Porch ' || rowid WHERE rowid IN ("
                      "(SELECT min(rowid) FROM resources WHERE name LIKE 'Lamp%'), "
                      "(SELECT max(rowid) FROM resources WHERE name LIKE 'Lamp%'))",
                      "resources");
                write("DELETE FROM resources WHERE rowid = "
                      "(SELECT min(rowid) FROM resources WHERE name LIKE 'Lamp%')",
                      "resources");
                f.addResources(100 + steps, 100 + steps, QStringLiteral("n"),
                               QStringLiteral("Porch "));
                write("UPDATE events SET event_type = 'porch.event' WHERE rowid = "
                      "(SELECT max(rowid) FROM events WHERE event_type LIKE 'bulk%')",
                      "events");
                if (steps % 6 == 0)
                    await(f.index.rebuild());
            }
        }
        QVERIFY(steps > 10);
        check();
    }

    // A connection no one prepares: its first search reads the tables and starts the build.
    void searchStartsTheBuildNoOneStarted()
    {
        SearchFixture f;
        f.addResources(2, 3000, QStringLiteral("lamp-"), QStringLiteral("Lamp "));
        await(f.index.rebuild());
        QCOMPARE(f.find(QStringLiteral("lamp 29")).size(), 111);
        // Built in slices by jobs of its own: waited for by the jobs queued behind them.
        for (int i = 0; i < 100 && f.count("temp.trigram_version", "data_version IS NOT NULL") == 0;
             ++i)
            f.drain(1);
        QCOMPARE(f.count("temp.trigram_version", "data_version IS NOT NULL"), 1);
        QCOMPARE(f.count("temp.trigram_text_resources"), 3000);
        QCOMPARE(f.find(QStringLiteral("lamp 29")).size(), 111);
    }

    // Read from the tables, the indexes not built yet, the few hits found by the time the first
    // screen is due are shown then rather than when the read ends; they begin the full list.
    void firstScreenDueShowsTheHitsFoundSoFar()
    {
        SearchFixture f;
        const auto ticket = f.lampsThenAPorch();
        QList<QStringList> shown;
        ticket->firstHits = [&](const QList<SearchResult> &hits) { shown.append(titles(hits)); };
        const QStringList all = titles(await(f.search.search(QStringLiteral("o"), {}, ticket)));
        QCOMPARE(all, (QStringList{"Front Door Camera", "Porch 9999", "Battery low", "Hue Bridge",
                                   "motion.detected"}));
        QCOMPARE(shown, QList<QStringList>{{"Front Door Camera"}});
    }

    // Given up during such a read, where hardly a row is a candidate to check that on: it ends
    // there, with no result, rather than when the read ends; the connection's next search reads
    // as usual.
    void searchGivenUpDuringAReadOfTheTables()
    {
        SearchFixture f;
        const auto ticket = f.lampsThenAPorch();
        // Given up as soon as its first screen is shown, early in the read.
        SearchTicket *held = ticket.get();
        ticket->firstHits = [held](const QList<SearchResult> &) { held->cancelled = true; };
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 await(f.search.search(QStringLiteral("o"), {}, ticket)));
        QCOMPARE(titles(f.find(QStringLiteral("o"))),
                 (QStringList{"Front Door Camera", "Porch 9999", "Battery low", "Hue Bridge",
                              "motion.detected"}));
    }

    // While the indexes are built, the hits among the rows they hold are shown when the first
    // screen is due, though the rows past them, read from the table, hold none: the search does
    // not wait for that read to end.
    void firstScreenWhileBuildingNotHeldByTheRowsPastIt()
    {
        SearchFixture f;
        const auto ticket = f.lampsThenAPorch();
        const AppDatabaseTables *tables = &f.db->tables();
        // The index's first three entries, the camera's among them.
        QVERIFY(!await(f.db->run(
            [tables](sql::SqlConnection &c) { return trigram_index::prepare(c, *tables, 3); })));
        QList<QStringList> shown;
        ticket->firstHits = [&](const QList<SearchResult> &hits) { shown.append(titles(hits)); };
        QCOMPARE(titles(await(f.search.search(QStringLiteral("front door"), {}, ticket))),
                 QStringList{"Front Door Camera"});
        QCOMPARE(shown, QList<QStringList>{{"Front Door Camera"}});
    }

    // A search whose ticket is cancelled stops and records nothing; the first hits a ticket is
    // given are the first of the full list.
    void ticketCancelsAndReportsTheFirstHits()
    {
        SearchFixture f;
        f.addResources(1, 3000, QStringLiteral("lamp-"), QStringLiteral("Lamp "));
        auto ticket = std::make_shared<SearchTicket>();
        QList<SearchResult> first;
        int reported = 0;
        ticket->firstHits = [&](const QList<SearchResult> &hits) {
            first = hits;
            ++reported;
        };
        await(f.search.prepare());
        const QList<SearchResult> all = await(f.search.search(QStringLiteral("lamp"), {}, ticket));
        QCOMPARE(all.size(), 3000);
        QCOMPARE(reported, 1);
        // A screen's worth, or fewer on a machine slow enough that the screen fell due first.
        QVERIFY(!first.isEmpty() && first.size() <= SearchService::kFirstHits);
        QCOMPARE(first, all.mid(0, first.size()));

        auto cancelled = std::make_shared<SearchTicket>();
        cancelled->cancelled = true;
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 await(f.search.search(QStringLiteral("nowhere"), {}, cancelled)));
        QCOMPARE(f.count("search_index", "title = 'nowhere'"), 0);
    }

    // A rebuild after a pull that changed nothing only drops the recorded queries; after any
    // change it must still give exactly the entries of the tables, in their order.
    void rebuildAfterChangesEqualsTheTables_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("otherConnection");
        QTest::newRow("nothing") << QString() << false;
        QTest::newRow("renamed") << "UPDATE resources SET name = 'Back Gate'" << false;
        QTest::newRow("same name again") << "UPDATE resources SET name = name" << false;
        QTest::newRow("state only") << "UPDATE resources SET state_json = '{\"on\":true}'" << false;
        QTest::newRow("new id") << "UPDATE resources SET id = 'r2'" << false;
        QTest::newRow("new context") << "UPDATE alerts SET context_id = 'personal'" << false;
        QTest::newRow("made again under a new row id")
            << "INSERT OR REPLACE INTO resources SELECT * FROM resources" << false;
        QTest::newRow("new event")
            << "INSERT INTO events (id, provider_id, resource_id, event_type, severity, "
               "payload_json, created_at, context_id) SELECT 'e2', provider_id, resource_id, "
               "'door.opened', severity, payload_json, created_at, context_id FROM events"
            << false;
        QTest::newRow("alert removed") << "DELETE FROM alerts" << false;
        QTest::newRow("entry edited") << "UPDATE search_index SET title = 'x'" << false;
        QTest::newRow("other connection") << "UPDATE providers SET type = 'tuya'" << true;
    }

    void rebuildAfterChangesEqualsTheTables()
    {
        QFETCH(QString, change);
        QFETCH(bool, otherConnection);
        SearchFixture f;
        await(f.index.rebuild());
        QCOMPARE(f.find(QStringLiteral("nowhere")).size(), 0);
        if (otherConnection) {
            AppDatabase other{sql::DatabaseLocation::file(f.dir.filePath("kestrune_test.sqlite"))};
            await(other.customStatement(change));
            await(other.close());
        } else if (!change.isEmpty()) {
            await(f.db->customStatement(change));
        }
        await(f.index.rebuild());

        QStringList expected;
        for (const char *sql :
             {"SELECT 'resource', id, context_id, name, resource_type FROM resources ORDER BY "
              "rowid",
              "SELECT 'alert', id, context_id, title, summary FROM alerts ORDER BY rowid",
              "SELECT 'provider', id, 'personal', name, type FROM providers ORDER BY rowid",
              "SELECT 'event', id, context_id, event_type, resource_id FROM events ORDER BY rowid"})
            expected += f.rows(QString::fromLatin1(sql));
        QCOMPARE(f.rows("SELECT entity_type, entity_id, context_id, title, body FROM search_index "
                        "ORDER BY rowid"),
                 expected);
    }

    // Rows written with the same indexed columns keep their entries as they are; a changed
    // one is written again alone.
    void rebuildWritesOnlyChangedEntries()
    {
        SearchFixture f;
        await(f.index.rebuild());
        await(f.db->customStatement(QStringLiteral("CREATE TEMP TABLE entry_writes(title TEXT)")));
        for (const char *trigger :
             {"CREATE TEMP TRIGGER entry_inserted AFTER INSERT ON main.search_index BEGIN "
              "INSERT INTO entry_writes VALUES (new.title); END",
              "CREATE TEMP TRIGGER entry_updated AFTER UPDATE ON main.search_index BEGIN "
              "INSERT INTO entry_writes VALUES (new.title); END",
              "CREATE TEMP TRIGGER entry_deleted AFTER DELETE ON main.search_index BEGIN "
              "INSERT INTO entry_writes VALUES (old.title); END"})
            await(f.db->customStatement(QString::fromLatin1(trigger)));
        await(f.db->customStatement(
            QStringLiteral("UPDATE resources SET state_json = '{\"on\":true}'")));
        await(f.db->customStatement(QStringLiteral("UPDATE alerts SET title = 'Battery empty'")));
        await(f.index.rebuild());
        QCOMPARE(f.rows("SELECT title FROM temp.entry_writes ORDER BY rowid"),
                 (QStringList{"Battery low", "Battery empty"}));
        QCOMPARE(f.find(QStringLiteral("empty")).size(), 1);
        QCOMPARE(f.find(QStringLiteral("Front Door")).size(), 1);
    }

    void failedRebuildKeepsThePreviousIndex()
    {
        SearchFixture f;
        await(f.index.rebuild());
        await(f.db->customStatement("DROP TABLE events", {}, {"events"}));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(f.index.rebuild()));
        QCOMPARE(f.count("search_index"), 4);
    }

    void routes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("route");
        QTest::newRow("resource") << "resource"
                                  << "/resources/x";
        QTest::newRow("alert") << "alert"
                               << "/alerts";
        QTest::newRow("event") << "event"
                               << "/settings/events";
        QTest::newRow("provider") << "provider"
                                  << "/settings/providers";
        QTest::newRow("workflow") << "workflow"
                                  << "/workflows";
        QTest::newRow("area") << "area"
                              << "/areas/x";
        QTest::newRow("query") << "query"
                               << "/";
        QTest::newRow("other") << "scene"
                               << "/";
    }

    void routes()
    {
        QFETCH(QString, type);
        QFETCH(QString, route);
        QCOMPARE(SearchService::routeFor(type, "x"), route);
    }

    void uuidsAreVersionFourLowerCase()
    {
        static const QRegularExpression form(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = uuidV4();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }
};

KESTRUNE_TEST(SearchTest)
#include "tst_search.moc"
