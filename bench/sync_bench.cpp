// Wall time of a full pull from a daemon on loopback into a store without resources, then of a
// second pull with 0, 1, 10 or 100 % of the resources changed, split by the daemon request that
// starts each step; each sample on a new store, with and without a search served on its
// connection before the pulls, and paired with the same resource rows written through SQLite's C
// API alone. With --memory, the peak memory of one large pull.
#include "await.h"
#include "fake_http_server.h"

#include "core/common/text_digest.h"
#include "core/database/app_database.h"
#include "core/database/model_mappers.h"
#include "core/database/sql/sqlite_memory.h"
#include "core/events/app_event_bus.h"
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_event_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/repositories/sql_settings_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_mappers.h"
#include "core/sync/runtime_sync_service.h"
#include "core/sync/sync_cursor_service.h"

#include "raw_sqlite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace kestrune;
using kestrune::test::FakeHttpServer;
using kestrune::test::FakeReply;
using kestrune::test::RecordedRequest;

namespace {

// Rows at size 1; size N has N times as many of each but the stored events. The daemon answers
// an events query with at most 100 events, so the store's 20,000 other events are written before
// the first pull, as earlier pulls and the live stream would have left them.
constexpr int kProviders = 200;
constexpr int kResources = 5000;
constexpr int kRelationships = 5000;
constexpr int kStoredEvents = 20000;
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

// Times relative to the start of the run: events older than the retention window would be
// pruned at the end of every pull, and the figures would depend on the calendar.
const DateTime kNow = DateTime::nowUtc();

QString stamp(qint64 seconds)
{
    return kNow.add(std::chrono::seconds(seconds)).toIso8601String();
}

Json daemonProviders(int size)
{
    Json list = Json::array();
    for (int i = 0; i < kProviders * size; ++i) {
        list.push_back(Json{{"id", "prov-" + std::to_string(i)},
                            {"name", "Provider " + std::to_string(i)},
                            {"type", "hue"},
                            {"state", "connected"},
                            {"plugin_id", "plugin-hue"},
                            {"last_sync", json::ss(stamp(-3600 + i % 600))}});
    }
    return Json{{"providers", list}};
}

// `changedPercent` of the resources (spread over the list) report a new state and time, and one
// in ten of those a new name as well.
Json daemonResources(int size, int changedPercent = 0)
{
    const int providers = kProviders * size;
    Json list = Json::array();
    for (int i = 0; i < kResources * size; ++i) {
        const bool changed = changedPercent > 0 && (i * changedPercent) % 100 < changedPercent;
        const bool renamed = changed && (i / std::max(1, 100 / changedPercent)) % 10 == 0;
        list.push_back(
            Json{{"id", "res-" + std::to_string(i)},
                 {"provider_id", "prov-" + std::to_string(i % providers)},
                 {"external_id", "light." + std::to_string(i)},
                 {"name", (renamed ? "Lamp " : "Light ") + std::to_string(i)},
                 {"type", "light"},
                 {"category", "devices"},
                 {"capabilities", {"switch.on", "switch.off", "switch.toggle", "light.brightness"}},
                 {"metadata", {{"model", "LCT015"}, {"room", "hall"}}},
                 {"state", {{"on", (i % 2 == 0) != changed}, {"brightness", i % 255}}},
                 {"health_status", "healthy"},
                 {"updated_at", json::ss(stamp(changed ? -60 : -1800 + i % 100))}});
    }
    return Json{{"resources", list}};
}

Json daemonRelationships(int size)
{
    const int resources = kResources * size;
    Json list = Json::array();
    for (int i = 0; i < kRelationships * size; ++i) {
        list.push_back(Json{{"source_id", "res-" + std::to_string(i)},
                            {"target_id", "res-" + std::to_string((i * 7 + 1) % resources)},
                            {"relationship_type", "depends_on"}});
    }
    return Json{{"relationships", list}};
}

// Asked for at most 100 events after the cursor, the daemon gives 100 of the last hour.
Json daemonEvents(int size)
{
    Json list = Json::array();
    for (int i = 0; i < kEventLimit; ++i) {
        list.push_back(Json{{"id", "evt-new-" + std::to_string(i)},
                            {"resource_id", "res-" + std::to_string(i % (kResources * size))},
                            {"provider_id", "prov-" + std::to_string(i % kProviders)},
                            {"type", "state_changed"},
                            {"severity", "info"},
                            {"data", {{"from", "off"}, {"to", "on"}}},
                            {"timestamp", json::ss(stamp(-3600 + i))}});
    }
    return Json{{"events", list}};
}

Json daemonAlerts(int size)
{
    Json list = Json::array();
    for (int i = 0; i < kAlerts * size; ++i) {
        list.push_back(Json{{"id", "alert-" + std::to_string(i)},
                            {"provider_id", "prov-" + std::to_string(i % (kProviders * size))},
                            {"resource_id", "res-" + std::to_string(i)},
                            {"severity", "high"},
                            {"status", "open"},
                            {"title", "Device offline"},
                            {"summary", "No answer for 5 minutes"},
                            {"created_at", json::ss(stamp(-7200))},
                            {"updated_at", json::ss(stamp(-7000 + i % 10))}});
    }
    return Json{{"alerts", list}};
}

// Events of the last days already in the store, all within the retention window.
void storeEvents(AppDatabase &db, int size)
{
    sql::Batch batch;
    const int count = kStoredEvents;
    for (int i = 0; i < count; ++i) {
        const DateTime at = kNow.add(std::chrono::seconds(-7200 - qint64(i) * 5));
        batch.insert(db.events(), db::EventsCompanion::insert(
                                      QStringLiteral("evt-%1").arg(i),
                                      QStringLiteral("prov-%1").arg(i % kProviders),
                                      QStringLiteral("res-%1").arg(i % (kResources * size)),
                                      QStringLiteral("state_changed"), QStringLiteral("info"),
                                      QStringLiteral("{}"), at, QStringLiteral("personal")));
    }
    kestrune::test::await(db.batch(std::move(batch)), std::chrono::minutes(10));
}

const char *const kSteps[] = {
    "health and cursor",
    "providers: fetch, upsert, vanished",
    "resources: fetch, upsert, vanished",
    "relationships: fetch, replace",
    "events: fetch, batch",
    "alerts, orphans, retention, index, cursor",
};
constexpr int kStepCount = 6;

// CPU time of the whole process (all threads, the fake daemon's included) in ms: unlike wall
// time, it does not grow with the load other programs put on the machine.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Pull
{
    qint64 total = 0;
    qint64 cpu = 0;
    std::vector<qint64> steps;
    int storedEvents = 0;
};

constexpr int kChangedPercents[] = {0, 1, 10, 100};
constexpr int kVariants = 4;

struct Daemon
{
    FakeHttpServer server;
    qsizetype resourceReplyBytes = 0;
    int eventRequests = 0;
    int eventsServed = 0;
    FakeReply resourceReplies[kVariants];

