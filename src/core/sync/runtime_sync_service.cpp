#include "core/sync/runtime_sync_service.h"

#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/events/app_event_bus.h"
#include "core/events/app_event_bus_provider.h"
#include "core/repositories/alert_repository.h"
#include "core/repositories/event_repository.h"
#include "core/repositories/provider_repository.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/resource_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_mappers.h"
#include "core/sync/sync_cursor_service.h"

#include <QSet>

#include <exception>
#include <set>
#include <tuple>

namespace kestrune {

namespace {

const QString kEpochCursor = QStringLiteral("1970-01-01T00:00:00.000Z");

/// The latest time seen so far; only a strictly later time moves it.
class NewestTime
{
public:
    explicit NewestTime(DateTime start)
        : m_value(start)
    {}

    void offer(const std::optional<DateTime> &time)
    {
        if (time && time->isAfter(m_value))
            m_value = time->toUtc();
    }
    /// The first of the keys that has a value (even when it is not a time); null counts as
    /// absent.
    void offerFirstOf(const Json &item, std::string_view key, std::string_view fallbackKey)
    {
        const bool hasKey = item.is_object() && item.contains(key) && !item.at(key).is_null();
        offer(RuntimeMappers::timeMember(item, hasKey ? key : fallbackKey));
    }
    DateTime value() const { return m_value; }

private:
    DateTime m_value;
};

/// Maps the items in order up to the first that fails. Its error is left in `failure`, to be
/// thrown once the items before it are written, as a loop writing each in turn would leave
/// them.
template<typename Map>
auto mapUntilFailure(const QList<Json> &items, Map map, std::exception_ptr &failure)
    -> QList<std::invoke_result_t<Map &, const Json &>>
{
    QList<std::invoke_result_t<Map &, const Json &>> models;
    models.reserve(items.size());
    try {
        for (const Json &item : items)
            models.append(map(item));
    } catch (...) {
        failure = std::current_exception();
    }
    return models;
}

} // namespace

RuntimeSyncService::RuntimeSyncService(
    std::shared_ptr<RuntimeApiClient> api, std::shared_ptr<AppDatabase> database,
    std::shared_ptr<ProviderRepository> providers, std::shared_ptr<ResourceRepository> resources,
    std::shared_ptr<EventRepository> events, std::shared_ptr<AlertRepository> alerts,
    std::shared_ptr<SyncCursorService> cursors, std::shared_ptr<AppEventBus> eventBus,
    std::shared_ptr<SearchIndexService> searchIndex,
    std::shared_ptr<EventRetentionService> retention)
    : m_api(std::move(api))
    , m_database(std::move(database))
    , m_providers(std::move(providers))
    , m_resources(std::move(resources))
    , m_events(std::move(events))
    , m_alerts(std::move(alerts))
    , m_cursors(std::move(cursors))
    , m_eventBus(std::move(eventBus))
    , m_searchIndex(std::move(searchIndex))
    , m_retention(std::move(retention))
{}

RuntimeSyncService::~RuntimeSyncService() = default;

QCoro::Task<RuntimeSyncResult> RuntimeSyncService::syncAll(RuntimeConfig config)
{
    // Locals keep the collaborators alive should the entry be rebuilt while this runs.
    const auto api = m_api;
    const auto database = m_database;
    const auto providerRepository = m_providers;
    const auto resourceRepository = m_resources;
    const auto eventRepository = m_events;
    const auto alertRepository = m_alerts;
    const auto cursors = m_cursors;
    const auto eventBus = m_eventBus;
    const auto searchIndex = m_searchIndex;
    const auto retention = m_retention;

    // Every call's arguments are bound in a statement of their own and only the named task is
    // awaited: g++ 12 destroys argument temporaries of a call inside co_await twice.

    // 1. Health.
    auto healthTask = api->getHealth(config);
    const Json health = co_await healthTask;
    const std::optional<QString> version = json::optionalString(health, "version");

    // 2. Cursor.
    auto cursorTask = cursors->getCursor();
    const std::optional<QString> storedCursor = co_await cursorTask;
    const QString cursor = storedCursor.value_or(kEpochCursor);

    // 3. Providers.
    auto providersTask = api->getProviders(config);
    const QList<Json> providerItems = co_await providersTask;
    std::exception_ptr providerFailure;
    QList<ProviderModel> providers =
        mapUntilFailure(providerItems, &RuntimeMappers::toProvider, providerFailure);
    QSet<QString> providerIds;
    for (const ProviderModel &provider : providers)
        providerIds.insert(provider.id);
    auto upsertProvidersTask = providerRepository->upsertAll(std::move(providers));
    co_await upsertProvidersTask;
    if (providerFailure)
        std::rethrow_exception(providerFailure);

    // 4. Vanished providers.
    auto storedProvidersTask = providerRepository->getAll();
    const QList<ProviderModel> storedProviders = co_await storedProvidersTask;
    for (const ProviderModel &stored : storedProviders) {
        if (providerIds.contains(stored.id))
            continue;
        auto removeTask = providerRepository->remove(stored.id);
        co_await removeTask;
    }

    // 5. Resources.
    auto resourcesTask = api->getResources(config);
    QList<Json> resourceItems = co_await resourcesTask;
    // One transaction for all of them: a hop to the worker and a commit per resource made
    // this step most of a pull.
    std::exception_ptr resourceFailure;
    QList<ResourceModel> resources =
        mapUntilFailure(resourceItems, &RuntimeMappers::toResource, resourceFailure);
    // The parsed reply is most of a large pull's memory: what later steps need of it (the
    // count and the newest time, offered in step 13) is kept, the rest freed before the write.
    const qsizetype resourceCount = resourceItems.size();
    std::optional<DateTime> newestResourceTime;
    for (const Json &item : std::as_const(resourceItems)) {
        const std::optional<DateTime> time = RuntimeMappers::timeMember(item, "updated_at");
        if (time && (!newestResourceTime || time->isAfter(*newestResourceTime)))
            newestResourceTime = time;
    }
    resourceItems = {};
    QSet<QString> resourceIds;
    for (const ResourceModel &resource : resources)
        resourceIds.insert(resource.id);
    auto upsertResourcesTask = resourceRepository->upsertAll(std::move(resources));
    co_await upsertResourcesTask;
    if (resourceFailure)
        std::rethrow_exception(resourceFailure);

    // 6. Vanished resources. Only the ids matter here: reading whole rows (state, metadata)
    // cost more than the comparison.
    const auto &resourceTable = database->resources();
    const QString storedIdsSql = QStringLiteral("SELECT ") + resourceTable.id.quotedName() +
                                 QStringLiteral(" FROM ") +
                                 sql::quoteIdentifier(resourceTable.actualTableName());
    auto storedResourcesTask = database->customSelect(storedIdsSql);
    const QList<sql::SqlRow> storedResources = co_await storedResourcesTask;
    for (const sql::SqlRow &stored : storedResources) {
        const QString id = stored.at(0).text();
        if (resourceIds.contains(id))
            continue;
        auto removeTask = resourceRepository->remove(id);
        co_await removeTask;
    }

    // 7. Relationships.
    auto relationshipsTask = api->getTopologyRelationships(config);
    const QList<Json> relationshipItems = co_await relationshipsTask;
    auto replaceTask = replaceRelationships(relationshipItems);
    co_await replaceTask;

    // 8. Newest time, from the cursor.
    const std::optional<DateTime> cursorTime = DateTime::tryParse(cursor);
    NewestTime newest(cursorTime ? cursorTime->toUtc()
                                 : DateTime::fromMicrosecondsSinceEpoch(0, true));

    // 9. Events: all mapped before the batch, so a bad item stores none of them.
    auto eventsTask = api->getEvents(config, cursor);
    const QList<Json> eventItems = co_await eventsTask;
    QList<EventModel> events;
    events.reserve(eventItems.size());
    for (const Json &item : eventItems)
        events.append(RuntimeMappers::toEvent(item));
    auto insertTask = eventRepository->insertAll(std::move(events));
    co_await insertTask;
    for (const Json &item : eventItems)
        newest.offerFirstOf(item, "timestamp", "created_at");

    // 10. Alerts.
    auto alertsTask = api->getAlerts(config);
    const QList<Json> alertItems = co_await alertsTask;
    std::exception_ptr alertFailure;
    QList<AlertModel> alerts = mapUntilFailure(alertItems, &RuntimeMappers::toAlert, alertFailure);
    auto upsertAlertsTask = alertRepository->upsertAll(std::move(alerts));
    co_await upsertAlertsTask;
    if (alertFailure)
        std::rethrow_exception(alertFailure);
    for (const Json &item : alertItems)
        newest.offerFirstOf(item, "updated_at", "created_at");

    // 11. Alerts of providers that are gone; alerts without a provider stay.
    const sql::SelectOptions allRows;
    auto storedAlertsTask = database->select(database->alerts(), allRows);
    const QList<db::Alert> storedAlerts = co_await storedAlertsTask;
    for (const db::Alert &stored : storedAlerts) {
        if (stored.providerId.isEmpty() || providerIds.contains(stored.providerId))
            continue;
        auto removeTask = alertRepository->remove(stored.id);
        co_await removeTask;
    }

    // 12, 13. Provider and resource times.
    for (const Json &item : providerItems)
        newest.offerFirstOf(item, "last_sync", "updated_at");
    newest.offer(newestResourceTime);

    // 14 to 17.
    auto pruneTask = retention->prune();
    co_await pruneTask;
    auto rebuildTask = searchIndex->rebuild();
    co_await rebuildTask;
    const QString newCursor = newest.value().toUtc().toIso8601String();
    auto setCursorTask = cursors->setCursor(newCursor);
    co_await setCursorTask;
    const AppEvent completed{AppEventType::syncCompleted, Json::object()};
    eventBus->publish(completed);

    RuntimeSyncResult result;
    result.providers = static_cast<int>(providerItems.size());
    result.resources = static_cast<int>(resourceCount);
    result.version = version;
    co_return result;
}

QCoro::Task<> RuntimeSyncService::replaceRelationships(const QList<Json> &items)
{
    const auto database = m_database;
    const auto &table = database->resourceRelationships();
    // The rows as they stand, in table order: a pull that brings the same list writes nothing.
    const QString storedSql =
        QStringLiteral("SELECT ") + table.sourceId.quotedName() + QStringLiteral(", ") +
        table.targetId.quotedName() + QStringLiteral(", ") + table.relationshipType.quotedName() +
        QStringLiteral(" FROM ") + sql::quoteIdentifier(table.actualTableName()) +
        QStringLiteral(" ORDER BY rowid");
    auto storedTask = database->customSelect(storedSql);
    const QList<sql::SqlRow> stored = co_await storedTask;
    qsizetype same = 0;
    bool unchanged = true;
    sql::Batch batch;
    batch.deleteWhere(table, std::nullopt);
    // The table's key is the triple: a repeated triple from the daemon would make the batch,
    // and so every later pull, fail. The first copy is kept.
    std::set<std::tuple<QString, QString, QString>> seen;
    for (const Json &item : items) {
        const auto text = [&item](std::string_view key) -> std::optional<QString> {
            auto it = item.find(key);
            if (it == item.end() || !it->is_string())
                return std::nullopt;
            return json::qs(it->get_ref<const std::string &>());
        };
        const std::optional<QString> source = text("source_id");
        const std::optional<QString> target = text("target_id");
        const std::optional<QString> type = text("relationship_type");
        if (!source || !target || !type)
            continue;
        if (!seen.emplace(*source, *target, *type).second)
            continue;
        if (unchanged) {
            unchanged = same < stored.size() && stored.at(same).at(0).text() == *source &&
                        stored.at(same).at(1).text() == *target &&
                        stored.at(same).at(2).text() == *type;
            ++same;
        }
        batch.insert(table, db::ResourceRelationshipsCompanion::insert(*source, *target, *type));
    }
    if (unchanged && same == stored.size())
        co_return;
    auto batchTask = database->batch(std::move(batch));
    co_await batchTask;
}

const Provider<std::shared_ptr<RuntimeSyncService>> runtimeSyncServiceProvider{
    "runtimeSyncServiceProvider", [](Ref &ref) {
        return std::make_shared<RuntimeSyncService>(
            ref.watch(runtimeApiClientProvider), ref.watch(appDatabaseProvider),
            ref.watch(providerRepositoryProvider), ref.watch(resourceRepositoryProvider),
            ref.watch(eventRepositoryProvider), ref.watch(alertRepositoryProvider),
            ref.watch(syncCursorServiceProvider), ref.watch(appEventBusProvider),
            ref.watch(searchIndexServiceProvider), ref.watch(eventRetentionServiceProvider));
    }};

} // namespace kestrune
