/*
 * Checks two adapters that turn device data into provider and resource Json: one fetches states
 * and posts actions over HTTP, the other works from a device snapshot kept in secure storage. A
 * test first fills the in-memory storage and, where HTTP is involved, queues replies on the fake
 * server; then it awaits an adapter coroutine and compares the result, the recorded request or the
 * failure text. The adapters share the storage object with the test, so a change made after
 * construction is seen by the next call. Json is compared as compact text, which makes member
 * order part of what is checked.
 */
#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/connectors/ha_local_adapter.h"
#include "core/connectors/tuya_local_adapter.h"
#include "core/runtime/http_client.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {
/// Json values compared by their compact text, which keeps member order and number kinds. A
/// function rather than a macro: raw JSON literals spanning lines cannot be macro arguments.
bool adapterJsonEquals(const Json &actual, const Json &expected, int line = __builtin_LINE())
{
    // qCompare records a mismatch and returns false but cannot leave the calling slot, which is
    // why callers return on false. The line default is evaluated at the call site, so a failure
    // points at the caller rather than at this helper.
    return QTest::qCompare(json::compact(actual), json::compact(expected), "actual", "expected",
                           __FILE__, line);
}
} // namespace

namespace {

// Turns the outcome of a task into text, so that a refusal can be checked with one QCOMPARE. A
// task that ends normally gives "(no failure)", which differs from the expected messages and so
// fails the comparison.
template<typename T> QString adapterFailureText(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        // The exception must be taken inside the handler, because std::current_exception() is null
        // outside it.
        return errorText(std::current_exception());
    }
    return QStringLiteral("(no failure)");
}

// Bundles one server, its storage and an adapter wired to both. Members are initialised in
// declaration order, so storage has to stay above adapter, which copies the pointer.
struct HomeAssistant
{
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    HaLocalAdapter adapter{storage, createHttpClient()};

    // The suffix puts trailing slashes on the stored base URL. Tests pass one, two or three of
    // them and still expect paths such as /api/states, so the adapter has to trim them all before
    // it appends a path.
    HomeAssistant(const QString &suffix = QStringLiteral("/"))
    {
        // Written after the adapter is already built, so this works just because the adapter reads
        // its credentials when called. The token starts with a blank on purpose: " tok" after
        // "Bearer " gives two blanks in the header.
        storage->contents()[u"standalone.ha.rest"_qs] = json::compact(
            Json{{"base_url", json::ss(server.baseUrl().toString() + suffix)}, {"token", " tok"}});
    }
};

} // namespace