    void serveResources(int variant)
    {
        server.setDefault("GET", QStringLiteral("/api/v1/resources"), resourceReplies[variant]);
    }

    explicit Daemon(int size, bool variants = false)
    {
        for (int v = 0; v < (variants ? kVariants : 1); ++v)
            resourceReplies[v] = FakeReply::json(daemonResources(size, kChangedPercents[v]));
        eventsServed = kEventLimit;
        QObject::connect(&server, &FakeHttpServer::requestReceived, [this](int index) {
            if (server.requests().at(index).path == QStringLiteral("/api/v1/events"))
                ++eventRequests;
        });
        const auto serve = [this](const char *path, const Json &body) {
            server.setDefault("GET", QStringLiteral("/api/v1") + QLatin1String(path),
                              FakeReply::json(body));
        };
        serve("/health", Json{{"status", "ok"}, {"version", "bench"}});
        serve("/providers", daemonProviders(size));
        resourceReplyBytes = resourceReplies[0].body.size();
        serveResources(0);
        serve("/topology/relationships", daemonRelationships(size));
        // Only the events after "since", as a daemon answers: a pull after the first finds none.
        const auto events = std::make_shared<QList<Json>>();
        for (const Json &event : daemonEvents(size).at("events"))
            events->append(event);
        server.setDefault("GET", QStringLiteral("/api/v1/events"),
                          FakeReply::computed([events](const RecordedRequest &request) {
                              const auto since =
                                  DateTime::tryParse(request.queryValue(QStringLiteral("since")));
                              Json list = Json::array();
                              for (const Json &event : *events) {
                                  const auto time =
                                      DateTime::tryParse(json::qs(event.at("timestamp").get<std::string>()));
                                  if (!since || (time && time->isAfter(*since)))
                                      list.push_back(event);
                              }
                              return FakeReply::json(Json{{"events", list}});
                          }));
        serve("/alerts", daemonAlerts(size));
    }
};

struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<RuntimeSyncService> service;

