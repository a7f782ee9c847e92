/*
 * Checks how RuntimeMappers turns a daemon's JSON objects into provider, resource, event and alert
 * models: what stands in for absent members, how times with and without a zone are read, and which
 * wrong kinds of value are passed over and which throw. A test parses a literal, hands it to one
 * mapper and compares the members of the model. A fixed clock, installed before a test and taken
 * away after it, makes the times that fall back to now predictable. The times expected for texts
 * without a zone need a process running in a zone at +05:30.
 */
#include "test_main.h"

#include "core/common/errors.h"
#include "core/sync/runtime_mappers.h"

using namespace kestrune;

namespace {

Json parsed(const char *text)
{
    return json::parse(QByteArray(text));
}

} // namespace

/// The readers of the daemon's objects: defaults, times and zones, kinds of value.
class TestRuntimeMappers : public QObject
{
    Q_OBJECT

    std::shared_ptr<FixedClock> m_clock =
        std::make_shared<FixedClock>(DateTime::utc(2025, 6, 1, 12));
    // Held in an optional so that init() can install the clock and cleanup() can take it away
    // again around a test function or data row, rather than once for the whole class.
    std::optional<ScopedClock> m_scoped;

private Q_SLOTS:
    void init() { m_scoped.emplace(m_clock); }
    void cleanup() { m_scoped.reset(); }

    void providerDefaultsAndStatusFromState()
    {
        // With nothing but an id, the name and type get placeholder texts, the plugin id stays
        // empty and both row times come from the clock, which stands at 2025-06-01T12:00Z.
        const ProviderModel bare = RuntimeMappers::toProvider(parsed(R"({"id":"p1"})"));
        QCOMPARE(bare.name, u"Unknown provider"_qs);
        QCOMPARE(bare.type, u"unknown"_qs);
        QCOMPARE(bare.status, ProviderStatus::unconfigured);
        QCOMPARE(bare.pluginId, QString());
        QVERIFY(!bare.lastSync);
        QCOMPARE(bare.createdAt, DateTime::utc(2025, 6, 1, 12));
        QCOMPARE(bare.updatedAt, DateTime::utc(2025, 6, 1, 12));

        // "status" is not the daemon's member for this; "state" is.
        const ProviderModel full = RuntimeMappers::toProvider(parsed(
            R"({"id":"p2","name":"Hue","type":"hue","state":"connected","status":"error",
                "plugin_id":"hue-plugin","last_sync":"2025-05-01T10:00:00"})"));
        QCOMPARE(full.status, ProviderStatus::connected);
        QCOMPARE(full.pluginId, u"hue-plugin"_qs);
        // Without a zone the daemon's time is local (Asia/Kolkata here), stored as UTC.
        QCOMPARE(full.lastSync, std::optional(DateTime::utc(2025, 5, 1, 4, 30)));
        // The object has no creation or update time of its own, so both follow last_sync: 10:00 at
        // +05:30 is 04:30Z.
        QCOMPARE(full.createdAt, DateTime::utc(2025, 5, 1, 4, 30));
        QCOMPARE(full.updatedAt, DateTime::utc(2025, 5, 1, 4, 30));

        // An unknown state word and a last_sync that is a number count as absent and do not throw,
        // unlike a name or id of the wrong kind in wrongKindsFail().
        const ProviderModel odd = RuntimeMappers::toProvider(
            parsed(R"({"id":"p3","state":"sleeping","last_sync":12345})"));
        QCOMPARE(odd.status, ProviderStatus::unconfigured);
        QVERIFY(!odd.lastSync);
    }

