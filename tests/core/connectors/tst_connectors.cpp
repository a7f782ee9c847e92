#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/connectors/action_queue_service.h"
#include "core/connectors/ha_local_adapter.h"
#include "core/connectors/tuya_local_adapter.h"
#include "core/connectors/local_connector.h"
#include "core/connectors/remote_connector.h"
#include "core/connectors/runtime_action_service.h"
#include "core/connectors/sql_cache_adapter.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/sync/runtime_sync_service.h"

#include <QTemporaryDir>

using namespace kestrune;
using namespace kestrune::test;

namespace {
/// Json values compared by their compact text, which keeps member order and number kinds. A
/// function rather than a macro: raw JSON literals spanning lines cannot be macro arguments.
bool jsonEquals(const Json &actual, const Json &expected, int line = __builtin_LINE())
{
    // The default for line is evaluated at the call site, so a mismatch is reported at the
    // caller's line. qCompare only records the failure and returns false; a test that ignores the
    // result would run on.
    return QTest::qCompare(json::compact(actual), json::compact(expected), "actual", "expected",
                           __FILE__, line);
}
} // namespace

namespace {

// Awaits the task and gives its error as text, so a test can compare failures with QCOMPARE
// instead of writing a try block each time.
template<typename T> QString failureText(QCoro::Task<T> task)
{
    // An exception thrown in a coroutine body is kept in its task and comes out where the task is
    // awaited, so the await has to sit inside this try.
    try {
        await(std::move(task));
    } catch (...) {
        return errorText(std::current_exception());
    }
    // A fixed text stands for success, so a call that wrongly succeeds fails the comparison with a
    // readable message.
    return QStringLiteral("(no failure)");
}

/// One user's store in a temporary file with the two repositories the connectors use.
struct Store
{
    // Declared first because the database path is built from it. Members are destroyed in reverse
    // order, so the directory is removed after the repositories and the database pointer are gone.
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> database = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("user.sqlite"))));
    std::shared_ptr<SqlProviderRepository> providers =
        std::make_shared<SqlProviderRepository>(database);
    std::shared_ptr<SqlResourceRepository> resources =
        std::make_shared<SqlResourceRepository>(database);

    // Closing is awaited here, before any member is destroyed, so the database is shut before its
    // directory is deleted. The repositories share the pointer, so dropping the one held here
    // would not be enough.
    ~Store() { await(database->close()); }

    // Stores a minimal switch whose id also serves as external id and name. No provider row is
    // written, so providerId may name a provider that the store does not hold.
    void addResource(const QString &id, const QString &providerId)
    {
        ResourceModel resource;
        resource.id = id;
        resource.providerId = providerId;
        resource.externalId = id;
        resource.contextId = QStringLiteral("personal");
        resource.name = id;
        resource.type = QStringLiteral("switch");
        resource.createdAt = resource.updatedAt = DateTime::nowUtc();
        await(resources->upsert(resource));
    }
};

/// An adapter scripted by the test; it records the actions offered to it.
class FakeAdapter : public LocalProviderAdapter
{
public:
    // The log is borrowed and has to outlive the adapter. Adapters given the same list write into
    // one sequence, which shows the order in which they were asked.
    FakeAdapter(QString id, QStringList *log)
        : m_id(std::move(id))
        , m_log(log)
    {}

    QString m_id;
    QStringList *m_log;
    bool configured = true;
    LocalAdapterRefreshResult result;
    // When set, executeAction throws a StateError with this text; when empty, the action succeeds.
    std::optional<QString> failure;
    int refreshes = 0;

    QString id() const override { return m_id; }
    QCoro::Task<bool> isConfigured() override { co_return configured; }
    // Counts the call and hands out a copy, so the scripted result is still there for a later
    // refresh.
    QCoro::Task<LocalAdapterRefreshResult> refresh() override
    {
        ++refreshes;
        LocalAdapterRefreshResult copy = result;
        co_return copy;
    }
    QCoro::Task<Json> executeAction(QString action, Json, QString) override
    {
        // Logged before the failure check, so an adapter that refuses still leaves an entry, such
        // as "tuya.smart.local:switch.on".
        m_log->append(m_id + u':' + action);
        if (failure)
            throw StateError(*failure);
        // The answer carries the adapter's id, so a test can tell which adapter carried out the
        // action.
        co_return Json{{"by", json::ss(m_id)}};
    }
};