    Store()
    {
        db = std::make_shared<AppDatabase>(
            sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
        auto settings = std::make_shared<SqlSettingsRepository>(db);
        service = std::make_unique<RuntimeSyncService>(
            std::make_shared<RuntimeApiClient>(createHttpClient()), db,
            std::make_shared<SqlProviderRepository>(db),
            std::make_shared<SqlResourceRepository>(db), std::make_shared<SqlEventRepository>(db),
            std::make_shared<SqlAlertRepository>(db), std::make_shared<SyncCursorService>(db),
            std::make_shared<AppEventBus>(), std::make_shared<SearchIndexService>(db),
            std::make_shared<EventRetentionService>(db, settings));
        // Open and create the file outside the measured time.
        runToEnd(db->customSelect(QStringLiteral("SELECT 1")));
    }
    ~Store() { kestrune::test::await(db->close()); }

    /// A search on the store's connection, as an operator's before the pull: it builds the
    /// connection's search indexes, which the pull's writes must then keep in step.
    void search()
    {
        SearchService service(db);
        runToEnd(service.search(QStringLiteral("light")));
    }

    Pull pull(Daemon &daemon)
    {
        const RuntimeConfig config{true, daemon.server.baseUrl().toString(),
                                   QStringLiteral("bench-token")};
        QElapsedTimer timer;
        std::vector<qint64> marks;
        const auto connection = QObject::connect(&daemon.server, &FakeHttpServer::requestReceived,
                                                 [&](int) { marks.push_back(timer.elapsed()); });
        timer.start();
        const qint64 cpu = cpuMs();
        runToEnd(service->syncAll(config));
        Pull pull;
        pull.total = timer.elapsed();
        pull.cpu = cpuMs() - cpu;
        QObject::disconnect(connection);
        for (size_t i = 0; i < marks.size(); ++i)
            pull.steps.push_back((i + 1 < marks.size() ? marks[i + 1] : pull.total) - marks[i]);
        pull.storedEvents =
            runToEnd(db->customSelect(QStringLiteral("SELECT count(*) FROM events")))
                .first()
                .at(0)
                .integer();
        return pull;
    }
};

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The process's peak resident memory in KiB, and a reset of it.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double percentileOf(std::vector<qint64> values, double p)
{
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))]);
}

void printPull(const char *title, const std::vector<Pull> &pulls)
{
    if (pulls.empty())
        return;
    std::vector<qint64> totals;
    std::vector<qint64> cpu;
    for (const Pull &p : pulls) {
        totals.push_back(p.total);
        cpu.push_back(p.cpu);
    }
    std::printf("  %s: median %lld ms, p99 %.0f ms (min %lld, max %lld; %zu samples), cpu median "
                "%lld ms; events in the store after it: %d\n",
                title, qlonglong(median(totals)), percentileOf(totals, 0.99),
                qlonglong(*std::min_element(totals.begin(), totals.end())),
                qlonglong(*std::max_element(totals.begin(), totals.end())), pulls.size(),
                qlonglong(median(cpu)), pulls.front().storedEvents);
    for (int step = 0; step < kStepCount; ++step) {
        std::vector<qint64> times;
        for (const Pull &p : pulls)
            times.push_back(step < int(p.steps.size()) ? p.steps[step] : 0);
        std::printf("    %-45s median %6lld ms\n", kSteps[step], qlonglong(median(times)));
    }
}

