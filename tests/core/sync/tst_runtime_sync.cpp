#include "await.h"
#include "call_gate.h"
#include "fake_http_server.h"
#include "seeded_daemon.h"
#include "small_filesystem.h"
#include "stderr_capture.h"
#include "test_main.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/app_database.h"
#include "core/events/app_event_bus.h"
#include "core/logging/kestrune_logger.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_settings_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_sync_service.h"
#include "core/sync/sync_cursor_service.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The time the fixed clock shows when a test starts. Stored models, the event history and the
// retention limits are reckoned from it, so changing it means changing the times written out in
// the expectations.
const DateTime kNow = DateTime::utc(2025, 6, 1, 12);

/// A daemon on loopback, a fresh store on disk and the service wired over both.
struct Fixture
{
    /// A store in a folder of its own, or the file at `path`.
    explicit Fixture(const QString &path = {})
        : db(std::make_shared<AppDatabase>(sql::DatabaseLocation::file(
              path.isEmpty() ? dir.filePath(QStringLiteral("user.sqlite")) : path)))
    {}

    // Members are initialised in the order they stand in, and the order matters here: the folder
    // comes before the database whose path it gives, the server before the config that takes its
    // address, and the database and bus before what is built on them. On destruction the folder
    // goes after the database members. When a path is passed in, the store lies outside this
    // folder and outlives the fixture.
    QTemporaryDir dir;
    FakeHttpServer server;
    // The address is read from the running server. The last value is the token, which
    // fullPullMirrorsTheDaemon() expects back as "Bearer tok".
    RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("tok")};
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<AppEventBus> bus = std::make_shared<AppEventBus>();
    std::shared_ptr<SqlProviderRepository> providers = std::make_shared<SqlProviderRepository>(db);
    std::shared_ptr<SqlResourceRepository> resources = std::make_shared<SqlResourceRepository>(db);
    std::shared_ptr<SqlEventRepository> events = std::make_shared<SqlEventRepository>(db);
    std::shared_ptr<SqlAlertRepository> alerts = std::make_shared<SqlAlertRepository>(db);
    std::shared_ptr<SqlSettingsRepository> settings = std::make_shared<SqlSettingsRepository>(db);
    std::shared_ptr<SyncCursorService> cursors = std::make_shared<SyncCursorService>(db);
    std::shared_ptr<EventRetentionService> retention =
        std::make_shared<EventRetentionService>(db, settings);
    // The service gets the same objects the tests use, not copies of its own, so a cursor set or a
    // row written by a test is seen by the next syncAll, and the other way round.
    RuntimeSyncService service{std::make_shared<RuntimeApiClient>(createHttpClient()),
                               db,
                               providers,
                               resources,
                               events,
                               alerts,
                               cursors,
                               bus,
                               std::make_shared<SearchIndexService>(db),
                               retention};
    // The number of syncCompleted events delivered so far. A pull that throws must leave it as it
    // was.
    int completed = 0;
    // The callback holds a pointer to this fixture, so a Fixture must stay where it was made: it
    // cannot be copied or moved while the subscription lives.
    AppEventSubscription subscription = bus->subscribe([this](const AppEvent &event) {
        if (event.type == AppEventType::syncCompleted)
            ++completed;
    });

    // Waits for the database to close before the members are destroyed. A test that opens the same
    // file in a second fixture relies on this, and so does the removal of the folder.
    ~Fixture() { await(db->close()); }

    // Sets the standing reply for a path below /api/v1. A later call for the same path replaces
    // the earlier one, which is how tests override a part of answerEmpty() and change replies
    // between two pulls.
    void answer(const QString &path, const Json &reply, int status = 200)
    {
        server.setDefault("GET", QStringLiteral("/api/v1") + path, FakeReply::json(reply, status));
    }
    /// A daemon with nothing to report.
    void answerEmpty()
    {
        // This version text is what comes back as the last value of RuntimeSyncResult.
        answer(u"/health"_qs, Json{{"status", "ok"}, {"version", "1.4.2"}});
        answer(u"/providers"_qs, Json{{"providers", Json::array()}});
        answer(u"/resources"_qs, Json{{"resources", Json::array()}});
        answer(u"/topology/relationships"_qs, Json{{"relationships", Json::array()}});
        answer(u"/events"_qs, Json{{"events", Json::array()}});
        answer(u"/alerts"_qs, Json{{"alerts", Json::array()}});
    }
    /// A daemon with one provider, "p1", and the resources' items as written.
    void answerResources(const QByteArray &items)
    {
        // The empty replies have to be set first, as they would otherwise replace the two set
        // after them. The items are joined in as raw text because tests depend on their exact
        // spelling: repeated members, escapes and spacing would be lost in a Json value.
        answerEmpty();
        answer(u"/providers"_qs, Json{{"providers", Json::array({Json{{"id", "p1"}}})}});
        server.setDefault("GET", u"/api/v1/resources"_qs,
                          FakeReply::jsonText("{\"resources\":[" + items + "]}"));
    }
    /// Each resource row with its times and capabilities.
    QStringList resourceRows()
    {
        // One list holds both tables: first the resources as "id|name|metadata|created|updated",
        // then the capabilities as "resource:name". Capabilities are ordered by rowid, the order
        // they were inserted in, so a changed order shows as a difference.
        return column(u"SELECT id || '|' || name || '|' || metadata_json || '|' || created_at || "
                      "'|' || updated_at FROM resources ORDER BY id"_qs) +
               column(u"SELECT resource_id || ':' || capability_name FROM capabilities "
                      "ORDER BY resource_id, rowid"_qs);
    }
    /// From here on, every row written in resources and capabilities is noted in writes().
    void noteWrites()
    {
        // The table and its triggers are TEMP: they belong to this connection, leave the schema
        // under test alone and vanish when it closes. Creating them a second time on the same
        // connection fails, so call this once for a fixture.
        await(db->customStatement(u"CREATE TEMP TABLE noted (what TEXT)"_qs));
        for (const char *table : {"resources", "capabilities"}) {
            // The noted id is the resource's in both tables, which for a capability row stands in
            // resource_id.
            const QString id =
                QString::fromLatin1(table) == u"resources" ? u"id"_qs : u"resource_id"_qs;
            for (const char *op : {"INSERT", "UPDATE", "DELETE"}) {
                // A DELETE trigger has only the OLD row, while the row as written by INSERT and
                // UPDATE is NEW.
                const QString row = QString::fromLatin1(op) == u"DELETE" ? u"OLD"_qs : u"NEW"_qs;
                // Two tables and three operations give six triggers. With table, operation, row
                // and id column filled in, an update of resource r1 is noted as "UPDATE resources
                // r1", the text that tests search for.
                await(db->customStatement(
                    u"CREATE TEMP TRIGGER noted_%1_%2 AFTER %2 ON main.%1 BEGIN INSERT INTO noted "
                    "VALUES ('%2 %1 ' || %3.%4); END"_qs.arg(QString::fromLatin1(table),
                                                             QString::fromLatin1(op), row, id)));
            }
        }
    }
    // The notes in the order the writes were made; empty when the pull left both tables alone.
    QStringList writes() { return column(u"SELECT what FROM noted ORDER BY rowid"_qs); }
    // Takes the first column of a query as text. Queries for a number therefore turn it into text
    // themselves, as in count(*) || ''.
    QStringList column(const QString &sql)
    {
        QStringList values;
        for (const sql::SqlRow &row : await(db->customSelect(sql)))
            values.append(row.at(0).text());
        return values;
    }
    // Gathers the recorded requests for a path given without its /api/v1 prefix. Callers that use
    // first() or last() rely on at least one having been made.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : server.requests()) {
            if (r.path == QStringLiteral("/api/v1") + path)
                found.append(r);
        }
        return found;
    }
    /// Lets the bus deliver what was published.
    void deliver() { QCoreApplication::processEvents(); }
};

// Makes a provider to put in the store before a pull. Its name is its id, so a pulled name or
// placeholder is easy to tell from what was there.
ProviderModel storedProvider(const char *id)
{
    ProviderModel p;
    p.id = QString::fromLatin1(id);
    p.name = p.id;
    p.type = u"t"_qs;
    p.createdAt = kNow;
    p.updatedAt = kNow;
    return p;
}

// Makes a stored resource with the one capability "switch.on". The provider it names should be
// stored first, as the tests do.
ResourceModel storedResource(const char *id, const char *providerId)
{
    ResourceModel r;
    r.id = QString::fromLatin1(id);
    r.providerId = QString::fromLatin1(providerId);
    r.externalId = r.id;
    r.contextId = u"personal"_qs;
    r.name = r.id;
    r.type = u"t"_qs;
    r.capabilities = {u"switch.on"_qs};
    r.createdAt = kNow;
    r.updatedAt = kNow;
    return r;
}

