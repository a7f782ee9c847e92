/*
 * Checks ModelMappers in both directions: database rows to domain models and back. Some tests
 * hand-build a row and inspect the model, which isolates the rules for JSON, fallbacks and
 * enumeration names. Others upsert a mapped model into a file store, select it again and compare,
 * with a second raw connection reading the stored text where the exact form matters. Each test
 * gets a new store from init and drops it in cleanup.
 */
#include "await.h"
#include "core/database/app_database.h"
#include "core/database/model_mappers.h"
#include "raw_sqlite.h"
#include "scoped_time_zone.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace kestrune;
using kestrune::test::await;
using kestrune::test::RawSqlite;

namespace {

// Carries 1 millisecond and 2 microseconds, so a round trip that cut the time to milliseconds
// would not compare equal.
const DateTime kMappingCreated = DateTime::utc(2024, 2, 29, 12, 0, 0, 1, 2);
// Local timestamps pass through the store with their offset. Made when asked for: a constant
// would take the zone of the process before main sets it.
DateTime localUpdated()
{
    return DateTime::local(2024, 3, 1, 9, 15, 30, 250);
}

// The health summary is a valid empty object, so what a test sees depends only on the metadata and
// state it passes.
db::Resource resourceRow(const QString &metadata, const QString &state)
{
    db::Resource row;
    row.id = u"r1"_qs;
    row.metadataJson = metadata;
    row.stateJson = state;
    row.healthSummaryJson = u"{}"_qs;
    return row;
}

// Severity and status are known names, which leaves the history text as the one thing that varies
// between callers.
db::Alert alertRow(const QString &history)
{
    db::Alert row;
    row.id = u"a1"_qs;
    row.severity = u"high"_qs;
    row.status = u"open"_qs;
    row.historyJson = history;
    return row;
}

} // namespace

/// Conversions between rows and domain models, alone and through a real store.
class TestMapping : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_database;