// The resource rows of the first pull (each resource's upsert and its capabilities' inserts, the
// statements the pull gives them) as the C API takes them.
struct RawResources
{
    std::vector<QByteArray> statements;
    std::vector<bench::RawRow> rows;
};

RawResources rawResources(int size)
{
    Store store;
    const AppDatabaseTables *tables = &store.db->tables();
    RawResources raw;
    raw.statements.resize(2);
    // Held in a local: a loop over a member of the temporary reply reads freed memory.
    const Json reply = daemonResources(size);
    runToEnd(store.db->run([&](sql::SqlConnection &c) {
        const ResourcePullWriter writer(c, *tables);
        for (const Json &item : reply.at("resources")) {
            const QByteArray text = QByteArray::fromStdString(item.dump());
            const QList<sql::SqlStatement> statements =
                writer.statementsFor(RuntimeMappers::toResource(item),
                                     TextDigest::of(text, RuntimeMappers::kResourceMapping));
            for (qsizetype i = 0; i < statements.size(); ++i) {
                const int which = i == 0 ? 0 : 1;
                raw.statements[size_t(which)] = statements.at(i).sql.toUtf8();
                raw.rows.push_back(bench::rawRow(statements.at(i), which));
            }
        }
        return 0;
    }));
    return raw;
}

int memoryRun(int size)
{
    // The console turns SQLite's memory statistics off; this mode reads them, so it turns them
    // back on after the console's settings, before anything opens a connection.
    sql::detail::configureSqliteMemory();
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
    Daemon daemon(size);
    Store store;
    std::printf("memory, size %d: %d resources, reply of %.1f MB\n", size, kResources * size,
                daemon.resourceReplyBytes / 1e6);
    bench::printLoad();
    // Building the daemon's reply left freed memory in the heap, which the pull would reuse
    // unseen: it goes back to the system first.
    malloc_trim(0);
    resetPeak();
    const qint64 baseline = peakKiB();
    // The peak of each step (from the request that starts it to the next), beyond the baseline.
    std::vector<qint64> stepPeaks;
    // SQLite's own part of it (page caches, the TEMP schema's tables), every connection's.
    std::vector<sqlite3_int64> sqlitePeaks;
    const auto sqlitePeak = [] {
        sqlite3_int64 current = 0;
        sqlite3_int64 highest = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 1);
        return highest;
    };
    sqlitePeak();
    qint64 peak = baseline;
    const auto connection =
        QObject::connect(&daemon.server, &FakeHttpServer::requestReceived, [&](int) {
            const qint64 now = peakKiB();
            stepPeaks.push_back(now);
            sqlitePeaks.push_back(sqlitePeak());
            peak = std::max(peak, now);
            resetPeak();
        });
    const Pull pull = store.pull(daemon);
    QObject::disconnect(connection);
    stepPeaks.push_back(peakKiB());
    sqlitePeaks.push_back(sqlitePeak());
    peak = std::max(peak, stepPeaks.back());
    const double beyond = (peak - baseline) * 1024.0;
    std::printf("  pull %lld ms; peak %.1f MB, %.1f MB beyond the %.1f MB before it: %.2fx the "
                "reply (goal: under 2x)\n",
                qlonglong(pull.total), peak * 1024 / 1e6, beyond / 1e6, baseline * 1024 / 1e6,
                beyond / daemon.resourceReplyBytes);
    // The first mark is the health request's: what came before it is the start of the pull.
    for (size_t i = 1; i < stepPeaks.size() && i <= size_t(kStepCount); ++i) {
        std::printf("    %-45s peak %7.1f MB beyond the baseline, SQLite's %6.1f MB\n",
                    kSteps[i - 1], (stepPeaks[i] - baseline) * 1024 / 1e6,
                    double(sqlitePeaks[i]) / 1e6);
    }
    return 0;
}