/// Counts the synchronisations instead of pulling; can be told to fail.
class CountingSync : public RuntimeSyncService
{
public:
    // The base class gets null for every dependency, so only the overridden syncAll is meant to be
    // called on this object.
    CountingSync()
        : RuntimeSyncService(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr)
    {}
    int calls = 0;
    std::optional<QString> failure;
    // These numbers come back in RemoteConnector's message as "Synced 3 providers, 7 resources",
    // and the text as its version.
    RuntimeSyncResult result{3, 7, QStringLiteral("1.2.3")};

    QCoro::Task<RuntimeSyncResult> syncAll(RuntimeConfig) override
    {
        // Counted before the throw, so failed synchronisations are included in calls.
        ++calls;
        if (failure)
            throw RuntimeApiException(*failure);
        RuntimeSyncResult copy = result;
        co_return copy;
    }
};

// The config is taken by value, so the coroutine frame owns its copy. The lambdas passed to
// RemoteConnector merely call this function and are not coroutines themselves, so no suspended
// code depends on their captures.
QCoro::Task<RuntimeConfig> loadConfig(RuntimeConfig config)
{
    co_return config;
}

/// A daemon stand-in on loopback with an action service over it.
struct Daemon
{
    FakeHttpServer server;
    // Reads the server's address, so it has to be declared after server.
    RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("tok")};
    // Declared before service, which is built with the same pointer; the tests read calls here to
    // see whether an action led to a synchronisation.
    std::shared_ptr<CountingSync> sync = std::make_shared<CountingSync>();
    RuntimeActionService service{std::make_shared<RuntimeApiClient>(createHttpClient()), sync};

    // Queues the answer for the action endpoint; it has to be called before the action that is to
    // receive it.
    void reply(const Json &body)
    {
        server.enqueue("POST", u"/api/v1/actions"_qs, FakeReply::json(body));
    }
};

} // namespace