// Makes a stored alert. An empty providerId stands for an alert that belongs to no provider, which
// a pull leaves in place.
AlertModel storedAlert(const char *id, const char *providerId)
{
    AlertModel a;
    a.id = QString::fromLatin1(id);
    a.contextId = u"personal"_qs;
    a.providerId = QString::fromLatin1(providerId);
    a.title = a.id;
    a.createdAt = kNow;
    a.updatedAt = kNow;
    return a;
}

/// A daemon's event history: `count` events a second apart from a day before kNow, `perTime`
/// of them sharing each time, answered at most "limit" at a time after "since" (or from it,
/// when `inclusive`), oldest first; or the newest first, or the oldest in no order (the
/// newest of them first, the rest oldest first).
enum class Order { oldestFirst, newestFirst, none };
FakeReply eventHistory(int count, int perTime, bool inclusive, Order order = Order::oldestFirst)
{
    // The reply is worked out anew for each request from its own "since" and "limit", so one
    // setting serves a whole series of asks. The arguments are captured by value because the
    // function has returned by then.
    return FakeReply::computed([=](const RecordedRequest &request) {
        const std::optional<DateTime> since = DateTime::tryParse(request.queryValue(u"since"_qs));
        // A limit that is no number reads as 0, and the loop then gives an empty list.
        const int limit = request.queryValue(u"limit"_qs).toInt();
        Json list = Json::array();
        for (int n = 0; n < count && int(list.size()) < limit; ++n) {
            // The id follows the age, not the place in the answer: e0 is the oldest event in
            // either direction.
            const int i = order == Order::newestFirst ? count - 1 - n : n;
            // Integer division makes neighbours share a time. With perTime 3, events 0 to 2 lie
            // 86400 seconds before kNow and events 3 to 5 one second later.
            const DateTime time = kNow.add(std::chrono::seconds(i / perTime - 86400));
            // Inclusive skips events before "since"; exclusive skips those at that very time as
            // well. A "since" that cannot be read skips nothing.
            if (since && (inclusive ? since->isAfter(time) : !time.isAfter(*since)))
                continue;
            list.push_back(Json{{"id", "e" + std::to_string(i)},
                                {"resource_id", "r1"},
                                {"timestamp", json::ss(time.toIso8601String())}});
        }
        // Moves the last item to the front: 0, 1, 2, 3 becomes 3, 0, 1, 2. The page still holds
        // the oldest events, but neither its first nor its last item marks both where it begins
        // and where it ends.
        if (order == Order::none && list.size() > 1)
            std::rotate(list.begin(), list.end() - 1, list.end());
        return FakeReply::json(Json{{"events", list}});
    });
}

} // namespace

// Lets Order be a column of test data in addColumn and QFETCH. The macro has to stand outside any
// namespace and before that use.
Q_DECLARE_METATYPE(Order)

/// The pull from a daemon on loopback into a real store.
class TestRuntimeSync : public QObject
{
    Q_OBJECT

    std::shared_ptr<FixedClock> m_clock = std::make_shared<FixedClock>(kNow);
    // Filled by init() and emptied by cleanup(), so the fixed clock is in force while a test
    // function or data row runs and not between them.
    std::optional<ScopedClock> m_scoped;

private Q_SLOTS:
    void init()
    {
        // Some tests move the shared clock on by an hour. Without setting it back, the next data
        // row would start at 13:00 and its expected 12:00 and 13:00 would not hold.
        m_clock->set(kNow);
        m_scoped.emplace(m_clock);
    }
    void cleanup() { m_scoped.reset(); }

    void fullPullMirrorsTheDaemon()
    {
        Fixture f;
        // Left from an earlier pull: a provider the daemon dropped (with a resource and an
        // alert), a resource it dropped, a local alert without provider, an old relationship.
        await(f.providers->upsert(storedProvider("old")));
        // The owner is stored before the rows that name it. When provider "old" is missing from
        // the reply, this resource and the alert below have to go with it.
        await(f.resources->upsert(storedResource("old-r", "old")));
        await(f.alerts->upsert(storedAlert("old-a", "old")));
        await(f.providers->upsert(storedProvider("p1")));
        await(f.resources->upsert(storedResource("stray", "p1")));
        await(f.alerts->upsert(storedAlert("local-a", "")));
        await(f.db->customStatement(
            u"INSERT INTO resource_relationships VALUES ('x', 'y', 'contains')"_qs));

        f.answerEmpty();
        // The 42 is not an object. It is passed over and not counted, so the result reports two
        // providers and the pull goes on.
        f.answer(u"/providers"_qs, json::parse(QByteArray(R"({"providers":[
            {"id":"p1","name":"Hue","state":"connected","last_sync":"2025-05-01T10:00:00Z"},
            {"id":"p2"}, 42]})")));
        // r1 carries a category and capabilities, r2 neither. r2 is therefore expected as a
        // device, the default, and has no capability rows.
        f.answer(u"/resources"_qs, json::parse(QByteArray(R"({"resources":[
            {"id":"r1","provider_id":"p1","category":"services",
             "capabilities":["switch.on","switch.off"]},
            {"id":"r2","provider_id":"p2","updated_at":"2025-05-02T00:00:00Z"}]})")));
        f.answer(u"/topology/relationships"_qs, json::parse(QByteArray(R"({"relationships":[
            {"source_id":"r1","target_id":"r2","relationship_type":"depends_on"},
            {"source_id":"r1","target_id":"r2","relationship_type":"depends_on"},
            {"source_id":"r2","target_id":"r1"}]})")));
        f.answer(u"/events"_qs, json::parse(QByteArray(R"({"events":[
            {"id":"e1","resource_id":"r1","timestamp":"2025-05-03T00:00:00Z"},
            {"id":"e2","resource_id":"r2","created_at":"2025-05-04T00:00:00Z"}]})")));
        f.answer(u"/alerts"_qs, json::parse(QByteArray(R"({"alerts":[
            {"id":"a1","provider_id":"p1","updated_at":"2025-05-05T00:00:00Z"},
            {"id":"a2","provider_id":"gone","updated_at":"2025-05-09T00:00:00Z"}]})")));

        const RuntimeSyncResult result = await(f.service.syncAll(f.config));
        QCOMPARE(result, (RuntimeSyncResult{2, 2, u"1.4.2"_qs}));

        QStringList order;
        for (const RecordedRequest &r : f.server.requests())
            order.append(r.path);
        // The order of the requests is part of the contract: the alerts come last and are held
        // against the providers fetched earlier in the same pull, and a failure at one step keeps
        // the later paths from being asked.
        QCOMPARE(order, (QStringList{u"/api/v1/health"_qs, u"/api/v1/providers"_qs,
                                     u"/api/v1/resources"_qs, u"/api/v1/topology/relationships"_qs,
                                     u"/api/v1/events"_qs, u"/api/v1/alerts"_qs}));
        // The health request goes out without the token; the token first appears on the requests
        // after it.
        QVERIFY(!f.requestsTo(u"/health"_qs).first().hasHeader("Authorization"));
        QCOMPARE(f.requestsTo(u"/providers"_qs).first().header("Authorization"),
                 QByteArray("Bearer tok"));
        const RecordedRequest eventsRequest = f.requestsTo(u"/events"_qs).first();
        // No cursor has been stored yet, so the events are asked for from the epoch.
        QCOMPARE(eventsRequest.queryValue(u"since"_qs), u"1970-01-01T00:00:00.000Z"_qs);
        QCOMPARE(eventsRequest.queryValue(u"limit"_qs), u"100"_qs);
        // The alerts are asked for without "since" or "limit": the daemon's list is taken whole on
        // each pull, which is what lets absent ones be removed.
        QVERIFY(!f.requestsTo(u"/alerts"_qs).first().hasQuery);

        QCOMPARE(f.column(u"SELECT id FROM providers ORDER BY id"_qs),
                 (QStringList{u"p1"_qs, u"p2"_qs}));
        QCOMPARE(f.column(u"SELECT status FROM providers WHERE id = 'p1'"_qs),
                 QStringList{u"connected"_qs});
        // Both "old-r", whose provider vanished, and "stray", whose provider p1 is still there,
        // are gone.
        QCOMPARE(f.column(u"SELECT id FROM resources ORDER BY id"_qs),
                 (QStringList{u"r1"_qs, u"r2"_qs}));
        QCOMPARE(f.column(u"SELECT category FROM resources ORDER BY id"_qs),
                 (QStringList{u"service"_qs, u"device"_qs}));
        QCOMPARE(f.column(u"SELECT resource_id || ':' || capability_name FROM capabilities "
                          "ORDER BY 1"_qs),
                 (QStringList{u"r1:switch.off"_qs, u"r1:switch.on"_qs}));
        // The repeated triple is stored once and the one without a type is dropped.
        QCOMPARE(f.column(u"SELECT source_id || '>' || target_id || ':' || relationship_type "
                          "FROM resource_relationships"_qs),
                 QStringList{u"r1>r2:depends_on"_qs});
        QCOMPARE(f.column(u"SELECT id FROM events ORDER BY id"_qs),
                 (QStringList{u"e1"_qs, u"e2"_qs}));
        // a2's provider is not among this pull's providers; local-a has none and stays.
        QCOMPARE(f.column(u"SELECT id FROM alerts ORDER BY id"_qs),
                 (QStringList{u"a1"_qs, u"local-a"_qs}));
        // The newest of the event, alert, provider and resource times, a2's included: it was
        // seen before being dropped.
        QCOMPARE(await(f.cursors->getCursor()), std::optional(u"2025-05-09T00:00:00.000Z"_qs));
        // The pull brings the search index up to date as well, without a separate call from here.
        QVERIFY(
            !f.column(u"SELECT entity_id FROM search_index WHERE entity_id = 'r1'"_qs).isEmpty());

        f.deliver();
        QCOMPARE(f.completed, 1);
    }