// Tells a `perf record --control fifo:...` run (named by SYNC_BENCH_PERF_CTL) to record only
// between the two calls, so that a profile holds the pulls and not the stores' set-up.
void perfControl(const char *command)
{
    const QByteArray path = qgetenv("SYNC_BENCH_PERF_CTL");
    if (path.isEmpty())
        return;
    QFile control(QString::fromLocal8Bit(path));
    if (control.open(QIODevice::WriteOnly)) {
        control.write(command);
        control.write("\n");
    }
}

// Only first pulls (plain), each into a new store with the stored events, for a profile.
int firstPullRun(int samples, int size)
{
    Daemon daemon(size);
    std::printf("first pulls, size %d: %d resources, reply of %.1f MB, %d samples\n", size,
                kResources * size, daemon.resourceReplyBytes / 1e6, samples);
    bench::printLoad();
    std::vector<Pull> pulls;
    for (int i = 0; i < samples; ++i) {
        Store store;
        storeEvents(*store.db, size);
        perfControl("enable");
        pulls.push_back(store.pull(daemon));
        perfControl("disable");
    }
    printPull("first pull (no resources stored yet)", pulls);
    bench::printLoad();
    return 0;
}

// Re-pulls alone on one store after its first pull, each bringing `percent` % changed rows
// (there and back, as the main run's) or none: for a profile or an instruction count of what the
// changed rows cost over an unchanged re-pull.
int againRun(int percent, int samples, int size, bool searched)
{
    int variant = 0;
    while (variant < kVariants - 1 && kChangedPercents[variant] != percent)
        ++variant;
    Daemon daemon(size, true);
    std::printf("re-pulls, size %d: %d resources, %d %% changed, %d samples%s\n", size,
                kResources * size, kChangedPercents[variant], samples,
                searched ? ", searched first" : "");
    bench::printLoad();
    Store store;
    storeEvents(*store.db, size);
    if (searched)
        store.search();
    daemon.serveResources(0);
    store.pull(daemon);
    std::vector<Pull> pulls;
    for (int r = 0; r < samples; ++r) {
        daemon.serveResources(r % 2 == 0 ? variant : 0);
        perfControl("enable");
        pulls.push_back(store.pull(daemon));
        perfControl("disable");
    }
    printPull("pull again", pulls);
    bench::printLoad();
    return 0;
}

} // namespace

