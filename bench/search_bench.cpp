// Search index rebuild and global search over a store of realistic size: 5,000 resources,
// 200 providers and 20,000 events. Prints the rebuild time and the median of 100 searches.
#include "core/database/app_database.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"

#include "await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrune;
using test::await;

namespace {

constexpr int kResources = 5000;
constexpr int kProviders = 200;
constexpr int kEvents = 20000;
constexpr int kSearches = 100;

void fill(AppDatabase &db)
{
    const DateTime at = DateTime::utc(2026, 1, 1);
    sql::Batch batch;
    for (int i = 0; i < kProviders; ++i)
        batch.upsert(db.providers(),
                     db::ProvidersCompanion::insert(QStringLiteral("p%1").arg(i),
                                                    QStringLiteral("Provider %1").arg(i),
                                                    QStringLiteral("home_assistant"),
                                                    QStringLiteral("connected"), at, at));
    for (int i = 0; i < kResources; ++i)
        batch.upsert(db.resources(),
                     db::ResourcesCompanion::insert(
                         QStringLiteral("r%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("x%1").arg(i), QStringLiteral("Sensor %1 hall").arg(i),
                         QStringLiteral("sensor"), QStringLiteral("{}"), at, at,
                         i % 2 ? QStringLiteral("work") : QStringLiteral("personal")));
    for (int i = 0; i < kEvents; ++i)
        batch.upsert(db.events(),
                     db::EventsCompanion::insert(
                         QStringLiteral("e%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("r%1").arg(i % kResources),
                         QStringLiteral("state.changed"), QStringLiteral("info"),
                         QStringLiteral("{}"), at, QStringLiteral("personal")));
    await(db.batch(std::move(batch)), std::chrono::minutes(5));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    fill(*db);

    SearchIndexService index(db);
    QElapsedTimer timer;
    timer.start();
    await(index.rebuild(), std::chrono::minutes(5));
    const double rebuildMs = timer.nsecsElapsed() / 1e6;

    // Hits in the index, in a context, and misses that scan the tables and record the query.
    SearchService search(db);
    const QStringList texts = {QStringLiteral("sensor 42"), QStringLiteral("hall"),
                               QStringLiteral("provider 7"), QStringLiteral("nothing here")};
    std::vector<double> times;
    for (int i = 0; i < kSearches; ++i) {
        const QString text = texts.at(i % texts.size()) + (i % 8 == 3 ? QString::number(i) : "");
        const std::optional<QString> context =
            i % 2 ? std::optional<QString>(QStringLiteral("work")) : std::nullopt;
        timer.restart();
        await(search.search(text, context), std::chrono::minutes(1));
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[kSearches / 2 - 1] + times[kSearches / 2]) / 2;

    std::printf("index entries: %d\n", kResources + kProviders + kEvents);
    std::printf("rebuild: %.1f ms\n", rebuildMs);
    std::printf("search median: %.2f ms (min %.2f, max %.2f, %d searches)\n", median,
                times.front(), times.back(), kSearches);
    await(db->close());
    return 0;
}