/// The Home Assistant adapter against a Home Assistant stand-in on loopback.
class TestHaLocalAdapter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seven entries give five resources in their original order. The entry without an entity_id
    // and the bare string are skipped without failing the list, and null attributes count as none.
    // The type comes from the text before the dot in the entity id, and the name falls back to the
    // whole id when there is no friendly_name.
    void statesBecomeResources()
    {
        HomeAssistant ha(QStringLiteral("///"));
        const Json states = Json::parse(R"j([
            {"entity_id": "light.kitchen", "state": "on",
             "attributes": {"friendly_name": "Kitchen"}},
            {"entity_id": "input_boolean.guest", "state": "off"},
            {"entity_id": "vacuum.robo", "state": "docked", "attributes": {}},
            {"state": "on"},
            "not a state",
            {"entity_id": "scene.movie", "state": "scening"},
            {"entity_id": "binary_sensor.door", "state": "off", "attributes": null}
        ])j");
        // The reply has to be queued before refresh() runs, since the request is sent while the
        // await is in progress.
        ha.server.enqueue("GET", u"/api/states"_qs, FakeReply::json(states));

        const LocalAdapterRefreshResult result = await(ha.adapter.refresh());

        const RecordedRequest request = ha.server.lastRequest();
        QCOMPARE(request.rawPath, QByteArray("/api/states"));
        // The stored token is sent as it is, blanks included.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer  tok"));

        QCOMPARE(result.providers.size(), 1);
        if (!adapterJsonEquals(result.providers.at(0), Json::parse(R"j({"id": "homeassistant.local",
            "name": "Home Assistant (Standalone)", "type": "homeassistant",
            "status": "connected"})j")))
            return;
        QCOMPARE(result.resources.size(), 5);
        if (!adapterJsonEquals(result.resources.at(0),
                               Json::parse(R"j({"id": "ha.local:light.kitchen",
            "external_id": "light.kitchen", "name": "Kitchen", "type": "light",
            "provider_id": "homeassistant.local",
            "capabilities": ["light.on", "light.off", "light.toggle"],
            "metadata": {"entity_id": "light.kitchen", "state": "on"},
            "state": {"value": "on"}})j")))
            return;
        // Picks the three fields that vary by domain and joins them as a compact array, so one
        // string comparison covers name, type and capabilities of a resource.
        const auto typeAndCaps = [&](int i) {
            const Json &r = result.resources.at(i);
            return json::compact(Json{r.at("name"), r.at("type"), r.at("capabilities")});
        };
        // input_boolean is folded into switch, and its capabilities are named after the mapped
        // type, not after the original domain.
        QCOMPARE(typeAndCaps(1),
                 u"[\"input_boolean.guest\",\"switch\",[\"switch.on\",\"switch.off\",\"switch.toggle\"]]"_qs);
        // An unmapped domain such as vacuum is kept as a generic device with no capabilities
        // instead of being dropped.
        QCOMPARE(typeAndCaps(2), u"[\"vacuum.robo\",\"device\",[]]"_qs);
        QCOMPARE(typeAndCaps(3), u"[\"scene.movie\",\"scene\",[\"scene.activate\"]]"_qs);
        QCOMPARE(typeAndCaps(4), u"[\"binary_sensor.door\",\"sensor\",[]]"_qs);
    }

    // A 200 with no body at all counts as an empty list: the provider is still reported and
    // nothing throws. Text that is present but malformed is a failure, as the next test shows.
    void emptyReplyIsNoStates()
    {
        HomeAssistant ha;
        ha.server.enqueue("GET", u"/api/states"_qs, FakeReply::withStatus(200));
        const LocalAdapterRefreshResult result = await(ha.adapter.refresh());
        QCOMPARE(result.providers.size(), 1);
        QVERIFY(result.resources.isEmpty());
    }

    // Rows give a status, a body and a fragment that the error text must contain. Attributes of 1
    // fail the whole refresh, although null is accepted above. The 401 row carries valid JSON, so
    // it is the status that has to cause the failure.
    void badStatesFailTheRefresh_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << 200 << QByteArray("{}") << u"not a list"_qs;
        QTest::newRow("malformed") << 200 << QByteArray("[{") << u"not valid JSON"_qs;
        QTest::newRow("attributes") << 200
                                    << QByteArray(R"j([{"entity_id": "light.a", "attributes": 1}])j")
                                    << u"attributes"_qs;
        QTest::newRow("401") << 401 << QByteArray("{}") << u"401"_qs;
    }
    void badStatesFailTheRefresh()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const FakeReply reply = FakeReply::jsonText(body, status);
        HomeAssistant ha;
        ha.server.enqueue("GET", u"/api/states"_qs, reply);
        // The RuntimeApiException handler must come before the catch-all, which would otherwise
        // accept that type as long as its text matched.
        try {
            await(ha.adapter.refresh());
            QFAIL("refresh succeeded");
        } catch (const RuntimeApiException &) {
            QFAIL("Home Assistant failures are not daemon failures");
        } catch (...) {
            const QString text = errorText(std::current_exception());
            QVERIFY2(text.contains(expected), qPrintable(text));
        }
    }

    // Unusable credentials mean "not configured" and do not throw. A token of blanks is refused,
    // while the number 12 is accepted, so a token need not be a JSON string.
    void credentialsAreReadLeniently_data()
    {
        // A null text stands for nothing stored.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("configured");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("blank") << u"  "_qs << false;
        QTest::newRow("malformed") << u"{"_qs << false;
        QTest::newRow("list") << u"[]"_qs << false;
        QTest::newRow("blank token") << u"{\"base_url\":\"http://h\",\"token\":\" \"}"_qs << false;
        QTest::newRow("number token") << u"{\"base_url\":\"http://h\",\"token\":12}"_qs << true;
    }
    void credentialsAreReadLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(bool, configured);
        auto storage = std::make_shared<InMemorySecureStorage>();
        // isNull() rather than isEmpty(), because a null text means no entry while an empty one
        // would still be stored.
        if (!stored.isNull())
            storage->contents()[u"standalone.ha.rest"_qs] = stored;
        HaLocalAdapter adapter(storage, createHttpClient());
        QCOMPARE(await(adapter.isConfigured()), configured);
        // Without credentials a refresh returns no providers instead of failing. The configured
        // row skips this step, as refreshing there would contact the host named in the row.
        if (!configured)
            QCOMPARE(await(adapter.refresh()).providers.size(), 0);
    }

    // Follows an action to its request: the "ha.local:" prefix is removed from the resource id,
    // scene.movie supplies the domain scene, and scene.turn_on supplies the service turn_on,
    // giving /api/services/scene/turn_on.
    void actionPostsToTheService()
    {
        HomeAssistant ha(QStringLiteral("//"));
        ha.server.enqueue("POST", u"/api/services/scene/turn_on"_qs,
                          FakeReply::json(Json::array()));
        const Json result = await(ha.adapter.executeAction(
            u"scene.turn_on"_qs, Json{{"transition", 2}}, u"ha.local:scene.movie"_qs));

        const RecordedRequest request = ha.server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.rawPath, QByteArray("/api/services/scene/turn_on"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer  tok"));
        // entity_id is expected ahead of the caller's parameters, and the compact comparison would
        // fail if the order were swapped.
        if (!adapterJsonEquals(request.json(),
                               Json::parse(R"j({"entity_id":"scene.movie","transition":2})j")))
            return;
        if (!adapterJsonEquals(
                result,
                Json::parse(R"j({"ok":true,"action":"scene.turn_on","entity_id":"scene.movie"})j")))
            return;
    }

    // An entity_id in the parameters replaces the one in the body but does not change the path:
    // switch.fan still selects the switch domain while switch.other is sent as the target. The
    // action may also be a bare service name without a domain.
    void paramsReplaceTheEntityAndOddDomainsStayInOneSegment()
    {
        HomeAssistant ha;
        // A prefix route answers both calls below, whatever the domain turns into. Its body is
        // JSON null, so an action succeeds without a list in the reply.
        ha.server.setDefault(Route::prefix("POST", u"/api/services/"_qs), FakeReply::json(nullptr));
        await(ha.adapter.executeAction(u"toggle"_qs, Json{{"entity_id", "switch.other"}},
                                       u"switch.fan"_qs));
        QCOMPARE(ha.server.lastRequest().rawPath, QByteArray("/api/services/switch/toggle"));
        if (!adapterJsonEquals(ha.server.lastRequest().json(), Json{{"entity_id", "switch.other"}}))
            return;

        // A domain with path characters must not reach another endpoint.
        await(ha.adapter.executeAction(u"turn_off"_qs, Json::object(), u"ha.local:a/b?c.x"_qs));
        // The id a/b?c.x splits at the dot into domain a/b?c. Escaping its slash as %2F and its
        // question mark as %3F keeps it a single path segment.
        QCOMPARE(ha.server.lastRequest().rawPath, QByteArray("/api/services/a%2Fb%3Fc/turn_off"));
    }

    // Both adapters get the same unsupported action, but the one with cleared storage reports
    // missing credentials. That fixes the order of the checks: credentials first, then the action.
    void refusalsSendNothing()
    {
        HomeAssistant ha;
        QCOMPARE(adapterFailureText(ha.adapter.executeAction(u"lock.open"_qs, Json::object(),
                                                             u"ha.local:lock.door"_qs)),
                 u"Bad state: Unsupported Standalone HA action: lock.open"_qs);

        HomeAssistant missing;
        missing.storage->contents().clear();
        QCOMPARE(adapterFailureText(missing.adapter.executeAction(u"lock.open"_qs, Json::object(),
                                                                  u"ha.local:lock.door"_qs)),
                 u"Bad state: Home Assistant Standalone credentials are not configured."_qs);
        // The sum is zero only if neither server was contacted, so both refusals happen before any
        // request goes out.
        QCOMPARE(ha.server.requests().size() + missing.server.requests().size(), 0);
    }

    // light.on is translated to the service turn_on, and the id is accepted without the
    // "ha.local:" prefix. The HTTP exception has to arrive with its type and status intact;
    // another type would escape this handler and fail the test.
    void failedActionIsTheHttpFailure()
    {
        HomeAssistant ha;
        ha.server.enqueue("POST", u"/api/services/light/turn_on"_qs,
                          FakeReply::withStatus(500, "boom"));
        try {
            await(ha.adapter.executeAction(u"light.on"_qs, Json::object(), u"light.a"_qs));
            QFAIL("action succeeded");
        } catch (const HttpClientException &error) {
            QCOMPARE(error.statusCode(), std::optional<int>(500));
        }
    }
};