// sync_bench [--repulls N] [samples] [size...]   e.g. sync_bench 5 1 4 16
// sync_bench --first [samples] [size]  first pulls alone (SYNC_BENCH_PERF_CTL: see perfControl)
// sync_bench --again percent [samples] [size] [searched]  re-pulls alone (as --first)
// sync_bench --memory [size]       one pull of size (default 40: 200,000 resources), peak memory
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--first") {
        return firstPullRun(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5,
                            argc > 3 ? std::max(1, std::atoi(argv[3])) : 4);
    }
    if (argc > 2 && QByteArray(argv[1]) == "--again") {
        return againRun(std::atoi(argv[2]), argc > 3 ? std::max(1, std::atoi(argv[3])) : 20,
                        argc > 4 ? std::max(1, std::atoi(argv[4])) : 4,
                        argc > 5 && std::atoi(argv[5]) != 0);
    }
    if (argc > 1 && QByteArray(argv[1]) == "--memory")
        return memoryRun(argc > 2 ? std::max(1, std::atoi(argv[2])) : 40);

    // Re-pulls after each first pull: enough over the rounds for a p99 of each arm.
    int repulls = 20;
    int arg = 1;
    if (argc > 2 && QByteArray(argv[1]) == "--repulls") {
        repulls = std::max(1, std::atoi(argv[2]));
        arg = 3;
    }
    const int samples = argc > arg ? std::max(1, std::atoi(argv[arg])) : 5;
    std::vector<int> sizes;
    for (int i = arg + 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes.push_back(1);

    for (const int size : sizes) {
        Daemon daemon(size, true);
        const RawResources raw = rawResources(size);
        std::printf("size %d: %d providers, %d resources (reply %.1f MB), %d relationships, "
                    "%d stored events + %d new, %d alerts; %d rounds, %d re-pulls each\n",
                    size, kProviders * size, kResources * size, daemon.resourceReplyBytes / 1e6,
                    kRelationships * size, kStoredEvents, kEventLimit, kAlerts * size, samples,
                    repulls);
        bench::printLoad();
        // [searched][variant]
        std::vector<Pull> first[2];
        std::vector<Pull> again[2][kVariants];
        std::vector<qint64> rawMs;
        int eventsBefore = daemon.eventRequests;
        int pulls = 0;
        for (int round = 0; round < samples; ++round) {
            for (int searched = 0; searched < 2; ++searched) {
                for (int v = 0; v < kVariants; ++v) {
                    Store store;
                    storeEvents(*store.db, size);
                    if (searched)
                        store.search();
                    daemon.serveResources(0);
                    first[searched].push_back(store.pull(daemon));
                    // Each re-pull brings the variant's rows, then the first pull's again: for
                    // a changed variant both change the same rows (there and back).
                    for (int r = 0; r < repulls; ++r) {
                        daemon.serveResources(r % 2 == 0 ? v : 0);
                        again[searched][v].push_back(store.pull(daemon));
                    }
                    pulls += 1 + repulls;
                }
            }
            // The first pull's resource rows through the C API alone, on a store as new.
            Store store;
            storeEvents(*store.db, size);
            const QString path = store.dir.filePath(QStringLiteral("bench.sqlite"));
            kestrune::test::await(store.db->close());
            rawMs.push_back(bench::rawRun(path, raw.statements, raw.rows) / 1000000);
        }
        printPull("first pull (no resources stored yet)", first[0]);
        printPull("first pull, on a connection that has served a search", first[1]);
        for (int searched = 0; searched < 2; ++searched) {
            for (int v = 0; v < kVariants; ++v) {
                const QString title =
                    QStringLiteral("pull again, %1 % of the resources changed%2")
                        .arg(kChangedPercents[v])
                        .arg(searched ? QStringLiteral(", searched first") : QString());
                printPull(title.toUtf8().constData(), again[searched][v]);
            }
        }
        const auto medianOf = [](const std::vector<Pull> &pulls) {
            std::vector<qint64> totals;
            for (const Pull &p : pulls)
                totals.push_back(p.total);
            return double(median(totals));
        };
        const auto p99Of = [](const std::vector<Pull> &pulls) {
            std::vector<qint64> totals;
            for (const Pull &p : pulls)
                totals.push_back(p.total);
            return percentileOf(totals, 0.99);
        };
        const auto stepOf = [](const std::vector<Pull> &pulls, int step) {
            std::vector<qint64> times;
            for (const Pull &p : pulls)
                times.push_back(step < int(p.steps.size()) ? p.steps[step] : 0);
            return double(median(times));
        };
        for (int searched = 0; searched < 2; ++searched) {
            const double unchanged = medianOf(again[searched][0]);
            std::printf(
                "  %s: 1 %% changed / unchanged %.2f, 10 %% %.2f, 100 %% %.2f (medians); 1 %% at "
                "the p99 %.2f\n",
                searched ? "searched first" : "plain", medianOf(again[searched][1]) / unchanged,
                medianOf(again[searched][2]) / unchanged, medianOf(again[searched][3]) / unchanged,
                p99Of(again[searched][1]) / p99Of(again[searched][0]));
        }
        std::printf("  first pull: searched first / plain %.2f\n",
                    medianOf(first[1]) / medianOf(first[0]));
        std::printf("  the first pull's resource rows through the C API: median %lld ms, p99 %.0f "
                    "ms (%zu rows); the pull's resources step (fetch, parse, write, vanished): "
                    "%.0f ms, %.2fx\n",
                    qlonglong(median(rawMs)), percentileOf(rawMs, 0.99), raw.rows.size(),
                    stepOf(first[0], 2), stepOf(first[0], 2) / double(median(rawMs)));
        std::printf("  events requests: %d for %d pulls, %d new events at the daemon\n",
                    daemon.eventRequests - eventsBefore, pulls, daemon.eventsServed);
        bench::printLoad();
        std::fflush(stdout);
    }
    return 0;
}
