// Throughput of the per-user store: upserts through the typed SQL layer, awaited one by one
// from the main thread as the repositories issue them (each crosses to the worker thread and
// back), and the same rows as one batch in one transaction.
#include "core/database/app_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <exception>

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
        // Open and migrate before the clock runs.
        runToEnd([](AppDatabase *d) -> QCoro::Task<> {
            co_await d->customSelect(QStringLiteral("SELECT 1"));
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
            co_await d->run([&t, n, &m](sql::SqlConnection &c) {
                for (int i = 0; i < n; ++i)
                    c.upsert(t, m(i));
            });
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
            for (int i = 0; i < n; ++i)
                co_await d->run([](sql::SqlConnection &) {});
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
