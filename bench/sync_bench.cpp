// Wall time of a full pull from a daemon on loopback into an empty store, then of a second
// pull with nothing changed, split by the daemon request that starts each step.
#include "await.h"
#include "fake_http_server.h"

#include "core/database/app_database.h"
#include "core/events/app_event_bus.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_settings_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_sync_service.h"
#include "core/sync/sync_cursor_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

using namespace kestrune;
using kestrune::test::FakeHttpServer;
using kestrune::test::FakeReply;

namespace {

constexpr int kProviders = 200;
constexpr int kResources = 5000;
constexpr int kRelationships = 5000;
constexpr int kEvents = 20000;
constexpr int kEventLimit = 100;
constexpr int kAlerts = 1000;

template<typename T> T runToEnd(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> *out, std::exception_ptr *failure, bool *finished,
       QEventLoop *l) -> QCoro::Task<> {
        try {
            out->emplace(co_await std::move(t));
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
        l->quit();
    }(std::move(task), &value, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

QString stamp(int minutes)
{
    return DateTime::utc(2025, 1, 1).add(std::chrono::minutes(minutes)).toIso8601String();
}

Json daemonProviders()
{
    Json list = Json::array();
    for (int i = 0; i < kProviders; ++i) {
        list.push_back(Json{{"id", "prov-" + std::to_string(i)},
                            {"name", "Provider " + std::to_string(i)},
                            {"type", "hue"},
                            {"state", "connected"},
                            {"plugin_id", "plugin-hue"},
                            {"last_sync", json::ss(stamp(i))}});
    }
    return Json{{"providers", list}};
}

Json daemonResources()
{
    Json list = Json::array();
    for (int i = 0; i < kResources; ++i) {
        list.push_back(Json{
            {"id", "res-" + std::to_string(i)},
            {"provider_id", "prov-" + std::to_string(i % kProviders)},
            {"external_id", "light." + std::to_string(i)},
            {"name", "Light " + std::to_string(i)},
            {"type", "light"},
            {"category", "devices"},
            {"capabilities", {"switch.on", "switch.off", "switch.toggle", "light.brightness"}},
            {"metadata", {{"model", "LCT015"}, {"room", "hall"}}},
            {"state", {{"on", i % 2 == 0}, {"brightness", i % 255}}},
            {"health_status", "healthy"},
            {"updated_at", json::ss(stamp(1000 + i % 100))}});
    }
    return Json{{"resources", list}};
}

Json daemonRelationships()
{
    Json list = Json::array();
    for (int i = 0; i < kRelationships; ++i) {
        list.push_back(Json{{"source_id", "res-" + std::to_string(i)},
                            {"target_id", "res-" + std::to_string((i * 7 + 1) % kResources)},
                            {"relationship_type", "depends_on"}});
    }
    return Json{{"relationships", list}};
}

// The daemon holds kEvents events; asked for at most 100 after the cursor, it gives 100.
Json daemonEvents()
{
    Json list = Json::array();
    for (int i = 0; i < kEventLimit; ++i) {
        list.push_back(Json{{"id", "evt-" + std::to_string(i)},
                            {"resource_id", "res-" + std::to_string(i % kResources)},
                            {"provider_id", "prov-" + std::to_string(i % kProviders)},
                            {"type", "state_changed"},
                            {"severity", "info"},
                            {"data", {{"from", "off"}, {"to", "on"}}},
                            {"timestamp", json::ss(stamp(-kEvents + i))}});
    }
    return Json{{"events", list}};
}

Json daemonAlerts()
{
    Json list = Json::array();
    for (int i = 0; i < kAlerts; ++i) {
        list.push_back(Json{{"id", "alert-" + std::to_string(i)},
                            {"provider_id", "prov-" + std::to_string(i % kProviders)},
                            {"resource_id", "res-" + std::to_string(i)},
                            {"severity", "high"},
                            {"status", "open"},
                            {"title", "Device offline"},
                            {"summary", "No answer for 5 minutes"},
                            {"created_at", json::ss(stamp(500))},
                            {"updated_at", json::ss(stamp(600 + i % 10))}});
    }
    return Json{{"alerts", list}};
}

struct StepClock
{
    QElapsedTimer timer;
    QList<std::pair<QString, qint64>> marks;
};

void report(const char *title, const StepClock &clock, qint64 total)
{
    static const char *const kSteps[] = {
        "health and cursor",
        "providers: fetch, upsert, vanished",
        "resources: fetch, upsert, vanished",
        "relationships: fetch, replace",
        "events: fetch, batch",
        "alerts, orphans, retention, index, cursor",
    };
    std::printf("%s: %lld ms\n", title, static_cast<long long>(total));
    for (int i = 0; i < clock.marks.size(); ++i) {
        const qint64 end = i + 1 < clock.marks.size() ? clock.marks[i + 1].second : total;
        std::printf("  %-45s %6lld ms\n", i < 6 ? kSteps[i] : "?",
                    static_cast<long long>(end - clock.marks[i].second));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    FakeHttpServer server;
    const auto serve = [&server](const char *path, const Json &body) {
        server.setDefault("GET", QStringLiteral("/api/v1") + QLatin1String(path),
                          FakeReply::json(body));
    };
    serve("/health", Json{{"status", "ok"}, {"version", "bench"}});
    serve("/providers", daemonProviders());
    serve("/resources", daemonResources());
    serve("/topology/relationships", daemonRelationships());
    serve("/events", daemonEvents());
    serve("/alerts", daemonAlerts());

    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    auto settings = std::make_shared<SqlSettingsRepository>(db);
    auto bus = std::make_shared<AppEventBus>();
    RuntimeSyncService service(std::make_shared<RuntimeApiClient>(createHttpClient()), db,
                               std::make_shared<SqlProviderRepository>(db),
                               std::make_shared<SqlResourceRepository>(db),
                               std::make_shared<SqlEventRepository>(db),
                               std::make_shared<SqlAlertRepository>(db),
                               std::make_shared<SyncCursorService>(db), bus,
                               std::make_shared<SearchIndexService>(db),
                               std::make_shared<EventRetentionService>(db, settings));
    const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("bench-token")};

    // Open and create the file outside the measured time.
    runToEnd(db->customSelect(QStringLiteral("SELECT 1")));

    StepClock clock;
    QObject::connect(&server, &FakeHttpServer::requestReceived, [&](int index) {
        clock.marks.append({server.requests().at(index).path, clock.timer.elapsed()});
    });

    for (const char *title : {"first sync (empty store)", "second sync (nothing changed)"}) {
        clock.marks.clear();
        clock.timer.start();
        const RuntimeSyncResult result = runToEnd(service.syncAll(config));
        const qint64 total = clock.timer.elapsed();
        report(title, clock, total);
        std::printf("  (%d providers, %d resources)\n", result.providers, result.resources);
    }
    kestrune::test::await(db->close());
    return 0;
}
