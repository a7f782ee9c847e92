/*
 * Turns the stored retention text into a number of days, the days into a moment before now, and
 * removes the events created before that moment with one delete. RuntimeSyncService::syncAll
 * awaits it once the pull is written and before it stores the new cursor.
 */
#include "core/sync/event_retention_service.h"

#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/database/sql/sql_types.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"

#include <algorithm>

namespace kestrune {

namespace {

constexpr int kDefaultDays = 30;
// Beyond this nothing stored can be older, and the limit would overflow the clock's range.
constexpr qint64 kMaxDays = 10'000'000;
constexpr qint64 kRetentionMicrosPerDay = 86'400LL * 1'000'000LL;

// Compared as instants: the stored texts may differ in fraction digits or carry an offset,
// and text order would then not follow time.
sql::SqlExpr createdBefore(const DateTime &limit)
{
    // A created_at that SQLite's julianday cannot read gives NULL, so the comparison is not true
    // and the row stays.
    QList<sql::SqlValue> args;
    args.append(sql::SqlValue(sql::storeTimestampText(limit)));
    return sql::SqlExpr{QStringLiteral("julianday(\"created_at\") < julianday(?)"), args};
}

} // namespace

EventRetentionService::EventRetentionService(std::shared_ptr<AppDatabase> database,
                                             std::shared_ptr<SettingsRepository> settings)
    : m_database(std::move(database))
    , m_settings(std::move(settings))
{}

int EventRetentionService::retentionDays(const std::optional<QString> &stored)
{
    if (!stored)
        return kDefaultDays;
    bool ok = false;
    // " 45 " gives 45, while "45 days" or a number beyond int fails and gives the default. Zero
    // and negative numbers pass through, as prune reads them as off.
    const int days = stored->trimmed().toInt(&ok, 10);
    return ok ? days : kDefaultDays;
}

QCoro::Task<int> EventRetentionService::prune() const
{
    // Copies held by the coroutine: both collaborators outlive its suspensions even if the service
    // is destroyed meanwhile.
    auto database = m_database;
    auto settings = m_settings;
    auto storedTask = settings->get(settingsKey());
    const std::optional<QString> stored = co_await storedTask;
    const int days = retentionDays(stored);
    // Must come before the limit is made: 0 days would put it at now and delete every earlier
    // event.
    if (days < 1)
        co_return 0;
    // The cap is applied before the product, in 64 bits: 10,000,000 days make 8.64e17
    // microseconds, which fits, while the largest int of days would overflow.
    const DateTime limit = DateTime::nowUtc().subtract(
        Micros(std::min<qint64>(days, kMaxDays) * kRetentionMicrosPerDay));
    std::optional<sql::SqlExpr> olderThanLimit = createdBefore(limit);
    auto deleteTask = database->deleteWhere(database->events(), std::move(olderThanLimit));
    const qint64 deleted = co_await deleteTask;
    co_return static_cast<int>(deleted);
}

const Provider<std::shared_ptr<EventRetentionService>> eventRetentionServiceProvider{
    "eventRetentionServiceProvider", [](Ref &ref) {
        return std::make_shared<EventRetentionService>(ref.watch(appDatabaseProvider),
                                                       ref.watch(settingsRepositoryProvider));
    }};

} // namespace kestrune