/// Standalone mode: adapters over a real store.
class TestLocalConnector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncUpsertsWhatAdaptersReport()
    {
        Store store;
        // Neither adapter result mentions this resource or its provider, so it shows whether a
        // sync removes rows that were not reported.
        store.addResource(u"kept"_qs, u"gone.provider"_qs);
        QStringList log;
        auto cache = std::make_shared<SqlCacheAdapter>(store.providers, store.resources);
        auto ha = std::make_shared<FakeAdapter>(u"homeassistant.local"_qs, &log);
        // The three rows cover how a status is chosen: "status" wins over "state" (error, not
        // connected), "state" is used when "status" is absent (degraded), and a null status with
        // no state ends as connected.
        ha->result.providers = {
            Json::parse(R"({"id": "p.status", "name": "P", "status": "error", "state": "connected"})"),
            Json::parse(R"({"id": "p.state", "state": "degraded"})"),
            Json::parse(R"({"id": "p.none", "status": null})"),
        };
        // The numeric id 42 is stored as "42" and its absent fields are filled in: the adapter's
        // id as provider, its own id as external id, "unknown" as type. The rows with no id or an
        // empty id are skipped. The last row's own values are kept.
        ha->result.resources = {
            Json::parse(R"({"id": 42, "name": "Numbered"})"),
            Json::parse(R"({"name": "No id"})"),
            Json::parse(R"({"id": "", "name": "Empty id"})"),
            Json::parse(R"({"id": "r.own", "provider_id": "p.state", "external_id": "x",
                            "type": "light", "capabilities": ["light.on"]})"),
        };
        auto off = std::make_shared<FakeAdapter>(u"off"_qs, &log);
        // An adapter that is not configured must not be refreshed; otherwise its provider "never"
        // would raise the count in the message from 3 to 4.
        off->configured = false;
        off->result.providers = {Json{{"id", "never"}}};

        LocalConnector connector({cache, off, ha}, store.providers, store.resources);
        const RuntimeConnectorSyncResult result = await(connector.sync());

        // The three resources in the message are "42", "r.own" and the earlier "kept"; the two
        // rows without a usable id do not count.
        QCOMPARE(result.version, std::optional<QString>(u"standalone"_qs));
        // Nothing is deleted: the earlier resource stays.
        QCOMPARE(result.message, u"Standalone: 3 providers, 3 resources (local adapters + cache)"_qs);
        QCOMPARE(off->refreshes, 0);

        QMap<QString, ProviderStatus> statuses;
        for (const ProviderModel &p : await(store.providers->getAll()))
            statuses[p.id] = p.status;
        QCOMPARE(statuses.value(u"p.status"_qs), ProviderStatus::error);
        QCOMPARE(statuses.value(u"p.state"_qs), ProviderStatus::degraded);
        QCOMPARE(statuses.value(u"p.none"_qs), ProviderStatus::connected);

        const auto numbered = await(store.resources->getById(u"42"_qs));
        QVERIFY(numbered);
        QCOMPARE(numbered->providerId, u"homeassistant.local"_qs);
        QCOMPARE(numbered->externalId, u"42"_qs);
        QCOMPARE(numbered->type, u"unknown"_qs);
        const auto own = await(store.resources->getById(u"r.own"_qs));
        QVERIFY(own);
        QCOMPARE(own->providerId, u"p.state"_qs);
        QCOMPARE(own->externalId, u"x"_qs);
        QCOMPARE(own->capabilities, QStringList{u"light.on"_qs});
        QVERIFY(await(store.resources->getById(u"kept"_qs)));
    }

    void syncStopsAtAnUnreadableProvider()
    {
        Store store;
        QStringList log;
        auto adapter = std::make_shared<FakeAdapter>(u"a"_qs, &log);
        // A provider id has to be text, unlike a resource id, so the 5 makes the second row fail
        // after "good" has already been written.
        adapter->result.providers = {Json{{"id", "good"}}, Json{{"id", 5}}};
        adapter->result.resources = {Json{{"id", "never"}}};
        LocalConnector connector({adapter}, store.providers, store.resources);
        // Only the fact of a failure is checked, not its wording.
        QVERIFY(failureText(connector.sync()) != u"(no failure)"_qs);
        // The write before the failure stays.
        QCOMPARE(await(store.providers->getAll()).size(), 1);
        // Providers are written before resources, so the failure ends the sync before the
        // adapter's resource is reached.
        QVERIFY(await(store.resources->getAll()).isEmpty());
    }

    void actionGoesToTheOwnerFirst()
    {
        Store store;
        // The stored providerId equals the id of the last adapter in the list, so the owner can
        // come first only if the connector looks the resource up.
        store.addResource(u"ha.local:switch.fan"_qs, u"homeassistant.local"_qs);
        QStringList log;
        auto cache = std::make_shared<SqlCacheAdapter>(store.providers, store.resources);
        auto tuya = std::make_shared<FakeAdapter>(u"tuya.smart.local"_qs, &log);
        auto ha = std::make_shared<FakeAdapter>(u"homeassistant.local"_qs, &log);
        LocalConnector connector({cache, tuya, ha}, store.providers, store.resources);

        const Json result =
            await(connector.executeAction(u"switch.on"_qs, Json::object(), u"ha.local:switch.fan"_qs));
        if (!jsonEquals(result, Json{{"by", "homeassistant.local"}}))
            return;
        // A single entry proves that tuya, which stands earlier in the list, was not asked at all.
        QCOMPARE(log, QStringList{u"homeassistant.local:switch.on"_qs});

        // An unknown resource keeps the list order; a failure moves on to the next adapter.
        log.clear();
        // With no stored resource there is no owner to prefer, so tuya is asked first, throws, and
        // homeassistant.local then completes the action.
        tuya->failure = u"tuya refused"_qs;
        await(connector.executeAction(u"switch.on"_qs, Json::object(), u"unknown"_qs));
        QCOMPARE(log, (QStringList{u"tuya.smart.local:switch.on"_qs,
                                   u"homeassistant.local:switch.on"_qs}));
    }

    void actionFailureNamesTheLastError()
    {
        Store store;
        QStringList log;
        auto cache = std::make_shared<SqlCacheAdapter>(store.providers, store.resources);
        auto first = std::make_shared<FakeAdapter>(u"first"_qs, &log);
        auto second = std::make_shared<FakeAdapter>(u"second"_qs, &log);
        // Both adapters fail with different texts, which makes it visible which error is reported.
        first->failure = u"first failed"_qs;
        second->failure = u"second failed"_qs;
        LocalConnector connector({cache, first, second}, store.providers, store.resources);
        try {
            await(connector.executeAction(u"x"_qs, Json::object(), u"r"_qs));
            QFAIL("action succeeded");
        } catch (const StateError &error) {
            // The prefix "Bad state: " comes from StateError; the adapter was given only "second
            // failed".
            QCOMPARE(error.message(), u"Bad state: second failed"_qs);
        }

        // With both fakes switched off, the general text is expected, not the cache's own "Local
        // cache cannot execute" refusal.
        first->configured = second->configured = false;
        QCOMPARE(failureText(connector.executeAction(u"light.on"_qs, Json::object(), u"r"_qs)),
                 u"Bad state: No Standalone provider adapter could execute \"light.on\". Switch "
                 "to Connected mode for full runtime actions."_qs);
        // Still the two entries from the first call, so adapters that are not configured were not
        // offered the second action.
        QVERIFY(log.size() == 2);
    }

    void standaloneModeFromTheContainer()
    {
        Store store;
        FakeHttpServer homeAssistant;
        auto secrets = std::make_shared<InMemorySecureStorage>();
        // The credentials are one compact JSON text stored under the adapter's own key. The
        // address is that of the fake server, so the real adapter's requests go to loopback.
        secrets->contents()[HaLocalAdapter::credentialsKey()] = json::compact(
            Json{{"base_url", json::ss(homeAssistant.baseUrl().toString())}, {"token", "t"}});
        // The GET reply serves the sync and the POST reply serves the later toggle; both are
        // queued before the connector runs.
        homeAssistant.enqueue("GET", u"/api/states"_qs, FakeReply::json(Json::parse(
            R"([{"entity_id": "light.desk", "state": "off"}])")));
        homeAssistant.enqueue("POST", u"/api/services/light/toggle"_qs, FakeReply::json(Json::array()));

        Container container;
        container.overrideWithValue(providerRepositoryProvider,
                                    std::shared_ptr<ProviderRepository>(store.providers));
        container.overrideWithValue(resourceRepositoryProvider,
                                    std::shared_ptr<ResourceRepository>(store.resources));
        container.overrideWithValue(haLocalAdapterProvider,
                                    std::make_shared<HaLocalAdapter>(secrets, createHttpClient()));
        // The test stores only the Home Assistant entry in secrets, and the expected total of one
        // provider shows that this adapter adds nothing.
        container.overrideWithValue(tuyaLocalAdapterProvider,
                                    std::make_shared<TuyaLocalAdapter>(secrets));

        auto connector = runtimeConnectorForMode(container, ConnectionMode::standalone);
        QCOMPARE(await(connector->sync()).message,
                 u"Standalone: 1 providers, 1 resources (local adapters + cache)"_qs);
        // The stored id is the entity id "light.desk" with "ha.local:" in front; the action below
        // is given this full id and answers with the bare entity id.
        const auto stored = await(store.resources->getById(u"ha.local:light.desk"_qs));
        QVERIFY(stored);
        QCOMPARE(stored->providerId, u"homeassistant.local"_qs);
        QCOMPARE(stored->category, ResourceCategory::device);

        const Json result = await(connector->executeAction(u"light.toggle"_qs, Json::object(),
                                                           u"ha.local:light.desk"_qs));
        if (!jsonEquals(result, Json::parse(
            R"({"ok":true,"action":"light.toggle","entity_id":"light.desk"})")))
            return;
        // The action name is split at the dot into the service path: "light.toggle" becomes
        // light/toggle.
        QCOMPARE(homeAssistant.lastRequest().rawPath, QByteArray("/api/services/light/toggle"));
    }

    void cacheReportsTheStoreAndNeverActs()
    {
        Store store;
        store.addResource(u"r1"_qs, u"p1"_qs);
        ProviderModel provider;
        provider.id = u"p1"_qs;
        provider.name = u"One"_qs;
        provider.type = u"docker"_qs;
        // A status other than connected shows that the stored value is reported, not a default.
        provider.status = ProviderStatus::syncing;
        await(store.providers->upsert(provider));
        SqlCacheAdapter cache(store.providers, store.resources);
        const LocalAdapterRefreshResult result = await(cache.refresh());
        // value(0) gives a default Json when the list is empty, so a missing row fails the
        // comparison instead of reading out of range. Member order matters, since compact texts
        // are compared.
        if (!jsonEquals(result.providers.value(0),
                      Json::parse(R"({"id":"p1","name":"One","type":"docker","status":"syncing"})")))
            return;
        if (!jsonEquals(result.resources.value(0),
                      Json::parse(R"({"id":"r1","name":"r1","type":"switch","provider_id":"p1"})")))
            return;
        QCOMPARE(failureText(cache.executeAction(u"switch.on"_qs, Json::object(), u"r1"_qs)),
                 u"Bad state: Local cache cannot execute \"switch.on\". Configure a Standalone "
                 "provider adapter or switch to Connected mode."_qs);
    }
};

