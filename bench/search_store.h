// The store the search benchmarks search: at size 1, 5,000 resources, 200 providers and 20,000
// events (25,200 index entries); size N has N times as many rows, while the common word stays
// on 5,000 resources.
#pragma once

#include "core/database/app_database.h"

#include "await.h"

namespace kestrune::bench {

// Fills a database with rows computed from their index alone, so equal sizes give equal data,
// queued parents first in one batch that is awaited before returning.
constexpr int kResources = 5000;
constexpr int kProviders = 200;
constexpr int kEvents = 20000;
// An absolute bound, not scaled: at size 1 every resource is a "hall", at size 2 r5000 to r9999
// are "room".
constexpr int kCommon = 5000;

inline void fill(AppDatabase &db, int size)
{
    const DateTime at = DateTime::utc(2026, 1, 1);
    const int resources = kResources * size;
    sql::Batch batch;
    for (int i = 0; i < kProviders * size; ++i)
        batch.upsert(db.providers(),
                     db::ProvidersCompanion::insert(
                         QStringLiteral("p%1").arg(i), QStringLiteral("Provider %1").arg(i),
                         QStringLiteral("home_assistant"), QStringLiteral("connected"), at, at));
    // The modulus is the unscaled provider count, so p200 and above own no resources at larger
    // sizes: r450 belongs to p50.
    for (int i = 0; i < resources; ++i)
        batch.upsert(db.resources(),
                     db::ResourcesCompanion::insert(
                         QStringLiteral("r%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("x%1").arg(i),
                         QStringLiteral("Sensor %1 %2").arg(i).arg(i < kCommon ? "hall" : "room"),
                         QStringLiteral("sensor"), QStringLiteral("{}"), at, at,
                         i % 2 ? QStringLiteral("work") : QStringLiteral("personal")));
    // Each resource gets four events. As the resource count is a multiple of kProviders, an
    // event's provider is also its resource's: at size 1, e5203 names r203 and p3, the provider of
    // r203.
    for (int i = 0; i < kEvents * size; ++i)
        batch.upsert(db.events(),
                     db::EventsCompanion::insert(
                         QStringLiteral("e%1").arg(i), QStringLiteral("p%1").arg(i % kProviders),
                         QStringLiteral("r%1").arg(i % resources), QStringLiteral("state.changed"),
                         QStringLiteral("info"), QStringLiteral("{}"), at,
                         QStringLiteral("personal")));
    test::await(db.batch(std::move(batch)), std::chrono::minutes(10));
}

} // namespace kestrune::bench