private Q_SLOTS:
    void init()
    {
        // The counter is static and the directory is shared, so each run of init opens a file of
        // its own (mapping1, mapping2, ...) and rows from an earlier test or data row cannot show
        // up in a later one.
        static int count = 0;
        m_database = std::make_unique<AppDatabase>(sql::DatabaseLocation::file(
            m_dir.filePath(QStringLiteral("mapping%1.sqlite").arg(++count))));
    }
    void cleanup() { m_database.reset(); }

    void resourceRoundTripKeepsJsonBytes()
    {
        // Pins the local zone, since the stored text of updated_at below contains its offset,
        // +05:30.
        const test::ScopedTimeZone zone("Asia/Kolkata");
        AppDatabase &d = *m_database;
        ResourceModel model;
        model.id = u"r1"_qs;
        model.providerId = u"p1"_qs;
        model.externalId = u"light.kitchen"_qs;
        model.contextId = u"work"_qs;
        model.name = u"Kitchen light"_qs;
        model.type = u"light"_qs;
        model.category = ResourceCategory::service;
        // Capabilities are not read back from the resource row: toResource takes them as its
        // second argument, and the test hands the same list back in further down.
        model.capabilities = {u"switch.on"_qs, u"switch.off"_qs};
        // Keys out of alphabetical order and a 3.0 that could shrink to 3 show whether parsing and
        // writing keep the text as it was.
        model.metadata = json::parse(QByteArray(R"({"b":3.0,"a":1})"));
        model.state = json::parse(QByteArray(R"({"on":true,"level":0.5})"));
        model.healthStatus = ResourceHealthStatus::degraded;
        model.healthSummary = json::parse(QByteArray(R"({"z":[1,2.0],"y":null})"));
        model.createdAt = kMappingCreated;
        model.updatedAt = localUpdated();
        await(d.upsert(d.resources(), ModelMappers::fromResource(model)));

        // A separate connection reads the columns as plain text, so a mistake made alike in
        // writing and reading cannot cancel itself out.
        RawSqlite raw(d.filePath());
        QCOMPARE(raw.rows(u"SELECT metadata_json, state_json, health_summary_json, category, "
                          "health_status, updated_at FROM resources"_qs),
                 (QList<QVariantList>{{uR"({"b":3.0,"a":1})"_qs, uR"({"on":true,"level":0.5})"_qs,
                                       uR"({"z":[1,2.0],"y":null})"_qs, u"service"_qs,
                                       u"degraded"_qs, u"2024-03-01T09:15:30.250 +05:30"_qs}}));

        const QList<db::Resource> rows = await(d.select(d.resources()));
        QCOMPARE(rows.size(), 1);
        const ResourceModel back = ModelMappers::toResource(rows.first(), model.capabilities);
        QCOMPARE(back, model);
        QCOMPARE(json::compact(back.metadata), QStringLiteral(R"({"b":3.0,"a":1})"));
        // The local time has to come back as local, not as the same instant in UTC.
        QVERIFY(!back.updatedAt.isUtc());
    }

    // Valid JSON that is not an object reads as an empty object; only an object passes through
    // unchanged.
    void objectRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << R"({"k":"v"})"
                                << R"({"k":"v"})";
        QTest::newRow("array") << "[]"
                               << "{}";
        QTest::newRow("null") << "null"
                              << "{}";
        QTest::newRow("number") << "5"
                                << "{}";
        QTest::newRow("text") << R"("x")"
                              << "{}";
    }
    void objectRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(json::compact(ModelMappers::decodeMetadata(text)), expected);
    }

    void damagedJsonFailsTheRead()
    {
        // Text that does not parse is treated differently from a valid value of the wrong kind:
        // "[]" reads as {}, while "{" throws.
        QVERIFY_THROWS_EXCEPTION(FormatException, ModelMappers::decodeMetadata(u"{"_qs));
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 ModelMappers::toResource(resourceRow(u"{"_qs, u"{}"_qs), {}));
        // The same holds for an event's payload, so one damaged row makes its conversion throw.
        db::Event event;
        event.payloadJson = u"not json"_qs;
        QVERIFY_THROWS_EXCEPTION(FormatException, ModelMappers::toEvent(event));
    }

    // A non-empty object in the state column wins. Otherwise the "state" member of the metadata is
    // used if it is an object, and failing that the result is {}. For example, state {} with
    // metadata {"state":{"on":true},"x":1} gives {"on":true}, while a metadata state of "on" gives
    // {}.
    void stateFallsBackToMetadata_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty state") << R"({"state":{"on":true},"x":1})"
                                     << "{}"
                                     << R"({"on":true})";
        QTest::newRow("state not an object") << "[]"
                                             << "[1]"
                                             << "{}";
        QTest::newRow("stored state wins") << R"({"state":{"on":true}})"
                                           << R"({"on":false})"
                                           << R"({"on":false})";
        QTest::newRow("metadata state is text") << R"({"state":"on"})"
                                                << "{}"
                                                << "{}";
    }
    void stateFallsBackToMetadata()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, state);
        QFETCH(QString, expected);
        const ResourceModel model = ModelMappers::toResource(resourceRow(metadata, state), {});
        QCOMPARE(json::compact(model.state), expected);
        // The metadata keeps its own "state".
        QCOMPARE(json::compact(model.metadata),
                 json::compact(ModelMappers::decodeMetadata(metadata)));
    }

    // History is read leniently where metadata is not: text that does not parse, or a top level
    // that is not an array, gives an empty history and no exception.
    void historyRule()
    {
        // An entry without created_at takes the current time. With the clock fixed, the mapper and
        // the comparison at the end see the same instant.
        ScopedClock clock(std::make_shared<FixedClock>(kMappingCreated));
        // An id of the wrong type discards the whole history, not just its own entry.
        QVERIFY(ModelMappers::toAlert(alertRow(uR"([{"id":7,"action":"raised"}])"_qs))
                    .history.isEmpty());
        QVERIFY(ModelMappers::toAlert(alertRow(u"not json"_qs)).history.isEmpty());
        QVERIFY(ModelMappers::toAlert(alertRow(uR"({"id":"h1"})"_qs)).history.isEmpty());

        // The number 1 is skipped as it is no object, while {} counts as an entry with empty id
        // and action, so two elements give one entry.
        const QList<AlertHistoryEntry> history =
            ModelMappers::toAlert(alertRow(uR"([1, {}])"_qs)).history;
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().id, QString());
        QCOMPARE(history.first().action, QString());
        QCOMPARE(history.first().createdAt, DateTime::nowUtc());
    }

    void historyWriterOrderAndUtc()
    {
        AlertHistoryEntry raised;
        raised.id = u"h1"_qs;
        raised.action = u"raised"_qs;
        // Again the keys are out of alphabetical order, and the output below must show b before a.
        raised.payload = json::parse(QByteArray(R"({"b":1,"a":2})"));
        raised.createdAt = DateTime::utc(2024, 1, 2, 3, 4, 5);
        AlertHistoryEntry acknowledged;
        acknowledged.id = u"h2"_qs;
        acknowledged.action = u"acknowledged"_qs;
        acknowledged.actorId = u"u1"_qs;
        // 10:00 in Kolkata is 04:30 UTC.
        acknowledged.createdAt = DateTime::local(2024, 1, 2, 10, 0, 0, 0, 7);
        // Members come in a fixed order, and actor_id is left out when unset while an empty
        // payload is written as {}. Times are converted to UTC, with three decimals when there are
        // no microseconds and six when there are: 7 microseconds give .000007Z. The second entry
        // relies on the process running in the Kolkata zone.
        QCOMPARE(
            json::compact(ModelMappers::historyToJson({raised, acknowledged})),
            QStringLiteral(R"([{"id":"h1","action":"raised","payload":{"b":1,"a":2},)"
                           R"("created_at":"2024-01-02T03:04:05.000Z"},)"
                           R"({"id":"h2","action":"acknowledged","actor_id":"u1","payload":{},)"
                           R"("created_at":"2024-01-02T04:30:00.000007Z"}])"));
    }

    void unknownEnumerationNamesReadAsFallbacks()
    {
        db::Alert alert = alertRow(u"[]"_qs);
        // Names are matched by case: "HIGH" is not read as high but falls to informational.
        alert.severity = u"HIGH"_qs;
        alert.status = u"closed"_qs;
        const AlertModel model = ModelMappers::toAlert(alert);
        QCOMPARE(model.severity, AlertSeverity::informational);
        QCOMPARE(model.status, AlertStatus::open);
        // Written back under the fallback's name.
        QCOMPARE(ModelMappers::fromAlert(model).severity.value(), u"informational"_qs);

        // The other enumerations have fallbacks of their own: device for a category, unknown for
        // health, unconfigured for a provider and info for an event. An unknown name therefore
        // never makes these reads throw.
        db::Resource resource = resourceRow(u"{}"_qs, u"{}"_qs);
        resource.category = u"gadget"_qs;
        resource.healthStatus = u"fine"_qs;
        QCOMPARE(ModelMappers::toResource(resource, {}).category, ResourceCategory::device);
        QCOMPARE(ModelMappers::toResource(resource, {}).healthStatus,
                 ResourceHealthStatus::unknown);
        db::Provider provider;
        provider.status = u"online"_qs;
        QCOMPARE(ModelMappers::toProvider(provider).status, ProviderStatus::unconfigured);
        db::Event event;
        event.payloadJson = u"{}"_qs;
        event.severity = u"fatal"_qs;
        QCOMPARE(ModelMappers::toEvent(event).severity, EventSeverity::info);
    }

    void alertRoundTripAndAbsentFieldsWriteNull()
    {
        AppDatabase &d = *m_database;
        // The optional fields are filled for the first pass, so the second pass has stored values
        // to clear.
        AlertModel model;
        model.id = u"a1"_qs;
        model.contextId = u"personal"_qs;
        model.providerId = u"p1"_qs;
        model.resourceId = u"r1"_qs;
        model.severity = AlertSeverity::critical;
        model.status = AlertStatus::suppressed;
        model.title = u"Door open"_qs;
        model.summary = u"Front door"_qs;
        model.sourceEventId = u"e1"_qs;
        model.assignedTo = u"u1"_qs;
        model.acknowledgedAt = kMappingCreated;
        model.suppressedUntil = localUpdated();
        AlertHistoryEntry entry;
        entry.id = u"h1"_qs;
        entry.action = u"raised"_qs;
        entry.payload = json::parse(QByteArray(R"({"n":1.5})"));
        entry.createdAt = kMappingCreated;
        model.history = {entry};
        model.createdAt = kMappingCreated;
        model.updatedAt = localUpdated();
        await(d.upsert(d.alerts(), ModelMappers::fromAlert(model)));
        QCOMPARE(ModelMappers::toAlert(await(d.select(d.alerts())).first()), model);

        // The id stays "a1", so the next upsert hits the row that already holds these values. A
        // mapper that skipped absent fields would leave "r1" and "u1" behind; they have to be
        // written as NULL.
        model.resourceId.reset();
        model.assignedTo.reset();
        model.suppressedUntil.reset();
        model.history.clear();
        await(d.upsert(d.alerts(), ModelMappers::fromAlert(model)));
        RawSqlite raw(d.filePath());
        // An empty history is stored as "[]" and not as NULL. The source event was not reset, so
        // its "e1" shows that fields still set survive the second write.
        QCOMPARE(raw.rows(u"SELECT resource_id, assigned_to, suppressed_until, history_json, "
                          "source_event_id FROM alerts"_qs),
                 (QList<QVariantList>{{QVariant(), QVariant(), QVariant(), u"[]"_qs, u"e1"_qs}}));
        QCOMPARE(ModelMappers::toAlert(await(d.select(d.alerts())).first()), model);
    }

    void otherModelsRoundTrip()
    {
        AppDatabase &d = *m_database;
        ProviderModel provider{
            u"p1"_qs,        u"Hue"_qs,      u"hue"_qs,          ProviderStatus::syncing,
            kMappingCreated, localUpdated(), u"kestrune.hue"_qs, std::nullopt};
        await(d.upsert(d.providers(), ModelMappers::fromProvider(provider)));
        QCOMPARE(ModelMappers::toProvider(await(d.select(d.providers())).first()), provider);
        // The first pass stored the provider without a last sync; this one updates the same row
        // with a local time, so both forms are covered.
        provider.lastSync = localUpdated();
        await(d.upsert(d.providers(), ModelMappers::fromProvider(provider)));
        QCOMPARE(ModelMappers::toProvider(await(d.select(d.providers())).first()), provider);

        const EventModel event{u"e1"_qs,
                               u"work"_qs,
                               u"p1"_qs,
                               u"r1"_qs,
                               u"motion"_qs,
                               EventSeverity::warning,
                               json::parse(QByteArray(R"({"zone":"hall","count":2})")),
                               kMappingCreated};
        await(d.upsert(d.events(), ModelMappers::fromEvent(event)));
        QCOMPARE(ModelMappers::toEvent(await(d.select(d.events())).first()), event);

        // The optional field is absent here and has to come back absent, not as an empty string.
        const AreaModel area{u"ar1"_qs, u"Hall"_qs, std::nullopt};
        await(d.upsert(d.areas(), ModelMappers::fromArea(area)));
        QCOMPARE(ModelMappers::toArea(await(d.select(d.areas())).first()), area);

        // Uses "work" and order 3 so that a lost field would show against a default.
        const FavoriteModel favorite{u"r1"_qs, 3, u"work"_qs};
        await(d.upsert(d.favorites(), ModelMappers::fromFavorite(favorite)));
        QCOMPARE(ModelMappers::toFavorite(await(d.select(d.favorites())).first()), favorite);

        SceneModel scene;
        scene.id = u"s1"_qs;
        scene.contextId = u"personal"_qs;
        scene.name = u"Night"_qs;
        scene.areaId = u"ar1"_qs;
        // A step carries its own JSON object, so this covers parameters nested inside the scene's
        // list of steps.
        scene.steps = {
            SceneStep{u"r1"_qs, u"switch.off"_qs, json::parse(QByteArray(R"({"b":1,"a":0})"))}};
        scene.createdAt = kMappingCreated;
        scene.updatedAt = localUpdated();
        await(d.upsert(d.scenes(), ModelMappers::fromScene(scene)));
        QCOMPARE(ModelMappers::toScene(await(d.select(d.scenes())).first()), scene);
    }
};

KESTRUNE_TEST(TestMapping)
#include "tst_mapping.moc"