/// Connected mode: the action service against a daemon stand-in, the remote connector.
class TestRemoteActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An ordinary action is followed by one synchronisation, while the two camera actions are
    // expected to cause none.
    void successSynchronisesOnce_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("syncs");
        QTest::newRow("switch.on") << u"switch.on"_qs << 1;
        QTest::newRow("camera.stream") << u"camera.stream"_qs << 0;
        QTest::newRow("camera.ptz") << u"camera.ptz"_qs << 0;
    }
    void successSynchronisesOnce()
    {
        QFETCH(QString, action);
        QFETCH(int, syncs);
        Daemon daemon;
        // Only the inner "result" object is returned to the caller; the "success" wrapper is
        // stripped.
        daemon.reply(Json{{"success", true}, {"result", {{"url", "rtsp://x"}}}});
        const Json result =
            await(daemon.service.execute(daemon.config, action, Json{{"speed", 2}}, u"cam/1"_qs));
        if (!jsonEquals(result, Json{{"url", "rtsp://x"}}))
            return;
        QCOMPARE(daemon.sync->calls, syncs);
        // The slash in "cam/1" needs no escaping because the resource id travels in the JSON body
        // and not in the path. The bearer token is the config's "tok".
        const RecordedRequest request = daemon.server.lastRequest();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        if (!jsonEquals(request.json(), (Json{{"resource_id", "cam/1"},
                                            {"action", json::ss(action)},
                                            {"params", {{"speed", 2}}}})))
            return;
    }

    // The outcome column holds either the compact result or the error text. A result that is
    // absent or not an object becomes {}, an error counts only as an object with a message, and
    // "success" has to be the boolean true: the text "true" is a failure.
    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no result") << QByteArray(R"({"success": true})") << u"{}"_qs;
        QTest::newRow("list result") << QByteArray(R"({"success": true, "result": [1]})")
                                     << u"{}"_qs;
        QTest::newRow("text error") << QByteArray(R"({"success": false, "error": "nope"})")
                                    << u"Action failed"_qs;
        QTest::newRow("error message")
            << QByteArray(R"({"success": false, "error": {"message": "Device offline"}})")
            << u"Device offline"_qs;
        QTest::newRow("success text") << QByteArray(R"({"success": "true"})")
                                      << u"Action failed"_qs;
    }
    void replyShapes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        Daemon daemon;
        daemon.reply(Json::parse(reply.toStdString()));
        QString got;
        // Both endings are gathered into one string, so a single comparison serves successes and
        // failures alike.
        try {
            got = json::compact(await(
                daemon.service.execute(daemon.config, u"switch.on"_qs, Json::object(), u"r"_qs)));
        } catch (const RuntimeApiException &error) {
            got = error.textForm();
            // A refused action must not start a synchronisation.
            QCOMPARE(daemon.sync->calls, 0);
        }
        QCOMPARE(got, outcome);
    }

    void failedFollowUpSyncFailsTheAction()
    {
        Daemon daemon;
        // The daemon accepts the action and only the synchronisation after it fails, yet execute
        // reports that failure, so an error here does not mean that the action was not carried
        // out.
        daemon.sync->failure = u"Runtime request failed"_qs;
        daemon.reply(Json{{"success", true}});
        QCOMPARE(failureText(daemon.service.execute(daemon.config, u"switch.on"_qs, Json::object(),
                                                    u"r"_qs)),
                 u"Runtime request failed"_qs);
    }

    void remoteConnectorChecksTheConfiguration()
    {
        Daemon daemon;
        // The connector takes a shared service, while Daemon holds its own by value, so a second
        // one is built around the same counter.
        auto service = std::make_shared<RuntimeActionService>(
            std::make_shared<RuntimeApiClient>(createHttpClient()), daemon.sync);

        RuntimeConfig unusable = daemon.config;
        // A token made only of spaces has to count as missing; the expected text is taken from the
        // same config, so it follows any change of wording.
        unusable.authToken = u"  "_qs;
        RemoteConnector refused([unusable] { return loadConfig(unusable); }, daemon.sync, service);
        QCOMPARE(failureText(refused.sync()), u"Bad state: "_qs + unusable.notConfiguredReason());
        QCOMPARE(failureText(refused.executeAction(u"switch.on"_qs, Json::object(), u"r"_qs)),
                 u"Bad state: "_qs + unusable.notConfiguredReason());
        // The refusal comes before any work: neither sync nor executeAction reached the
        // synchronisation or sent a request.
        QCOMPARE(daemon.sync->calls, 0);
        QCOMPARE(daemon.server.requests().size(), 0);

        const RuntimeConfig config = daemon.config;
        RemoteConnector connector([config] { return loadConfig(config); }, daemon.sync, service);
        const RuntimeConnectorSyncResult result = await(connector.sync());
        QCOMPARE(result.message, u"Synced 3 providers, 7 resources"_qs);
        QCOMPARE(result.version, std::optional<QString>(u"1.2.3"_qs));

        daemon.reply(Json{{"success", true}, {"result", {{"ok", 1}}}});
        if (!jsonEquals(await(connector.executeAction(u"switch.on"_qs, Json::object(), u"r"_qs)),
                      Json{{"ok", 1}}))
            return;
        // One synchronisation came from sync() and one followed the successful action.
        QCOMPARE(daemon.sync->calls, 2);
    }
};

