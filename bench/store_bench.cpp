// Throughput of the per-user store: upserts through the typed SQL layer, awaited one by one
// from the main thread as the repositories issue them (each crosses to the worker thread and
// back), and the same rows as one batch in one transaction. With --paired, the batch against the
// same statements through SQLite's C API, in turn, with and without a search served first.
#include "core/database/app_database.h"
#include "core/search/search_service.h"

#include "raw_sqlite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Runs a task to its end on the main thread's event loop; rethrows its failure.
void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    std::exception_ptr error;
    QEventLoop loop;
    [](QCoro::Task<> t, bool *finished, std::exception_ptr *failure,
       QEventLoop *l) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
        l->quit();
    }(std::move(task), &done, &error, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

const DateTime kNow = DateTime::utc(2024, 5, 1, 12);

db::ResourcesCompanion resource(int i)
{
    const QString id = QStringLiteral("res-%1").arg(i);
    return db::ResourcesCompanion::insert(
        id, QStringLiteral("provider-%1").arg(i % 8), id, QStringLiteral("Device %1").arg(i),
        QStringLiteral("sensor"), QStringLiteral(R"({"model":"x","room":"hall","n":%1})").arg(i),
        kNow, kNow, QStringLiteral("personal"), QStringLiteral("device"),
        QStringLiteral(R"({"on":true})"), QStringLiteral("healthy"), QStringLiteral("{}"));
}

db::EventsCompanion event(int i)
{
    return db::EventsCompanion::insert(
        QStringLiteral("evt-%1").arg(i), QStringLiteral("provider-%1").arg(i % 8),
        QStringLiteral("res-%1").arg(i % 500), QStringLiteral("state_changed"),
        QStringLiteral("info"), QStringLiteral(R"({"from":"off","to":"on","seq":%1})").arg(i),
        kNow.add(Micros(i)), QStringLiteral("personal"));
}

struct Store
{
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> database;

    Store()
    {
        database = std::make_unique<AppDatabase>(
            sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
        // Open and migrate before the clock runs, and leave the write-ahead log empty as the raw
        // arm finds it (the store's close writes it back): else the first arm to write pays for
        // writing back the migration's pages as well.
        runToEnd([](AppDatabase *d) -> QCoro::Task<> {
            co_await d->customSelect(QStringLiteral("SELECT 1"));
            co_await d->customSelect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }(database.get()));
    }
};

template<class Tbl, class Make>
void awaitedUpserts(benchmark::State &state, const Tbl &(AppDatabase::*table)() const, Make make)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        AppDatabase *d = store.database.get();
        state.ResumeTiming();
        runToEnd([](AppDatabase *d, const Tbl *t, int n, Make m) -> QCoro::Task<> {
            for (int i = 0; i < n; ++i)
                co_await d->upsert(*t, m(i));
        }(d, &(d->*table)(), rows, make));
        state.PauseTiming();
        store.database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["us/stmt"] =
        benchmark::Counter(double(rows) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

template<class Tbl, class Make>
void batchedUpserts(benchmark::State &state, const Tbl &(AppDatabase::*table)() const, Make make)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        AppDatabase *d = store.database.get();
        state.ResumeTiming();
        // Building the batch is part of the cost, as for the synchronisation's event batch.
        sql::Batch batch;
        batch.reserve(rows);
        for (int i = 0; i < rows; ++i)
            batch.upsert((d->*table)(), make(i));
        runToEnd(d->batch(std::move(batch)));
        state.PauseTiming();
        store.database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["us/row"] =
        benchmark::Counter(double(rows) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// The same statements inside one job on the worker: each still commits on its own, but no
// statement crosses threads. The difference to the awaited figures is the thread hop.
template<class Tbl, class Make>
void workerUpserts(benchmark::State &state, const Tbl &(AppDatabase::*table)() const, Make make)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        AppDatabase *d = store.database.get();
        state.ResumeTiming();
        runToEnd([](AppDatabase *d, Tbl t, int n, Make m) -> QCoro::Task<> {
            const auto upsertAll = [&t, n, &m](sql::SqlConnection &c) {
                for (int i = 0; i < n; ++i)
                    c.upsert(t, m(i));
            };
            co_await d->run(upsertAll);
        }(d, (d->*table)(), rows, make));
        state.PauseTiming();
        store.database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["us/stmt"] =
        benchmark::Counter(double(rows) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// An empty job awaited one by one: the round trip to the worker and back alone.
void BM_AwaitedEmptyJob(benchmark::State &state)
{
    Store store;
    AppDatabase *d = store.database.get();
    const int jobs = int(state.range(0));
    for (auto _ : state) {
        runToEnd([](AppDatabase *d, int n) -> QCoro::Task<> {
            const auto nothing = [](sql::SqlConnection &) {};
            for (int i = 0; i < n; ++i)
                co_await d->run(nothing);
        }(d, jobs));
    }
    state.SetItemsProcessed(state.iterations() * jobs);
    state.counters["us/job"] =
        benchmark::Counter(double(jobs) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void BM_WorkerUpsertResources(benchmark::State &state)
{
    workerUpserts(state, &AppDatabase::resources, resource);
}
void BM_WorkerUpsertEvents(benchmark::State &state)
{
    workerUpserts(state, &AppDatabase::events, event);
}

void BM_AwaitedUpsertResources(benchmark::State &state)
{
    awaitedUpserts(state, &AppDatabase::resources, resource);
}
void BM_AwaitedUpsertEvents(benchmark::State &state)
{
    awaitedUpserts(state, &AppDatabase::events, event);
}
void BM_BatchUpsertResources(benchmark::State &state)
{
    batchedUpserts(state, &AppDatabase::resources, resource);
}
void BM_BatchUpsertEvents(benchmark::State &state)
{
    batchedUpserts(state, &AppDatabase::events, event);
}

// --paired: one sample of each arm per round, in an order that turns with the round, each on a
// new store file; the records are made before the clock runs, so every arm times the same work:
// the statements' values bound, run and committed in one transaction.

db::ResourcesCompanion changedResource(int i)
{
    db::ResourcesCompanion record = resource(i);
    record.stateJson = QStringLiteral(R"({"on":false,"n":%1})").arg(i);
    record.healthStatus = QStringLiteral("degraded");
    return record;
}

db::EventsCompanion changedEvent(int i)
{
    db::EventsCompanion record = event(i);
    record.severity = QStringLiteral("warning");
    return record;
}

template<class Tbl> struct Workload
{
    const char *name;
    const Tbl &(AppDatabase::*table)() const;
    std::vector<typename Tbl::CompanionType> before; // stored first (outside the clock), if any
    std::vector<typename Tbl::CompanionType> rows;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// CPU time of the whole process (the worker's and the main thread's) in ms: unlike wall time, it
// hardly moves with the load other programs put on this shared machine.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template<class Tbl> void pairedWorkload(const Workload<Tbl> &work, int rounds)
{
    enum Arm { raw, layer, searched, armCount };
    const char *const names[] = {"raw SQLite (C API)", "store batch", "store batch, searched"};
    std::vector<double> samples[armCount];
    std::vector<double> cpu[armCount];
    const auto prepared = [&](Store &store, bool search) {
        AppDatabase *d = store.database.get();
        if (!work.before.empty()) {
            sql::Batch batch;
            for (const auto &record : work.before)
                batch.upsert((d->*work.table)(), record);
            runToEnd(d->batch(std::move(batch)));
        }
        if (!work.before.empty()) {
            // The rows stored first go from the write-ahead log into the file, as the raw arm's
            // connection finds them after the store's close: else the store's arms alone pay
            // for writing them back when their own batch crosses the log's checkpoint size.
            runToEnd([](AppDatabase *d) -> QCoro::Task<> {
                co_await d->customSelect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }(d));
        }
        if (search) {
            // A search of three characters or more builds and reads the search indexes.
            std::shared_ptr<AppDatabase> shared(d, [](AppDatabase *) {});
            SearchService service(shared);
            runToEnd([](SearchService *s) -> QCoro::Task<> {
                co_await s->search(QStringLiteral("device"));
            }(&service));
        }
    };
    std::vector<bench::RawRow> rawRows;
    std::vector<QByteArray> sql(1);
    {
        Store store;
        const Tbl &table = (store.database.get()->*work.table)();
        for (const auto &record : work.rows) {
            const sql::SqlStatement statement = table.upsertStatementFor(record);
            sql[0] = statement.sql.toUtf8();
            rawRows.push_back(bench::rawRow(statement));
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < armCount; ++k) {
            const Arm arm = Arm((round + k) % armCount);
            Store store;
            prepared(store, arm == searched);
            qint64 ns = 0;
            double used = 0;
            if (arm == raw) {
                const QString path = store.dir.filePath(QStringLiteral("bench.sqlite"));
                // The store lets go of the file first, as the raw connection wants it alone.
                runToEnd(store.database->close());
                // Opening the file is in its CPU time: a small part of the run.
                const double start = cpuMs();
                ns = bench::rawRun(path, sql, rawRows);
                used = cpuMs() - start;
            } else {
                AppDatabase *d = store.database.get();
                QElapsedTimer timer;
                const double start = cpuMs();
                timer.start();
                sql::Batch batch;
                batch.reserve(qsizetype(work.rows.size()));
                for (const auto &record : work.rows)
                    batch.upsert((d->*work.table)(), record);
                runToEnd(d->batch(std::move(batch)));
                ns = timer.nsecsElapsed();
                used = cpuMs() - start;
                runToEnd(d->close());
            }
            samples[arm].push_back(double(ns) / 1e6);
            cpu[arm].push_back(used);
        }
    }
    std::printf("%s, %zu rows, %d rounds:\n", work.name, work.rows.size(), rounds);
    bench::printLoad();
    const double floor = percentile(samples[raw], 0.5);
    const double cpuFloor = percentile(cpu[raw], 0.5);
    for (int arm = 0; arm < armCount; ++arm) {
        const double median = percentile(samples[arm], 0.5);
        const double cpuMedian = percentile(cpu[arm], 0.5);
        std::printf("  %-24s median %8.1f ms  p99 %8.1f ms  min %8.1f ms  %.2fx raw;  cpu median "
                    "%8.1f ms  %.2fx raw\n",
                    names[arm], median, percentile(samples[arm], 0.99),
                    *std::min_element(samples[arm].begin(), samples[arm].end()), median / floor,
                    cpuMedian, cpuMedian / cpuFloor);
    }
    std::fflush(stdout);
}

// `only`, when given, runs the workloads whose name starts with it (for a profile of one).
int pairedRun(int rounds, int rows, const QByteArray &only)
{
    Workload<db::ResourcesTable> resourcesInsert{
        "resources, new rows", &AppDatabase::resources, {}, {}};
    Workload<db::ResourcesTable> resourcesUpdate{
        "resources, every row changed", &AppDatabase::resources, {}, {}};
    Workload<db::EventsTable> eventsInsert{"events, new rows", &AppDatabase::events, {}, {}};
    Workload<db::EventsTable> eventsUpdate{
        "events, every row changed", &AppDatabase::events, {}, {}};
    for (int i = 0; i < rows; ++i) {
        resourcesInsert.rows.push_back(resource(i));
        resourcesUpdate.before.push_back(resource(i));
        resourcesUpdate.rows.push_back(changedResource(i));
        eventsInsert.rows.push_back(event(i));
        eventsUpdate.before.push_back(event(i));
        eventsUpdate.rows.push_back(changedEvent(i));
    }
    const auto chosen = [&only](const char *name) { return QByteArray(name).startsWith(only); };
    if (chosen(resourcesInsert.name))
        pairedWorkload(resourcesInsert, rounds);
    if (chosen(resourcesUpdate.name))
        pairedWorkload(resourcesUpdate, rounds);
    if (chosen(eventsInsert.name))
        pairedWorkload(eventsInsert, rounds);
    if (chosen(eventsUpdate.name))
        pairedWorkload(eventsUpdate, rounds);
    return 0;
}

} // namespace

BENCHMARK(BM_AwaitedUpsertResources)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AwaitedUpsertEvents)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AwaitedEmptyJob)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerUpsertResources)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WorkerUpsertEvents)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BatchUpsertResources)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BatchUpsertEvents)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // store_bench --paired [rounds] [rows] [workload]
    if (argc > 1 && QByteArray(argv[1]) == "--paired")
        return pairedRun(argc > 2 ? std::max(1, std::atoi(argv[2])) : 100,
                         argc > 3 ? std::max(1, std::atoi(argv[3])) : 20000,
                         argc > 4 ? QByteArray(argv[4]) : QByteArray());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