/// The Tuya snapshot adapter over in-memory secure storage.
class TestTuyaLocalAdapter : public QObject
{
    Q_OBJECT

    static const QString devicesKey() { return TuyaLocalAdapter::devicesKey(); }
    // Enough to count as configured. The region is left out so that its default can be checked.
    static QString completeCredentials()
    {
        return u"{\"access_id\":\"a\",\"access_secret\":\"s\",\"uid\":\"u\"}"_qs;
    }

private Q_SLOTS:
    // Ids get the prefix "tuya.local:" unless they already start with "tuya.", as tuya.keep does.
    // A missing id falls back to resource_id, the number 42 becomes text, and the bare 7 is
    // skipped, so five entries give four resources.
    void snapshotBecomesResources()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents()[devicesKey()] = json::compact(Json::parse(R"j([
            {"id": "abc", "name": "Lamp", "category": "dj"},
            {"id": "tuya.keep", "type": "camera", "metadata": {"room": 1}},
            {"resource_id": "r9"},
            7,
            {"id": 42, "category": "Smart Switch"}
        ])j"));
        TuyaLocalAdapter adapter(storage);
        // A snapshot with devices is enough to be configured, even though no credentials are
        // stored here.
        QVERIFY(await(adapter.isConfigured()));

        const LocalAdapterRefreshResult result = await(adapter.refresh());
        if (!adapterJsonEquals(result.providers.value(0), Json::parse(R"j({"id": "tuya.smart.local",
            "name": "Tuya (Standalone)", "type": "tuya.smart", "status": "connected"})j")))
            return;
        QCOMPARE(result.resources.size(), 4);
        // An entry without its own metadata is carried whole as metadata; the next entry has some
        // and keeps just that. An explicit type, as in the next entry, is used without a category.
        if (!adapterJsonEquals(result.resources.at(0), Json::parse(R"j({"id": "tuya.local:abc",
            "name": "Lamp", "type": "light", "provider_id": "tuya.smart.local",
            "metadata": {"id": "abc", "name": "Lamp", "category": "dj"}})j")))
            return;
        if (!adapterJsonEquals(result.resources.at(1), Json::parse(R"j({"id": "tuya.keep",
            "name": "tuya.keep", "type": "camera", "provider_id": "tuya.smart.local",
            "metadata": {"room": 1}})j")))
            return;
        // With neither type nor category, the type falls back to sensor. "Smart Switch" below
        // becomes switch, so the category match ignores case and looks inside the text.
        QCOMPARE(json::compact(result.resources.at(2).at("id")), u"\"tuya.local:r9\""_qs);
        QCOMPARE(json::compact(result.resources.at(2).at("type")), u"\"sensor\""_qs);
        QCOMPARE(json::compact(result.resources.at(3).at("id")), u"\"tuya.local:42\""_qs);
        QCOMPARE(json::compact(result.resources.at(3).at("type")), u"\"switch\""_qs);
    }

    // The first matching rule wins, so the order of the rules matters: CameraLock matches camera
    // before lock, and lightswitch matches light before switch. The short code sp has to be the
    // whole category, as spx falls through to sensor, while kg is also found inside tdq_kg.
    void categoryRulesApplyInOrder_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("type");
        QTest::newRow("sp") << u"sp"_qs << u"camera"_qs;
        QTest::newRow("sp inside") << u"spx"_qs << u"sensor"_qs;
        QTest::newRow("camera lock") << u"CameraLock"_qs << u"camera"_qs;
        QTest::newRow("ms") << u"ms"_qs << u"lock"_qs;
        QTest::newRow("light switch") << u"lightswitch"_qs << u"light"_qs;
        QTest::newRow("kg") << u"tdq_kg"_qs << u"switch"_qs;
        QTest::newRow("other") << u"wsdcg"_qs << u"sensor"_qs;
    }
    void categoryRulesApplyInOrder()
    {
        QFETCH(QString, category);
        QFETCH(QString, type);
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents()[devicesKey()] =
            json::compact(Json::array({Json{{"id", "d"}, {"category", json::ss(category)}}}));
        // The temporary adapter lives until the end of this full expression, so it outlasts the
        // awaited task.
        const LocalAdapterRefreshResult result = await(TuyaLocalAdapter(storage).refresh());
        QCOMPARE(json::qs(result.resources.at(0).at("type").get<std::string>()), type);
    }

    // Moves one adapter through two states. An unreadable snapshot counts as no devices, so
    // without credentials there is no provider at all; with credentials the provider appears as
    // idle, not connected, because there is still nothing to show.
    void providerFollowsCredentialsAndSnapshot()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        TuyaLocalAdapter adapter(storage);
        storage->contents()[devicesKey()] = u"not json"_qs;
        QVERIFY(!await(adapter.isConfigured()));
        LocalAdapterRefreshResult result = await(adapter.refresh());
        QVERIFY(result.providers.isEmpty() && result.resources.isEmpty());

        storage->contents()[TuyaLocalAdapter::credentialsKey()] = completeCredentials();
        QVERIFY(await(adapter.isConfigured()));
        result = await(adapter.refresh());
        QCOMPARE(json::compact(result.providers.value(0).at("status")), u"\"idle\""_qs);
        QVERIFY(result.resources.isEmpty());
        QCOMPARE(await(adapter.loadCredentials())->region, u"us"_qs);
    }