    void cursorMovesOnlyForward()
    {
        Fixture f;
        // This cursor already lies ahead of the fixed clock, so an event from 2024 gives a time to
        // go back to, which the pull must not follow.
        await(f.cursors->setCursor(u"2026-01-01T00:00:00.000Z"_qs));
        f.answerEmpty();
        // A provider time in the future moves the cursor; the older times do not.
        f.answer(u"/providers"_qs, json::parse(QByteArray(R"({"providers":[
            {"id":"p1","last_sync":"2027-03-04T10:36:07.891+05:30"},
            {"id":"p2","updated_at":"2025-01-01T00:00:00Z"}]})")));
        f.answer(u"/events"_qs, json::parse(QByteArray(R"({"events":[
            {"id":"e1","resource_id":"r1","timestamp":"2024-01-01T00:00:00Z"}]})")));

        await(f.service.syncAll(f.config));
        // The stored cursor is sent to the daemon unchanged as "since".
        QCOMPARE(f.requestsTo(u"/events"_qs).last().queryValue(u"since"_qs),
                 u"2026-01-01T00:00:00.000Z"_qs);
        // The provider's time is stored in UTC with its milliseconds: 10:36:07.891 at +05:30 is
        // 05:06:07.891Z.
        QCOMPARE(await(f.cursors->getCursor()), std::optional(u"2027-03-04T05:06:07.891Z"_qs));

        // With the providers gone, the newest time in the second pull is the event's from 2024.
        // The cursor set by the first pull has to stay.
        f.answer(u"/providers"_qs, Json{{"providers", Json::array()}});
        await(f.service.syncAll(f.config));
        QCOMPARE(f.requestsTo(u"/events"_qs).last().queryValue(u"since"_qs),
                 u"2027-03-04T05:06:07.891Z"_qs);
        QCOMPARE(await(f.cursors->getCursor()), std::optional(u"2027-03-04T05:06:07.891Z"_qs));

        f.deliver();
        QCOMPARE(f.completed, 2);
    }