    void category_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<ResourceCategory>("expected");
        // A resource without a category becomes a device, the same result as for "devices".
        QTest::newRow("absent") << QByteArray(R"({"id":"r","provider_id":"p"})")
                                << ResourceCategory::device;
        QTest::newRow("devices") << QByteArray(R"({"id":"r","provider_id":"p","category":"devices"})")
                                 << ResourceCategory::device;
        QTest::newRow("services")
            << QByteArray(R"({"id":"r","provider_id":"p","category":"services"})")
            << ResourceCategory::service;
        QTest::newRow("information")
            << QByteArray(R"({"id":"r","provider_id":"p","category":"information"})")
            << ResourceCategory::information;
        QTest::newRow("workflows")
            << QByteArray(R"({"id":"r","provider_id":"p","category":"workflows"})")
            << ResourceCategory::workflow;
        // The daemon's words are plural and the model's singular; the singular form is accepted
        // too and gives the same category.
        QTest::newRow("singular passes")
            << QByteArray(R"({"id":"r","provider_id":"p","category":"service"})")
            << ResourceCategory::service;
    }
    void category()
    {
        QFETCH(QByteArray, item);
        QFETCH(ResourceCategory, expected);
        QCOMPARE(RuntimeMappers::toResource(json::parse(item)).category, expected);
    }

    void resourceMembers()
    {
        // Wrong kinds inside containers are dropped without failing the item: the 3 leaves the
        // capability list and the two strings keep their order, while metadata, an array where an
        // object is expected, becomes an empty object.
        const ResourceModel r = RuntimeMappers::toResource(parsed(
            R"({"id":"r1","provider_id":"p1","capabilities":["switch.on",3,"switch.toggle"],
                "metadata":[1],"state":{"on":true},"health_status":"degraded",
                "health_summary":{"cpu":0.5},"updated_at":"2020-01-01T00:00:00Z"})"));
        // Without an external_id the resource's own id is used; the second resource below shows
        // the given one winning.
        QCOMPARE(r.externalId, u"r1"_qs);
        QCOMPARE(r.contextId, u"personal"_qs);
        QCOMPARE(r.name, u"Unknown resource"_qs);
        QCOMPARE(r.capabilities, (QStringList{u"switch.on"_qs, u"switch.toggle"_qs}));
        QCOMPARE(r.metadata.dump(), std::string("{}"));
        QCOMPARE(r.state.dump(), std::string(R"({"on":true})"));
        QCOMPARE(r.healthStatus, ResourceHealthStatus::degraded);
        QCOMPARE(r.healthSummary.dump(), std::string(R"({"cpu":0.5})"));
        // The daemon's own times are not stored for resources.
        QCOMPARE(r.updatedAt, DateTime::utc(2025, 6, 1, 12));
        QVERIFY(ResourceModelRuntime::isOn(r));
        // The toggle action is found by what it is, not by position: "switch.on" comes first in
        // the list but "switch.toggle" is chosen.
        QCOMPARE(ResourceModelRuntime::primaryToggleAction(r), std::optional(u"switch.toggle"_qs));

        // A capability text that is not in a list gives no capabilities, so there is no toggle
        // action either. The state's "on" is the text "true", not a boolean, and does not count as
        // on.
        const ResourceModel other = RuntimeMappers::toResource(
            parsed(R"({"id":"r2","provider_id":"p1","external_id":"light.k",
                       "capabilities":"light.toggle","state":{"on":"true"}})"));
        QCOMPARE(other.externalId, u"light.k"_qs);
        QVERIFY(other.capabilities.isEmpty());
        QVERIFY(!ResourceModelRuntime::isOn(other));
        QVERIFY(!ResourceModelRuntime::primaryToggleAction(other));
    }

    void eventTimes_data()
    {
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<DateTime>("expected");
        QTest::newRow("utc") << u"2025-01-02T03:04:05Z"_qs << DateTime::utc(2025, 1, 2, 3, 4, 5);
        // The offset is taken off to reach UTC: 03:04:05 at +02:00 is 01:04:05Z.
        QTest::newRow("offset") << u"2025-01-02T03:04:05+02:00"_qs
                                << DateTime::utc(2025, 1, 2, 1, 4, 5);
        // Going back 5:30 from 03:04:05 crosses midnight, so the expected time falls on the day
        // before.
        QTest::newRow("no zone is local") << u"2025-01-02T03:04:05"_qs
                                          << DateTime::utc(2025, 1, 1, 21, 34, 5);
        // A text that is no time gives the clock's time, not an error.
        QTest::newRow("unparsable") << u"yesterday"_qs << DateTime::utc(2025, 6, 1, 12);
    }
    void eventTimes()
    {
        QFETCH(QString, timestamp);
        QFETCH(DateTime, expected);
        Json item{{"id", "e1"}, {"resource_id", "r1"}, {"timestamp", json::ss(timestamp)}};
        const EventModel e = RuntimeMappers::toEvent(item);
        QCOMPARE(e.createdAt, expected);
        QVERIFY(e.createdAt.isUtc());
        QCOMPARE(e.severity, EventSeverity::info);
        QCOMPARE(e.type, u"unknown"_qs);
        QCOMPARE(e.providerId, QString());
    }

    void alertKeepsZonesAndDefaults()
    {
        // Unlike events, alerts keep a time without a zone as local, so created_at must not come
        // back as UTC. An unreadable acknowledged_at stays unset, and history entries that are not
        // objects are skipped, leaving one of three.
        const AlertModel a = RuntimeMappers::toAlert(parsed(
            R"({"id":"a1","created_at":"2025-01-02T03:04:05","updated_at":"2025-01-02T03:04:05Z",
                "acknowledged_at":"soon","history":[{"id":"h1","action":"raised",
                "created_at":"2025-01-02T03:04:05Z"},"junk",7]})"));
        QCOMPARE(a.contextId, u"personal"_qs);
        QCOMPARE(a.providerId, QString());
        QCOMPARE(a.severity, AlertSeverity::medium);
        QCOMPARE(a.status, AlertStatus::open);
        QCOMPARE(a.title, u"Alert"_qs);
        QCOMPARE(a.createdAt, DateTime::local(2025, 1, 2, 3, 4, 5));
        QVERIFY(!a.createdAt.isUtc());
        QCOMPARE(a.updatedAt, DateTime::utc(2025, 1, 2, 3, 4, 5));
        QVERIFY(!a.acknowledgedAt);
        QCOMPARE(a.history.size(), 1);
        QCOMPARE(a.history.first().action, u"raised"_qs);

        const AlertModel fallback = RuntimeMappers::toAlert(parsed(R"({"id":"a2"})"));
        QCOMPARE(fallback.createdAt, DateTime::utc(2025, 6, 1, 12));
        QCOMPARE(fallback.updatedAt, DateTime::utc(2025, 6, 1, 12));
    }

    void wrongKindsFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("item");
        // The rows cover ids of the wrong kind or missing, a name that is a number and a resource
        // without its provider. These throw, since no default stands in for them.
        QTest::newRow("provider id number") << u"provider"_qs << QByteArray(R"({"id":1})");
        QTest::newRow("provider name number")
            << u"provider"_qs << QByteArray(R"({"id":"p","name":5})");
        QTest::newRow("resource without provider")
            << u"resource"_qs << QByteArray(R"({"id":"r"})");
        QTest::newRow("event resource id number")
            << u"event"_qs << QByteArray(R"({"id":"e","resource_id":3})");
        QTest::newRow("alert id missing") << u"alert"_qs << QByteArray(R"({"title":"x"})");
    }
    void wrongKindsFail()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, item);
        const Json map = json::parse(item);
        // The kind column picks the mapper. The last branch takes whatever is not named above it,
        // so a new kind needs a branch of its own or it is tested as an alert.
        if (kind == u"provider")
            QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeMappers::toProvider(map));
        else if (kind == u"resource")
            QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeMappers::toResource(map));
        else if (kind == u"event")
            QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeMappers::toEvent(map));
        else
            QVERIFY_THROWS_EXCEPTION(TypeError, RuntimeMappers::toAlert(map));
    }
};

KESTRUNE_TEST(TestRuntimeMappers)
#include "tst_runtime_mappers.moc"