    // Entry 2 is dropped because the type match is case-sensitive. Entry 3 has a type that is not
    // device-like but is kept for its tuya.cloud providerId. Entry 4 is dropped because
    // provider_id, here docker, takes precedence over providerId.
    void importKeepsDevicesOnly()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        TuyaLocalAdapter adapter(storage);
        const QList<Json> resources = {
            Json{{"id", "1"}, {"type", "camera"}},
            Json{{"id", "2"}, {"type", "Camera"}},
            Json{{"id", "3"}, {"type", "container"}, {"providerId", "tuya.cloud"}},
            Json{{"id", "4"}, {"type", "host"}, {"provider_id", "docker"}, {"providerId", "tuya"}},
            Json{{"id", "5"}, {"type", "smart_lock"}},
        };
        await(adapter.importConnectedResources(resources));
        const QList<Json> saved = await(adapter.loadDeviceSnapshot());
        QStringList ids;
        for (const Json &device : saved)
            ids << json::qs(device.at("id").get<std::string>());
        QCOMPARE(ids, (QStringList{u"1"_qs, u"3"_qs, u"5"_qs}));

        // Nothing device-like keeps the earlier snapshot.
        await(adapter.importConnectedResources({Json{{"id", "9"}, {"type", "host"}}}));
        QCOMPARE(await(adapter.loadDeviceSnapshot()).size(), 3);
    }

    // The refusal does not depend on stored data: the storage is empty, yet the message is about
    // live actions and not about credentials. It repeats the action and the resource id as they
    // were passed in.
    void neverActs()
    {
        TuyaLocalAdapter adapter(std::make_shared<InMemorySecureStorage>());
        QCOMPARE(adapterFailureText(
                     adapter.executeAction(u"switch.on"_qs, Json::object(), u"tuya.x"_qs)),
                 u"Bad state: Standalone Tuya live actions require Connected mode (kestruned Tuya "
                 "plugin) or a future OpenAPI command signer. Action \"switch.on\" on tuya.x was "
                 "not executed. Switch to Connected, or import a device snapshot after a Connected "
                 "sync to observe devices offline."_qs);
    }
};

// Registers both classes with the test runner. The moc include has to follow the class
// definitions, because Q_OBJECT classes in a .cpp file need their generated code in the same
// translation unit.
KESTRUNE_TEST(TestHaLocalAdapter)
KESTRUNE_TEST(TestTuyaLocalAdapter)

#include "tst_local_adapters.moc"