/// The action queue over a real store.
class TestActionQueue : public QObject
{
    Q_OBJECT

    static qint64 addRow(AppDatabase &database, const QString &status, int minute,
                         qint64 attempts = 0)
    {
        db::ActionQueueCompanion row;
        row.contextId = u"personal"_qs;
        // The minute goes into both the resource id and the timestamps, so the row of 10:20 is
        // "r20" and the order of a replay can be read from the ids. It has to stay below 60.
        row.resourceId = QStringLiteral("r%1").arg(minute);
        row.action = u"switch.on"_qs;
        row.paramsJson = u"{}"_qs;
        row.status = status;
        row.attempts = attempts;
        row.createdAt = DateTime::utc(2024, 1, 1, 10, minute);
        row.updatedAt = DateTime::utc(2024, 1, 1, 10, minute);
        return await(database.insert(database.actionQueue(), row));
    }

    static db::ActionQueueData row(AppDatabase &database, qint64 id)
    {
        const auto &table = database.actionQueue();
        // The result is dereferenced unchecked, so the id has to belong to a stored row.
        return *await(database.selectOne(table, {.where = table.id.equals(id)}));
    }

private Q_SLOTS:
    void flushReplaysPendingRowsInOrder()
    {
        Store store;
        AppDatabase &database = *store.database;
        // Inserted out of time order, so a replay by row id would give r30, r10, r20 and fail the
        // check below.
        const qint64 third = addRow(database, u"pending"_qs, 30);
        const qint64 first = addRow(database, u"pending"_qs, 10);
        // The oldest row of all, but already failed; it would run first if status were ignored.
        const qint64 failed = addRow(database, u"failed"_qs, 5, 4);
        const qint64 second = addRow(database, u"pending"_qs, 20, 2);
        ActionQueueService queue(store.database);

        QStringList ran;
        const int done = await(queue.flushPending([&ran](db::ActionQueueData row) -> QCoro::Task<> {
            ran << row.resourceId;
            // The co_return below makes the lambda a coroutine, so this exception reaches the
            // queue through the awaited task. It hits the middle row, so r30 shows whether the
            // flush carries on after a failure.
            if (row.resourceId == u"r20")
                throw RuntimeApiException(u"Action failed"_qs);
            co_return;
        }));

        // Only rows that completed are counted: r10 and r30, not r20.
        QCOMPARE(done, 2);
        QCOMPARE(ran, (QStringList{u"r10"_qs, u"r20"_qs, u"r30"_qs}));
        QCOMPARE(row(database, first).status, u"completed"_qs);
        QCOMPARE(row(database, third).status, u"completed"_qs);
        // Attempts count failures only: the completed row stays at 0, while the failing one goes
        // from 2 to 3.
        QCOMPARE(row(database, first).attempts, 0);
        QCOMPARE(row(database, second).status, u"failed"_qs);
        QCOMPARE(row(database, second).attempts, 3);
        // The failing row was created with the time 10:20, so a later value shows that marking it
        // failed also renewed updatedAt.
        QVERIFY(row(database, second).updatedAt.isAfter(DateTime::utc(2024, 1, 1, 10, 20)));
        // Failed rows are never retried.
        QCOMPARE(row(database, failed).attempts, 4);
        QVERIFY(await(queue.pending()).isEmpty());

        // An id that no row has is accepted quietly, and the count of 4 shows that no row was
        // added for it.
        await(queue.markFailed(9999));
        QCOMPARE(await(database.select(database.actionQueue())).size(), 4);
    }
};

KESTRUNE_TEST(TestLocalConnector)
KESTRUNE_TEST(TestRemoteActions)
KESTRUNE_TEST(TestActionQueue)

#include "tst_connectors.moc"