    // More events wait than one ask brings: each full page is followed by an ask from where it
    // ended, the events sharing a time across a page's end included, and the cursor never
    // passes an event not yet fetched, whatever later time an alert brings. What "since" and
    // "limit" cannot reach (more events at one time than a page holds, the older part of a
    // newest-first answer) is said in the log; the cursor stays before a newest-first gap.
    void eventHistoryIsFetchedWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perTime");
        QTest::addColumn<bool>("inclusive");
        QTest::addColumn<Order>("order");
        // The number of synchronisations until nothing waits. All but the last must report
        // eventsWaiting.
        QTest::addColumn<int>("syncs");
        QTest::addColumn<int>("expected");
        // Fixes the order of the columns in one place and gives the compiler the argument types,
        // which the streamed form of newRow does not check against the columns.
        const auto row = [](const char *name, int count, int perTime, bool inclusive, Order order,
                            int syncs, int expected) {
            QTest::newRow(name) << count << perTime << inclusive << order << syncs << expected;
        };
        const Order oldest = Order::oldestFirst;
        // A page of 100 ends inside a group of three: event 99 is the first of its time and events
        // 100 and 101 share it. Asking an exclusive daemon for what follows that time would lose
        // those two.
        row("times shared across pages, since exclusive", 250, 3, false, oldest, 1, 250);
        row("times shared across pages, since inclusive", 250, 3, true, oldest, 1, 250);
        // The 300 events lie at two times, 150 at each. An ask brings at most the first 100 of a
        // time and "since" cannot point between equals, so 2 x 100 are stored and 100 stay out of
        // reach.
        row("150 events at one time, since exclusive", 300, 150, false, oldest, 1, 200);
        row("150 events at one time, since inclusive", 300, 150, true, oldest, 1, 200);
        // Whatever "since" says, this daemon answers with its newest 100, so the 900 older ones
        // cannot be asked for.
        row("newest first", 1000, 1, false, Order::newestFirst, 1, 100);
        row("pages in no order", 1000, 1, false, Order::none, 1, 1000);
        // One synchronisation stops before 12,000 events are in and says so; the second takes the
        // rest.
        row("more than one synchronisation takes", 12000, 1, false, oldest, 2, 12000);
        row("a history of 14,000", 14000, 1, true, oldest, 2, 14000);
    }
    void eventHistoryIsFetchedWhole()
    {
        QFETCH(int, count);
        QFETCH(int, perTime);
        QFETCH(bool, inclusive);
        QFETCH(Order, order);
        QFETCH(int, syncs);
        QFETCH(int, expected);
        Fixture f;
        f.answerEmpty();
        f.server.setDefault("GET", u"/api/v1/events"_qs,
                            eventHistory(count, perTime, inclusive, order));
        // An hour before kNow and so later than the events: the longest history starts a day
        // before kNow and spans under four hours. If this time moved the cursor while events still
        // waited, they would be skipped by the next pull.
        const QString alertTime = u"2025-06-01T11:00:00.000Z"_qs;
        f.answer(u"/alerts"_qs,
                 Json{{"alerts",
                       Json::array({Json{{"id", "a1"}, {"updated_at", json::ss(alertTime)}}})}});
        // The time of the last event by the same formula as in eventHistory(). For 300 events at
        // 150 to a time it is 299 / 150 = 1 second after the start.
        const QString newestEvent =
            kNow.add(std::chrono::seconds((count - 1) / perTime - 86400)).toIso8601String();
        const auto stored = [&] {
            return await(f.db->customSelect(u"SELECT count(*) FROM events"_qs))
                .first()
                .at(0)
                .integer();
        };
        // Runs the synchronisations before the last. Rows with syncs at 1 skip this loop.
        for (int sync = 1; sync < syncs; ++sync) {
            QVERIFY(await(f.service.syncAll(f.config)).eventsWaiting);
            QVERIFY(stored() < count);
            const std::optional<QString> cursor = await(f.cursors->getCursor());
            // This compares texts, which gives the order of the times because both are UTC times
            // written in the same form.
            QVERIFY(cursor && *cursor < newestEvent);
            // What is in is the oldest ones, without a gap.
            QCOMPARE(await(f.db->customSelect(
                               u"SELECT max(CAST(substr(id, 2) AS INTEGER)) + 1 FROM events"_qs))
                         .first()
                         .at(0)
                         .integer(),
                     stored());
        }
        // Only the last synchronisation is captured, as it is the one that has to name events it
        // could not reach.
        test::StderrCapture log;
        QVERIFY(!await(f.service.syncAll(f.config)).eventsWaiting);
        const QString logged = log.text();
        // The capture ends before the checks, so that what a failing check prints is not
        // swallowed.
        log.restore();
        QCOMPARE(stored(), expected);
        if (order == Order::newestFirst) {
            // The newest are in, and the cursor waits before the ones that are not.
            QCOMPARE(await(f.db->customSelect(
                               u"SELECT min(CAST(substr(id, 2) AS INTEGER)) FROM events"_qs))
                         .first()
                         .at(0)
                         .integer(),
                     count - expected);
            QCOMPARE(await(f.cursors->getCursor()), std::optional(u"1970-01-01T00:00:00.000Z"_qs));
        } else {
            // Here the cursor goes on to the alert's time, even in the rows with 150 events at one
            // time. Holding it back would not help there, as the missing ones cannot be reached by
            // asking again.
            QCOMPARE(await(f.cursors->getCursor()), std::optional(alertTime));
        }
        // The message is looked for only where the logger prints its entries. It must appear when
        // events were left out and must not when the history came in whole.
        if (KestruneLogger::printsEntries())
            QVERIFY2(logged.contains(u"could not be fetched"_qs) == (expected < count),
                     qPrintable(logged));
        // The first ask is the cursor's; every ask keeps the daemon's limit.
        const QList<RecordedRequest> asks = f.requestsTo(u"/events"_qs);
        // Holds for the rows with two synchronisations as well, since the list starts with the
        // first request of the first one.
        QCOMPARE(asks.first().queryValue(u"since"_qs), u"1970-01-01T00:00:00.000Z"_qs);
        for (const RecordedRequest &ask : asks)
            QCOMPARE(ask.queryValue(u"limit"_qs), u"100"_qs);
    }

    // The stand-in daemon with 14,000 events waiting, then a steady stream while it is pulled:
    // every event reaches the store, once, within a few synchronisations.
    void eventHistoryOfTheDaemonReachesTheStore()
    {
        SeededDaemon daemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        // The settings go into the environment before the start, because a process receives its
        // environment when it is launched.
        for (const auto &[name, value] : {std::pair{"KESTRUNE_TEST_CONTROL", "1"},
                                          {"KESTRUNE_TEST_MEDIA", "0"},
                                          {"KESTRUNE_TEST_RTSP", "0"}})
            daemon.setEnv(QString::fromLatin1(name), QString::fromLatin1(value));
        // An empty result means that the daemon did not come up, and the test ends here.
        QVERIFY(!daemon.startAndWait().isEmpty());
        Fixture f;
        // The config is handed to syncAll on each call, so replacing it is enough to turn the
        // service from the fixture's own server to this daemon.
        f.config = RuntimeConfig{true, daemon.url(), SeededDaemon::token()};
        // A second client for the daemon's test paths, apart from the one the service pulls with.
        // Requests below are relative to this base address.
        auto http = createHttpClient({.baseUrl = daemon.url() + u"/__test/"_qs});
        // The daemon's own count of its events is the yardstick for the store, so the test does
        // not depend on how many it started with.
        const auto daemonEvents = [&] {
            return await(http->send({.url = u"state"_qs})).body.at("events").get<qint64>();
        };
        const auto stored = [&] {
            return await(f.db->customSelect(u"SELECT count(*) FROM events"_qs))
                .first()
                .at(0)
                .integer();
        };
        // Synchronises until the store holds the expected number and returns how often it took.
        // The limit of 10 turns a pull that makes no headway into a failed check instead of an
        // endless loop.
        const auto syncUntilAllIn = [&](qint64 expected) {
            int syncs = 0;
            while (stored() < expected && syncs < 10) {
                await(f.service.syncAll(f.config));
                ++syncs;
            }
            return syncs;
        };

        // A rate of 0 keeps the stream still while the backlog is stored, so the number waiting
        // can be read once and compared later.
        await(http->send({.method = "POST",
                          .url = u"event-stream"_qs,
                          .json = Json{{"per_second", 0}, {"backlog", 14000}}}));
        const qint64 waiting = daemonEvents();
        // At least, not exactly, 14,000: events the daemon had before the backlog count too.
        QVERIFY2(waiting >= 14000, qPrintable(QString::number(waiting)));
        QElapsedTimer pulling;
        pulling.start();
        const int first = syncUntilAllIn(waiting);
        qInfo("%lld waiting events stored after %d synchronisations in %lld ms", qlonglong(waiting),
              first, qlonglong(pulling.elapsed()));
        QCOMPARE(stored(), waiting);
        // A bound on the number of pulls, not on time; the duration is merely printed.
        QVERIFY(first <= 3);

        // At 300 events a second, the thousand awaited below take a little over three seconds,
        // during which the pulls compete with new arrivals.
        await(http->send(
            {.method = "POST", .url = u"event-stream"_qs, .json = Json{{"per_second", 300}}}));
        // Pulled over and over while a thousand more arrive.
        int during = 0;
        while (daemonEvents() < waiting + 1000) {
            await(f.service.syncAll(f.config));
            ++during;
        }
        // The stream is stopped before the daemon's count is read; otherwise the target would
        // still be moving during the last pulls.
        await(http->send(
            {.method = "POST", .url = u"event-stream"_qs, .json = Json{{"per_second", 0}}}));
        const qint64 streamed = daemonEvents();
        QVERIFY(streamed > waiting);
        const int after = syncUntilAllIn(streamed);
        qInfo("%lld streamed events stored over %d synchronisations during the stream and %d "
              "after it stopped",
              qlonglong(streamed - waiting), during, after);
        // Equal counts are what rules out loss: an event skipped by the cursor during the stream
        // would leave the store short, however many pulls follow.
        QCOMPARE(stored(), streamed);
    }

    void unreadableCursorStartsFromTheEpoch()
    {
        Fixture f;
        await(f.cursors->setCursor(u"not a time"_qs));
        f.answerEmpty();
        await(f.service.syncAll(f.config));
        // The stored text is passed on to the daemon as it is; it is the local reading of it that
        // falls back.
        QCOMPARE(f.requestsTo(u"/events"_qs).last().queryValue(u"since"_qs), u"not a time"_qs);
        // The pull brought no times of its own, so the unreadable text is replaced by the epoch it
        // was taken for, and the next pull sends a proper time.
        QCOMPARE(await(f.cursors->getCursor()), std::optional(u"1970-01-01T00:00:00.000Z"_qs));
    }

    void failingStepKeepsEarlierWritesOnly()
    {
        Fixture f;
        // An old relationship that a complete pull would remove. It shows that the step after the
        // failing one did not run.
        await(f.db->customStatement(
            u"INSERT INTO resource_relationships VALUES ('x', 'y', 'contains')"_qs));
        f.answerEmpty();
        f.answer(u"/providers"_qs, Json{{"providers", Json::array({Json{{"id", "p1"}}})}});
        // The providers are answered and written before this error ends the pull. They stay, while
        // the events are not asked for, no cursor is stored and no notice is sent.
        f.answer(u"/resources"_qs, Json{{"error", "database locked"}}, 500);

        QVERIFY_THROWS_EXCEPTION(RuntimeApiException, await(f.service.syncAll(f.config)));
        QCOMPARE(f.column(u"SELECT id FROM providers"_qs), QStringList{u"p1"_qs});
        QCOMPARE(f.column(u"SELECT source_id FROM resource_relationships"_qs),
                 QStringList{u"x"_qs});
        QVERIFY(f.requestsTo(u"/events"_qs).isEmpty());
        QVERIFY(!await(f.cursors->getCursor()));
        f.deliver();
        QCOMPARE(f.completed, 0);
    }

    // A busy home's TEMP outgrows its cache and goes to a file: wherever the system's temporary
    // folder is, full or unusable, the pull and its search index stay whole; and an index that
    // cannot be written leaves the pull's rows, its cursor and its notice alone.
    void temporaryFilesAndTheIndexNeverUndoThePull_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("full temporary folder") << u"full"_qs;
        QTest::newRow("temporary folder no file name fits in") << u"unusable"_qs;
        QTest::newRow("index that cannot be written") << u"index"_qs;
    }
    void temporaryFilesAndTheIndexNeverUndoThePull()
    {
        QFETCH(QString, fault);
        const int count = 3000;
        // Builds the list as text, with a comma before each item but the first. The day goes into
        // updated_at, so the second list both renames the items and moves the cursor from 1 May to
        // 2 May.
        const auto items = [count](const char *name, const char *day) {
            QByteArray out;
            for (int i = 0; i < count; ++i) {
                out += (i ? ",{\"id\":\"r" : "{\"id\":\"r") + QByteArray::number(i) +
                       "\",\"provider_id\":\"p1\",\"name\":\"" + name + QByteArray::number(i) +
                       "\",\"updated_at\":\"2025-05-" + day + "T00:00:00Z\"}";
            }
            return out;
        };
        Fixture f;
        f.answerResources(items("lamp ", "01"));
        await(f.service.syncAll(f.config));
        // TEMP held in a few pages, as a home far larger than this one outgrows its cache: the
        // next rebuild's list of changed rows goes to a temporary file.
        await(f.db->customStatement(u"PRAGMA temp.cache_size = 4"_qs));

        // Declared before the guard below and therefore destroyed after it: SQLite is pointed away
        // from the folder before the folder goes. The fixture stands further up still, so its
        // database is open when the guard runs.
        std::optional<test::SmallFilesystem> disk;
        QTemporaryDir parent;
        QString temporary;
        if (fault == u"full") {
            disk.emplace(64 * 1024);
            // Mounting needs rights a normal run may not have, so this row is skipped there and
            // the other two still run.
            if (!disk->isMounted())
                QSKIP("no tmpfs can be mounted here (needs root)");
            QFile filler(disk->filePath(u"filler"_qs));
            // Unbuffered, so that a full disk shows at once as a short write and not later, when a
            // buffer is flushed.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            // The writing itself is the loop's condition. It ends at the first block that does not
            // fit, which leaves the 64 KiB file system without room for SQLite's temporary file.
            while (filler.write(block) == block.size()) {
            }
            temporary = disk->path();
        } else if (fault == u"unusable") {
            // So deep that no temporary file's name fits below it, yet a folder one can write.
            temporary = parent.path();
            // Each round adds a separator and 100 letters until the path has at least 500
            // characters. The single names stay short enough for the file system to create them.
            while (temporary.size() < 500)
                temporary += u'/' + QString(100, u'd');
            QVERIFY(QDir().mkpath(temporary));
        } else {
            // Makes each insert into the search index fail while the tables the pull writes still
            // work, so the two can be told apart.
            await(f.db->customStatement(
                u"CREATE TEMP TRIGGER no_index BEFORE INSERT ON main.search_index "
                "BEGIN SELECT RAISE(ABORT, 'no room for the index'); END"_qs));
        }
        // SQLite's own choice of temporary folder, for every connection of the process.
        const auto useTemporary = [&f](const QString &folder) {
            await(f.db->customStatement(u"PRAGMA temp_store_directory = '%1'"_qs.arg(folder)));
        };
        // Runs however the test is left, including the early return of a failed check. The setting
        // holds for the whole process and would otherwise reach the tests that follow.
        const auto restore = qScopeGuard([&] { useTemporary(QString()); });
        if (!temporary.isEmpty())
            useTemporary(temporary);

        // The new prefix changes the name of each of the 3,000 items, so each row has to be
        // written again and its index entry renewed.
        f.answerResources(items("desk lamp ", "02"));
        const RuntimeSyncResult result = await(f.service.syncAll(f.config));
        QCOMPARE(result.resources, count);
        QCOMPARE(
            f.column(
                u"SELECT CAST(count(*) AS TEXT) FROM resources WHERE name LIKE 'desk lamp %'"_qs),
            QStringList{QString::number(count)});
        QCOMPARE(await(f.cursors->getCursor()), std::optional(u"2025-05-02T00:00:00.000Z"_qs));
        f.deliver();
        // One notice for the first pull and one for this one: trouble with the index does not hold
        // back the second.
        QCOMPARE(f.completed, 2);
        // With the failing trigger none of the new titles are indexed; with a faulty temporary
        // folder the index has to be complete.
        const QString indexed = fault == u"index" ? u"0"_qs : QString::number(count);
        QCOMPARE(
            f.column(
                u"SELECT CAST(count(*) AS TEXT) FROM search_index WHERE entity_type = 'resource' "
                "AND title LIKE 'desk lamp %'"_qs),
            QStringList{indexed});
    }

    void badEventStoresNoneOfTheBatch()
    {
        Fixture f;
        f.answerEmpty();
        // The first event is good and the second has a number for its resource id. The good one is
        // not stored either, in contrast to the lists in badInventoryItemKeepsTheOnesBeforeIt().
        f.answer(u"/events"_qs, json::parse(QByteArray(R"({"events":[
            {"id":"e1","resource_id":"r1"},{"id":"e2","resource_id":7}]})")));
        QVERIFY_THROWS_EXCEPTION(TypeError, await(f.service.syncAll(f.config)));
        QVERIFY(f.column(u"SELECT id FROM events"_qs).isEmpty());
        QVERIFY(!await(f.cursors->getCursor()));
        f.deliver();
        QCOMPARE(f.completed, 0);
    }

    // Providers, resources and alerts are written as one list each; a bad item still leaves
    // the ones before it written, as writing each in turn did, and ends the pull there.
    void badInventoryItemKeepsTheOnesBeforeIt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("stored");
        // Alerts are asked for last, so only a bad alert lets the pull get as far as that request.
        QTest::addColumn<bool>("reachesAlerts");
        // The middle one of three items is bad in each row: the first must be stored, and the
        // third, though good, must not.
        QTest::newRow("provider") << u"/providers"_qs
                                  << QByteArray(
                                         R"({"providers":[{"id":"p1"},{"name":"x"},{"id":"p3"}]})")
                                  << u"providers"_qs << QStringList{u"p1"_qs} << false;
        QTest::newRow("resource")
            << u"/resources"_qs
            << QByteArray(R"({"resources":[{"id":"r1","provider_id":"p1","capabilities":["on"]},
                {"id":"r2"},{"id":"r3","provider_id":"p1"}]})")
            << u"resources"_qs << QStringList{u"r1"_qs} << false;
        QTest::newRow("alert") << u"/alerts"_qs
                               << QByteArray(R"({"alerts":[{"id":"a1"},{"id":7},{"id":"a3"}]})")
                               << u"alerts"_qs << QStringList{u"a1"_qs} << true;
    }
    void badInventoryItemKeepsTheOnesBeforeIt()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);
        QFETCH(QString, table);
        QFETCH(QStringList, stored);
        QFETCH(bool, reachesAlerts);
        Fixture f;
        f.answerEmpty();
        f.answer(path, json::parse(reply));

        // Any exception will do, as the rows differ only in which list is bad; what matters is
        // what is left in the store.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(f.service.syncAll(f.config)));
        QCOMPARE(f.column(u"SELECT id FROM "_qs + table + u" ORDER BY id"_qs), stored);
        QCOMPARE(f.requestsTo(u"/alerts"_qs).isEmpty(), !reachesAlerts);
        // The item before the bad one is written whole, its capabilities included.
        if (table == u"resources")
            QCOMPARE(f.column(u"SELECT resource_id FROM capabilities"_qs), QStringList{u"r1"_qs});
        QVERIFY(!await(f.cursors->getCursor()));
        f.deliver();
        QCOMPARE(f.completed, 0);
    }

    // The resources, relationships and alerts are read and written one item at a time, in one
    // transaction each: a reply that proves broken part-way leaves the store as it was.
    void brokenReplyLeavesTheStoreAsItWas_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("reply");
        // Above 0: the peer announces the whole reply, sends this many bytes of it and closes.
        QTest::addColumn<int>("cutAfter");
        // Two complete items that would change the store: r1 would get a new name and
        // capabilities, and r2 would be new. If the rollback failed, they would show in the
        // snapshot.
        const QByteArray good = R"({"id":"r1","provider_id":"p1","capabilities":["a","b"]},
            {"id":"r2","provider_id":"p1","name":"new"})";
        // Ends in {"id":"r3"}]}. Cut 8 bytes short it stops after the name "id" of the third item,
        // with r1 and r2 already complete; cut 1 byte short it lacks just the closing brace.
        const QByteArray whole = R"({"resources":[)" + good + R"(,{"id":"r3"}]})";
        QTest::newRow("malformed resource")
            << u"/resources"_qs
            << QByteArray(R"({"resources":[)" + good + R"(,{"id":"r3","name":tru},{"id":"r4"}]})")
            << 0;
        // Here the reply arrives in full by its length, but its text stops inside a name. It has
        // to count as broken just like a lost connection.
        QTest::newRow("truncated resources")
            << u"/resources"_qs << QByteArray(R"({"resources":[)" + good + ",{\"id\":\"r3\",\"na")
            << 0;
        // The items before the cut are read and written before the connection closes.
        QTest::newRow("connection closed within the resources")
            << u"/resources"_qs << whole << int(whole.size() - 8);
        QTest::newRow("connection closed before the resources' last byte")
            << u"/resources"_qs << whole << int(whole.size() - 1);
        // A bad item first ends the writing; the reply proving malformed later undoes it all.
        QTest::newRow("bad item, then malformed")
            << u"/resources"_qs
            << QByteArray(R"({"resources":[)" + good + R"(,{"id":7},{"id":"r4",}]})") << 0;
        // A later member of the same name replaces the list, here with a malformed one.
        QTest::newRow("repeated list, the last malformed")
            << u"/resources"_qs
            << QByteArray(R"({"resources":[)" + good + R"(],"resources":[{"id":"r9",}]})") << 0;
        // \q is no JSON escape, so the text is malformed after one complete relationship.
        QTest::newRow("malformed relationships")
            << u"/topology/relationships"_qs
            << QByteArray(R"({"relationships":[{"source_id":"r1","target_id":"r2",)"
                          R"("relationship_type":"hosts"},{"source_id":"\q"}]})")
            << 0;
        QTest::newRow("malformed alerts")
            << u"/alerts"_qs << QByteArray(R"({"alerts":[{"id":"a1","title":"new"},{"id":"a2",}]})")
            << 0;
        // The alerts are read as they arrive too.
        const QByteArray alerts =
            R"({"alerts":[{"id":"a1","title":"new"},{"id":"a2"},{"id":"a3"}]})";
        // The last 8 bytes begin after the name "id" of a3, so a1 and a2 have arrived complete
        // when the connection closes.
        QTest::newRow("connection closed within the alerts")
            << u"/alerts"_qs << alerts << int(alerts.size() - 8);
        QTest::newRow("repeated alerts list, the last malformed")
            << u"/alerts"_qs
            << QByteArray(R"({"alerts":[{"id":"a1","title":"new"}],"alerts":[{"id":"a9",}]})") << 0;
    }
    void brokenReplyLeavesTheStoreAsItWas()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, reply);
        QFETCH(int, cutAfter);
        Fixture f;
        await(f.providers->upsert(storedProvider("p1")));
        // The name "old" and the resource "gone" are the traces to watch: a pull that went through
        // would rename the one and remove the other.
        ResourceModel kept = storedResource("r1", "p1");
        kept.name = u"old"_qs;
        await(f.resources->upsert(kept));
        await(f.resources->upsert(storedResource("gone", "p1")));
        await(f.db->customStatement(
            u"INSERT INTO resource_relationships VALUES ('x', 'y', 'contains')"_qs));
        await(f.alerts->upsert(storedAlert("a1", "p1")));
        // Later lists come after the resources, which stay written.
        const auto snapshot = [&f, &path] {
            if (path == u"/alerts")
                return f.column(u"SELECT id || ':' || title FROM alerts ORDER BY id"_qs);
            if (path != u"/resources")
                return f.column(
                    u"SELECT source_id || '>' || target_id FROM resource_relationships"_qs);
            return f.column(u"SELECT id || ':' || name FROM resources ORDER BY id"_qs) +
                   f.column(u"SELECT resource_id || ':' || capability_name FROM capabilities "
                            "ORDER BY 1"_qs);
        };
        const QStringList before = snapshot();
        f.answerEmpty();
        f.answer(u"/providers"_qs, Json{{"providers", Json::array({Json{{"id", "p1"}}})}});
        // A valid list for the rows whose broken reply is a later one. For the resource rows it is
        // replaced further down.
        f.answer(u"/resources"_qs, json::parse(QByteArray(R"({"resources":[
            {"id":"r1","provider_id":"p1"}]})")));
        FakeReply broken = FakeReply::jsonText(reply);
        // The length header speaks of the whole reply while only the first part is sent, so the
        // client can tell that bytes are missing. Pieces of 16 bytes let it read the early items
        // before the end comes.
        if (cutAfter > 0) {
            broken = FakeReply::jsonText(reply.left(cutAfter))
                         .withHeader("Content-Length", QByteArray::number(reply.size()))
                         .withHeader("Connection", "close")
                         .inPieces(16, 1);
        }
        f.server.setDefault("GET", u"/api/v1"_qs + path, broken);

        // The broken reply decides the kind of error. In the row with the bad item first, the
        // number as id would alone give another exception, but the malformed text after it wins.
        QVERIFY_THROWS_EXCEPTION(RuntimeApiException, await(f.service.syncAll(f.config)));
        QCOMPARE(snapshot(), before);
        // Events are asked for after the resources and relationships and before the alerts, so
        // only a broken alerts reply comes after that request.
        QCOMPARE(f.requestsTo(u"/events"_qs).isEmpty(), path != u"/alerts");
        QVERIFY(!await(f.cursors->getCursor()));
        f.deliver();
        QCOMPARE(f.completed, 0);
    }

    // A reply that arrives in pieces ending anywhere (here 4,093 bytes) gives the store the
    // reply read whole gives: stored items updated, vanished ones removed, a repeated id
    // written as its last copy. Pulled again in pieces, only the repeated id is written.
    void replyInPiecesIsPulledAsAWhole()
    {
        QByteArray items;
        for (int i = 0; i < 6000; ++i) {
            // Padding to five digits makes the order of the texts that of the numbers, so r00002
            // sorts before r00010.
            const QByteArray id = QByteArray::number(i).rightJustified(5, '0');
            const QByteArray name = i == 10 ? "first" : "n" + id;
            items += "{\"id\":\"r" + id + "\",\"provider_id\":\"p1\",\"name\":\"" + name +
                     "\",\"capabilities\":[\"a\",\"b\"],"
                     "\"updated_at\":\"2025-05-01T00:00:00Z\"},";
        }
        // The repeated id comes last, far from its first copy at position 10, so the two copies
        // lie in different pieces. Name and capabilities differ to show which one was kept.
        items += R"({"id":"r00010","provider_id":"p1","name":"last","capabilities":["c"]})";
        const QByteArray reply = "{\"resources\":[" + items + "]}";
        const auto pull = [&](Fixture &f, bool inPieces) {
            f.answerResources(items);
            if (inPieces) {
                // Replaces the reply that answerResources() has just set by the same text, sent in
                // pieces.
                f.server.setDefault("GET", u"/api/v1/resources"_qs,
                                    FakeReply::jsonText(reply).inPieces(4093, 1));
            }
            return await(f.service.syncAll(f.config));
        };
        // Gives both stores the same start: three resources that the reply updates and two that it
        // no longer has.
        const auto storeBefore = [](Fixture &f) {
            await(f.providers->upsert(storedProvider("p1")));
            for (const char *id : {"r00001", "r00002", "r00010", "gone1", "gone2"})
                await(f.resources->upsert(storedResource(id, "p1")));
        };
        Fixture whole;
        storeBefore(whole);
        // The result counts items read, 6,000 and the repeated one. The table further down has
        // 6,000 rows.
        QCOMPARE(pull(whole, false).resources, 6001);
        Fixture f;
        storeBefore(f);
        QCOMPARE(pull(f, true).resources, 6001);

        const QStringList rows = f.resourceRows();
        QCOMPARE(rows, whole.resourceRows());
        QCOMPARE(f.column(u"SELECT count(*) || '' FROM resources"_qs), QStringList{u"6000"_qs});
        QCOMPARE(f.column(u"SELECT id FROM resources WHERE id LIKE 'gone%'"_qs), QStringList());
        QCOMPARE(f.column(u"SELECT name FROM resources WHERE id = 'r00010'"_qs),
                 QStringList{u"last"_qs});

        // Noting starts after the first pull in pieces, so what is noted belongs to the second.
        f.noteWrites();
        QCOMPARE(pull(f, true).resources, 6001);
        QCOMPARE(f.resourceRows(), rows);
        const QStringList writes = f.writes();
        // The repeated id cannot rest: the store holds its last copy, so the first copy differs
        // and is written, and then the last copy differs from that one and is written again.
        QVERIFY(!writes.isEmpty());
        for (const QString &write : writes)
            QVERIFY2(write.endsWith(u" r00010"), qPrintable(write));
    }

    // A search typed while the pull waits for the daemon's resources answers at once, from the
    // store as it was; the pull then goes on.
    void searchPassesAPullWaitingForItsReply()
    {
        Fixture f;
        f.answerResources(R"({"id":"r1","provider_id":"p1","name":"Front Door"})");
        await(f.service.syncAll(f.config));
        CallGate gate;
        f.server.setDefault(
            "GET", u"/api/v1/resources"_qs,
            FakeReply::jsonText(
                R"({"resources":[{"id":"r1","provider_id":"p1","name":"Back Door"}]})")
                .heldBy(&gate));
        bool pulled = false;
        // Starts the pull without waiting for it. The fixture and the flag come in as parameters
        // and not as captures: parameters are copied into the coroutine's frame, while the
        // captures of this temporary lambda would be gone when it resumes.
        detach([](Fixture *f, bool *done) -> QCoro::Task<> {
            auto pull = f->service.syncAll(f->config);
            co_await std::move(pull);
            *done = true;
        }(&f, &pulled));
        // The second request for resources is the sign that the pull has reached the gate; the
        // first one came from the complete pull above.
        QTRY_COMPARE(f.requestsTo(u"/resources"_qs).size(), 2);
        SearchService search(f.db);
        // The old name must come back while the reply is held, which shows that the waiting pull
        // does not keep the database from other readers.
        QCOMPARE(await(search.search(u"door"_qs)),
                 (QList<SearchResult>{{"resource", "Front Door", "/resources/r1"}}));
        // Confirms that the search was answered during the pull and not after it.
        QVERIFY(!pulled);
        gate.release();
        // Waiting here also keeps the fixture and the flag alive until the coroutine has finished
        // with them.
        QTRY_VERIFY(pulled);
        QCOMPARE(await(search.search(u"door"_qs)),
                 (QList<SearchResult>{{"resource", "Back Door", "/resources/r1"}}));
    }

    // A stored capability list is rewritten exactly when the pulled one differs from it, in
    // names, order or length; an equal list keeps its rows.
    void pulledCapabilitiesReplaceOnlyDifferentLists_data()
    {
        // The stored list is "a", "b" in each row. The pulled one is shorter, longer, turned
        // round, different in a name, empty or the same.
        QTest::addColumn<QStringList>("pulled");
        QTest::newRow("same") << QStringList{u"a"_qs, u"b"_qs};
        QTest::newRow("shorter") << QStringList{u"a"_qs};
        QTest::newRow("longer") << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
        QTest::newRow("other order") << QStringList{u"b"_qs, u"a"_qs};
        QTest::newRow("other name") << QStringList{u"a"_qs, u"c"_qs};
        QTest::newRow("none") << QStringList{};
    }
    void pulledCapabilitiesReplaceOnlyDifferentLists()
    {
        QFETCH(QStringList, pulled);
        Fixture f;
        await(f.providers->upsert(storedProvider("p1")));
        ResourceModel stored = storedResource("r1", "p1");
        stored.capabilities = {u"a"_qs, u"b"_qs};
        await(f.resources->upsert(stored));
        // Reads the rowid along with the name, so rows are compared and not just the names in
        // them.
        const auto rows = [&f] {
            return f.column(u"SELECT rowid || ':' || capability_name FROM capabilities "
                            "WHERE resource_id = 'r1' ORDER BY rowid"_qs);
        };
        const QStringList before = rows();

        f.answerEmpty();
        f.answer(u"/providers"_qs, Json{{"providers", Json::array({Json{{"id", "p1"}}})}});
        Json capabilities = Json::array();
        for (const QString &name : pulled)
            capabilities.push_back(name.toStdString());
        f.answer(u"/resources"_qs,
                 Json{{"resources", Json::array({Json{{"id", "r1"},
                                                      {"provider_id", "p1"},
                                                      {"capabilities", capabilities}}})}});
        await(f.service.syncAll(f.config));

        // Ordered by rowid and not by name, as the order of the list is itself something the store
        // has to keep.
        QCOMPARE(f.column(u"SELECT capability_name FROM capabilities WHERE resource_id = 'r1' "
                          "ORDER BY rowid"_qs),
                 pulled);
        if (pulled == stored.capabilities)
            QCOMPARE(rows(), before);
    }

    // A second pull of the same texts reads none of them and writes nothing, yet counts them
    // and takes their times for the cursor as a parse would. The first pull fails after the
    // resources (which stay written), so that these times are not in the cursor already.
    void unchangedItemsAreKeptAsPulled_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("cursor");
        // The second time is the newer one: 05:30 at +05:30 on 3 May is midnight UTC that day, a
        // day after the first.
        QTest::newRow("times in two forms")
            << QByteArray(R"({"id":"r1","provider_id":"p1","capabilities":["a","b"],
                 "updated_at":"2025-05-02T00:00:00Z"},
                {"id":"r2","provider_id":"p1","updated_at":"2025-05-03T05:30:00+05:30"})")
            << 2 << u"2025-05-03T00:00:00.000Z"_qs;
        // Of a repeated member the last counts, a name may be escaped, a nested one is not the
        // item's.
        QTest::newRow("members as a parse reads them")
            << QByteArray(R"({"id":"r1","provider_id":"p1","updated_at":"2030-01-01T00:00:00Z",
                 "updated\u005fat":"2025-05-04T00:00:00\u005a"},
                {"id":"r2","provider_id":"p1","metadata":{"updated_at":"2031-01-01T00:00:00Z"},
                 "updated_at":null})")
            << 2 << u"2025-05-04T00:00:00.000Z"_qs;
        // The 7 is passed over and not counted on either pull, and without any time the cursor
        // becomes the epoch.
        QTest::newRow("no times, not an object")
            << QByteArray(R"({"id":"r1","provider_id":"p1"}, 7)") << 1
            << u"1970-01-01T00:00:00.000Z"_qs;
    }
    void unchangedItemsAreKeptAsPulled()
    {
        QFETCH(QByteArray, items);
        QFETCH(int, count);
        QFETCH(QString, cursor);
        Fixture f;
        f.answerResources(items);
        // Relationships come after the resources, so this error leaves the rows written and the
        // cursor unset.
        f.answer(u"/topology/relationships"_qs, Json{{"error", "busy"}}, 500);
        QVERIFY_THROWS_EXCEPTION(RuntimeApiException, await(f.service.syncAll(f.config)));
        const QStringList pulled = f.resourceRows();
        QVERIFY(!pulled.isEmpty());

        f.answer(u"/topology/relationships"_qs, Json{{"relationships", Json::array()}});
        // Noting starts after the failed pull, whose own writes would otherwise be counted.
        f.noteWrites();
        // An hour later, a row that was written anew would show a different time in
        // resourceRows().
        m_clock->advance(std::chrono::hours(1));
        QCOMPARE(await(f.service.syncAll(f.config)).resources, count);
        QCOMPARE(f.writes(), QStringList());
        QCOMPARE(f.resourceRows(), pulled);
        // The times come from items that were not written this time, which shows that keeping a
        // row does not lose its time for the cursor.
        QCOMPARE(await(f.cursors->getCursor()), std::optional(cursor));
    }

    // A text that differs from the one a row was written from is read and written as before:
    // the row changes where its values do (and then takes the pull's times), otherwise only
    // what it is kept with; the new text then counts as unchanged.
    void changedItemsAreWritten_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QStringList>("rows");
        // The clock's time at the first pull and at the second. Which of them stands in a row
        // tells whether its values were replaced.
        const QString first = u"2025-06-01T12:00:00.000Z"_qs;
        const QString later = u"2025-06-01T13:00:00.000Z"_qs;
        // A new name replaces the row's values, so both its creation and its update time become
        // those of the second pull.
        QTest::newRow("renamed")
            << QByteArray(R"({"id":"r1","provider_id":"p1","name":"Lamp","capabilities":["a"],
                "updated_at":"2025-05-02T00:00:00Z"})")
            << QStringList{u"r1|Lamp|{}|"_qs + later + u'|' + later, u"r1:a"_qs};
        // The list is rewritten in its new order, but the resource's own values are the same and
        // its times stay at the first pull.
        QTest::newRow("other capabilities")
            << QByteArray(R"({"id":"r1","provider_id":"p1","name":"Light","capabilities":["b","a"],
                "updated_at":"2025-05-02T00:00:00Z"})")
            << QStringList{u"r1|Light|{}|"_qs + first + u'|' + first, u"r1:b"_qs, u"r1:a"_qs};
        // The daemon's time is not stored with a resource, so a text that differs in nothing else
        // leaves the visible row as it was.
        QTest::newRow("only the daemon's time")
            << QByteArray(R"({"id":"r1","provider_id":"p1","name":"Light","capabilities":["a"],
                "updated_at":"2025-05-09T00:00:00Z"})")
            << QStringList{u"r1|Light|{}|"_qs + first + u'|' + first, u"r1:a"_qs};
    }
    void changedItemsAreWritten()
    {
        QFETCH(QByteArray, item);
        QFETCH(QStringList, rows);
        Fixture f;
        f.answerResources(R"({"id":"r1","provider_id":"p1","name":"Light","capabilities":["a"],
            "updated_at":"2025-05-02T00:00:00Z"})");
        await(f.service.syncAll(f.config));

        m_clock->advance(std::chrono::hours(1));
        f.answerResources(item);
        await(f.service.syncAll(f.config));
        QCOMPARE(f.resourceRows(), rows);

        // The third pull gets the text of the second. No writes here means that the row is now
        // kept by the new text, also where the second pull changed no visible value.
        f.noteWrites();
        await(f.service.syncAll(f.config));
        QCOMPARE(f.writes(), QStringList());
        QCOMPARE(f.resourceRows(), rows);
    }

    // A row written by anything but the pull is written again by the next pull of the same
    // text; its neighbour, untouched, is not.
    void locallyChangedRowIsWrittenAgain_data()
    {
        // Holds either the name of a repository call or a whole SQL statement, which the test runs
        // as it stands.
        QTest::addColumn<QString>("change");
        QTest::newRow("repository upsert") << u"upsert"_qs;
        QTest::newRow("capabilities through upsertAll") << u"upsertAll"_qs;
        QTest::newRow("statement of another program") << u"UPDATE resources SET name = 'local', "
                                                         "metadata_json = '{\"x\":1}' WHERE id = "
                                                         "'r1'"_qs;
        // An UPDATE trigger fires for a row that is set to its own value too, so even this
        // statement makes the next pull write r1 again.
        QTest::newRow("statement that changes nothing")
            << u"UPDATE resources SET name = name WHERE id = 'r1'"_qs;
    }
    void locallyChangedRowIsWrittenAgain()
    {
        QFETCH(QString, change);
        Fixture f;
        f.answerResources(R"({"id":"r1","provider_id":"p1","name":"Light","capabilities":["a"]},
            {"id":"r2","provider_id":"p1","name":"Other","capabilities":["a"]})");
        await(f.service.syncAll(f.config));
        // What both rows look like after a pull. The clock is not moved in this test, so a row
        // written again gets the same times and the lists can be compared whole.
        const QStringList pulled = f.resourceRows();

        std::optional<ResourceModel> local = await(f.resources->getById(u"r1"_qs));
        QVERIFY(local);
        if (change == u"upsert") {
            local->name = u"local"_qs;
            await(f.resources->upsert(*local));
        } else if (change == u"upsertAll") {
            local->capabilities = {u"z"_qs};
            await(f.resources->upsertAll({*local}));
        } else {
            await(f.db->customStatement(change, {}, {u"resources"_qs}));
        }
        // Placed after the local change, so that the change itself is not among the writes checked
        // below.
        f.noteWrites();
        await(f.service.syncAll(f.config));
        QCOMPARE(f.resourceRows(), pulled);
        // r1 was read again: its row (with the digest at least) was written.
        QVERIFY2(f.writes().contains(u"UPDATE resources r1"_qs), qPrintable(f.writes().join(u',')));
        QVERIFY(!f.writes().join(u',').contains(u"r2"_qs));
    }

    // A store without the digest gains it on opening, whatever its version says: the previous
    // schema's, this one's or a later one's written by another program. Its pulled rows, which
    // have none, are written once more (the digest alone: their times stay), and then kept.
    void storeWithoutTheDigestGainsItAndPulls_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("versionAfter");
        QTest::newRow("previous version") << 9 << 10;
        QTest::newRow("this version") << 10 << 10;
        QTest::newRow("later version") << 12 << 12;
    }
    void storeWithoutTheDigestGainsItAndPulls()
    {
        QFETCH(int, version);
        QFETCH(int, versionAfter);
        // The folder belongs to the test and not to a fixture, since two fixtures in turn open the
        // same file in it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"user.sqlite"_qs);
        const QByteArray r1 = R"({"id":"r1","provider_id":"p1","capabilities":["a"]})";
        {
            // The inner block ends the first fixture, and with it closes the database, before the
            // second one opens the file.
            Fixture old(path);
            old.answerResources(r1);
            await(old.service.syncAll(old.config));
            // As the previous version left it.
            for (const QString &statement :
                 {u"DROP TRIGGER resources_pull_digest_reset"_qs,
                  u"ALTER TABLE resources DROP COLUMN pull_digest"_qs,
                  u"UPDATE migration_state SET version = %1"_qs.arg(version),
                  u"PRAGMA user_version = %1"_qs.arg(version)})
                await(old.db->customStatement(statement));
        }
        const QString first = u"2025-06-01T12:00:00.000Z"_qs;
        const QString later = u"2025-06-01T13:00:00.000Z"_qs;
        // Tells old rows from new ones: r1 keeps 12:00 from the first pull, while r2, new in the
        // second, gets 13:00.
        m_clock->advance(std::chrono::hours(1));
        Fixture f(path);
        f.answerResources(r1 + R"(, {"id":"r2","provider_id":"p1"})");
        await(f.service.syncAll(f.config));
        // Both places must agree after opening. Version 9 is raised to 10, and 12 is left alone
        // and not lowered.
        for (const QString &query :
             {u"PRAGMA user_version"_qs, u"SELECT version FROM migration_state"_qs})
            QCOMPARE(await(f.db->customSelect(query)).first().at(0).integer(), versionAfter);
        QCOMPARE(f.resourceRows(),
                 (QStringList{u"r1|Unknown resource|{}|"_qs + first + u'|' + first,
                              u"r2|Unknown resource|{}|"_qs + later + u'|' + later, u"r1:a"_qs}));
        QCOMPARE(f.column(u"SELECT id FROM resources WHERE pull_digest IS NOT NULL ORDER BY id"_qs),
                 (QStringList{u"r1"_qs, u"r2"_qs}));

        // With the digests in place the same reply writes nothing, as in a store that had the
        // column from the start.
        f.noteWrites();
        await(f.service.syncAll(f.config));
        QCOMPARE(f.writes(), QStringList());
    }

    void replyWithoutProvidersEmptiesTheInventory()
    {
        Fixture f;
        await(f.providers->upsert(storedProvider("p1")));
        await(f.resources->upsert(storedResource("r1", "p1")));
        await(f.alerts->upsert(storedAlert("a1", "p1")));
        f.answerEmpty();
        // Neither reply is an error: a missing "providers" member and a text where the resource
        // list belongs both count as empty lists. What was stored is therefore removed, the alert
        // of the vanished provider included.
        f.answer(u"/providers"_qs, Json::object());
        f.answer(u"/resources"_qs, Json{{"resources", "none"}});

        QCOMPARE(await(f.service.syncAll(f.config)), (RuntimeSyncResult{0, 0, u"1.4.2"_qs}));
        QVERIFY(f.column(u"SELECT id FROM providers"_qs).isEmpty());
        QVERIFY(f.column(u"SELECT id FROM resources"_qs).isEmpty());
        QVERIFY(f.column(u"SELECT resource_id FROM capabilities"_qs).isEmpty());
        QVERIFY(f.column(u"SELECT id FROM alerts"_qs).isEmpty());
    }

    void retention_data()
    {
        QTest::addColumn<std::optional<QString>>("setting");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QStringList>("kept");
        // In the order of the ids, as the query at the end reads them.
        const QStringList all{u"fresh"_qs, u"local-9d"_qs, u"old-31d"_qs, u"week"_qs};
        // Thirty days back from the clock is 2025-05-02T12:00Z, which just old-31d precedes. An
        // unreadable setting is treated the same way.
        QTest::newRow("missing is 30") << std::optional<QString>() << 1
                                       << QStringList{u"fresh"_qs, u"local-9d"_qs, u"week"_qs};
        QTest::newRow("0 is off") << std::optional(u"0"_qs) << 0 << all;
        QTest::newRow("negative is off") << std::optional(u"-3"_qs) << 0 << all;
        QTest::newRow("abc is 30") << std::optional(u"abc"_qs) << 1
                                   << QStringList{u"fresh"_qs, u"local-9d"_qs, u"week"_qs};
        // The limit is now 25 May at 12:00Z, so local-9d falls on the far side of it as well as
        // old-31d.
        QTest::newRow("7") << std::optional(u"7"_qs) << 2 << QStringList{u"fresh"_qs, u"week"_qs};
    }
    void retention()
    {
        QFETCH(std::optional<QString>, setting);
        QFETCH(int, deleted);
        QFETCH(QStringList, kept);
        Fixture f;
        // For the first row nothing is stored at all, which is a different case from an empty or
        // unreadable value.
        if (setting)
            await(f.settings->set(u"event_retention_days"_qs, *setting));
        // Now is 2025-06-01T12:00Z, so 7 days back is 2025-05-25T12:00Z. Written in other
        // forms on purpose: 15:00 at +05:30 is 09:30Z, before the limit though its text sorts
        // after it; "week" is a second after the limit.
        const auto insert = [&f](const char *id, const char *createdAt) {
            // Writes the row by plain SQL so that created_at is stored as the exact text given,
            // zone and spacing included.
            await(f.db->customStatement(
                u"INSERT INTO events (id, context_id, provider_id, resource_id, event_type, "
                "severity, payload_json, created_at) VALUES (?, 'personal', '', 'r', 't', "
                "'info', '{}', ?)"_qs,
                {sql::SqlValue(QString::fromLatin1(id)),
                 sql::SqlValue(QString::fromLatin1(createdAt))},
                {u"events"_qs}));
        };
        insert("fresh", "2025-06-01T11:00:00.000Z");
        insert("week", "2025-05-25T12:00:01.000Z");
        insert("local-9d", "2025-05-23T15:00:00.000 +05:30");
        insert("old-31d", "2025-05-01T11:59:59.999Z");
        // prune() returns the number of events it removed; the query after it shows which ones.
        QCOMPARE(await(f.retention->prune()), deleted);
        QCOMPARE(f.column(u"SELECT id FROM events ORDER BY id"_qs), kept);
    }

    void retentionComparesInstants()
    {
        Fixture f;
        await(f.settings->set(u"event_retention_days"_qs, u"7"_qs));
        // 15:00 at +05:30 is 09:30Z, two and a half hours before the limit of 12:00Z, so the event
        // must go. Compared as text, "2025-05-25T15" would sort after "2025-05-25T12" and the
        // event would stay.
        await(f.db->customStatement(
            u"INSERT INTO events (id, context_id, provider_id, resource_id, event_type, "
            "severity, payload_json, created_at) VALUES ('e', 'personal', '', 'r', 't', 'info', "
            "'{}', '2025-05-25T15:00:00.000 +05:30')"_qs,
            {}, {u"events"_qs}));
        QCOMPARE(await(f.retention->prune()), 1);
    }
};

KESTRUNE_TEST(TestRuntimeSync)
#include "tst_runtime_sync.moc"
