// Search index rebuild and global search over a store of realistic size. At size 1: 5,000
// resources, 200 providers and 20,000 events (25,200 index entries); size N has N times as
// many rows, while the common word stays on 5,000 resources. For each size given it prints the
// rebuild (after one warm-up) and, for every kind of query with and without a context, the
// median and maximum of several searches; with two sizes or more, the ratio of each figure to
// the first size's.
//
//     search_bench [size...]      e.g. search_bench 1 4
#include "core/database/app_database.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"

#include "await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace kestrune;
using test::await;

namespace {

constexpr int kResources = 5000;
constexpr int kProviders = 200;
constexpr int kEvents = 20000;
constexpr int kCommon = 5000;
constexpr int kRebuilds = 5;
constexpr int kSamples = 15;

void fill(AppDatabase &db, int size)
{
    const DateTime at = DateTime::utc(2026, 1, 1);
    const int resources = kResources * size;
    sql::Batch batch;
    for (int i = 0; i < kProviders * size; ++i)
        batch.upsert(db.providers(),
                     db::ProvidersCompanion::insert(
                         QStringLiteral("p%1").arg(i), QStringLiteral("Provider %1").arg(i),
                         QStringLiteral("home_assistant"), QStringLiteral("connected"), at, at));
    for (int i = 0; i < resources; ++i)
        batch.upsert(db.resources(),
                     db::ResourcesCompanion::insert(
                         QStringLiteral("r%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("x%1").arg(i),
                         QStringLiteral("Sensor %1 %2").arg(i).arg(i < kCommon ? "hall" : "room"),
                         QStringLiteral("sensor"), QStringLiteral("{}"), at, at,
                         i % 2 ? QStringLiteral("work") : QStringLiteral("personal")));
    for (int i = 0; i < kEvents * size; ++i)
        batch.upsert(db.events(),
                     db::EventsCompanion::insert(
                         QStringLiteral("e%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("r%1").arg(i % resources), QStringLiteral("state.changed"),
                         QStringLiteral("info"), QStringLiteral("{}"), at,
                         QStringLiteral("personal")));
    await(db.batch(std::move(batch)), std::chrono::minutes(10));
}

struct Figure
{
    double median = 0;
    double max = 0;
    qsizetype hits = 0;
};

Figure figure(std::vector<double> times, qsizetype hits)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times.back(), hits};
}

struct Query
{
    const char *name;
    // %1 is the sample's number, so that a miss is never an earlier miss's recorded text.
    const char *text;
};

const Query kQueries[] = {
    {"one hit", "sensor 4242 "},
    {"about 100 hits", "sensor 42"},
    {"common word (5,000 resources)", "hall"},
    {"provider", "provider 7"},
    {"miss (falls back to the tables)", "missing-%1-text"},
    {"two characters", "42"},
};

using Figures = std::map<std::string, Figure>;

Figures run(int size)
{
    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    fill(*db, size);

    Figures figures;
    SearchIndexService index(db);
    std::vector<double> rebuilds;
    QElapsedTimer timer;
    for (int i = 0; i <= kRebuilds; ++i) {
        timer.start();
        await(index.rebuild(), std::chrono::minutes(5));
        if (i > 0) // the first one is the warm-up
            rebuilds.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures["rebuild"] = figure(rebuilds, 0);

    SearchService search(db);
    int unique = 0;
    // Warm-up: the first search of a connection builds what later ones read.
    await(search.search(QStringLiteral("warm-up")), std::chrono::minutes(1));
    for (const Query &query : kQueries) {
        for (const std::optional<QString> &context :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("work"))}) {
            std::vector<double> times;
            qsizetype hits = 0;
            for (int i = 0; i < kSamples; ++i) {
                QString text = QString::fromLatin1(query.text);
                if (text.contains(QStringLiteral("%1")))
                    text = text.arg(++unique, 4, 10, QLatin1Char('0'));
                timer.restart();
                const QList<SearchResult> results =
                    await(search.search(text, context), std::chrono::minutes(1));
                times.push_back(timer.nsecsElapsed() / 1e6);
                hits = results.size();
            }
            figures[std::string(query.name) + (context ? ", context \"work\"" : ", no context")] =
                figure(times, hits);
        }
    }
    await(db->close());
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes.push_back(1);

    std::vector<Figures> all;
    for (const int size : sizes) {
        std::printf("size %d: %d index entries\n", size,
                    (kResources + kProviders + kEvents) * size);
        const Figures figures = run(size);
        double worst = 0;
        for (const auto &[name, f] : figures) {
            std::printf("  %-52s median %8.2f ms  max %8.2f ms", name.c_str(), f.median, f.max);
            if (name != "rebuild") {
                std::printf("  (%lld hits)", qlonglong(f.hits));
                worst = std::max(worst, f.max);
            }
            if (!all.empty()) {
                const Figure &first = all.front().at(name);
                std::printf("  x%.2f of size %d", f.median / first.median, sizes.front());
            }
            std::printf("\n");
        }
        std::printf("  slowest search: %.2f ms\n", worst);
        all.push_back(figures);
        std::fflush(stdout);
    }
    return 0;
}
