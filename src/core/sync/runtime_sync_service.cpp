#include "core/sync/runtime_sync_service.h"

#include "core/common/heap_trim.h"
#include "core/common/text_digest.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/database/model_mappers.h"
#include "core/events/app_event_bus.h"
#include "core/events/app_event_bus_provider.h"
#include "core/logging/kestrune_logger.h"
#include "core/repositories/alert_repository.h"
#include "core/repositories/event_repository.h"
#include "core/repositories/provider_repository.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/resource_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_index_service.h"
#include "core/sync/event_retention_service.h"
#include "core/sync/runtime_mappers.h"
#include "core/sync/sync_cursor_service.h"

#include <QSet>

#include <array>
#include <exception>

namespace kestrune {

namespace {

const QString kEpochCursor = QStringLiteral("1970-01-01T00:00:00.000Z");

/// The daemon gives at most this many events an ask; a page of that many may not be all.
constexpr qsizetype kEventPageSize = 100;
/// The most event pages one synchronisation asks for: the rest wait for the next one.
constexpr int kEventPagesPerSync = 100;

/// The time of an item: the first of the keys that has a value (even when it is not a time);
/// null counts as absent.
std::optional<DateTime> firstTimeOf(const Json &item, std::string_view key,
                                    std::string_view fallbackKey)
{
    const bool hasKey = item.is_object() && item.contains(key) && !item.at(key).is_null();
    return RuntimeMappers::timeMember(item, hasKey ? key : fallbackKey);
}

std::optional<DateTime> eventTime(const Json &item)
{
    return firstTimeOf(item, "timestamp", "created_at");
}

/// What a full page of events leaves to ask for.
struct NextEventAsk
{
    enum class Kind {
        /// The page brings nothing after "since" (a daemon that passes it over): stop.
        none,
        /// Ask again from `since`.
        from,
        /// The daemon answers newest first: what lies between "since" and the page's oldest
        /// time cannot be asked for, as "since" is the only bound.
        newestFirst,
    };
    Kind kind = Kind::none;
    DateTime since;
    /// Set when the page is all of one time: any events of that time beyond the page cannot
    /// be asked for.
    std::optional<DateTime> fullTime;
};

/// Where the ask after a full page of events starts. Not at the page's newest time: events of
/// that same time may wait beyond the page, and a daemon that reads "since" as "after" would
/// pass over them. So at the newest earlier time, which asks for the newest ones again (they
/// are stored once, by id). A page all of one time is passed: from that time when it lies
/// after "since" (a daemon that reads "since" as "after" then goes on), from just after it
/// when it is the time asked from (one that reads it as "from" would answer the same page).
NextEventAsk nextEventAsk(const QList<Json> &items, const DateTime &since)
{
    std::optional<DateTime> previous;
    std::optional<DateTime> newest;
    // Newest first only when every time is at most the one before it and some are less: a
    // page in no order is read as oldest first.
    bool descending = true;
    bool falls = false;
    for (const Json &item : items) {
        const std::optional<DateTime> time = eventTime(item);
        if (!time)
            continue;
        if (previous) {
            descending = descending && !time->isAfter(*previous);
            falls = falls || previous->isAfter(*time);
        }
        previous = time;
        if (!newest || time->isAfter(*newest))
            newest = time;
    }
    if (!newest || since.isAfter(*newest))
        return {};
    if (descending && falls)
        return {NextEventAsk::Kind::newestFirst, since, std::nullopt};
    std::optional<DateTime> earlier;
    for (const Json &item : items) {
        const std::optional<DateTime> time = eventTime(item);
        if (time && newest->isAfter(*time) && time->isAfter(since) &&
            (!earlier || time->isAfter(*earlier)))
            earlier = time;
    }
    if (earlier)
        return {NextEventAsk::Kind::from, *earlier, std::nullopt};
    // All of one time, as far as the times tell.
    if (newest->isAfter(since))
        return {NextEventAsk::Kind::from, *newest, newest};
    return {NextEventAsk::Kind::from, newest->add(std::chrono::milliseconds(1)), newest};
}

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
        offer(firstTimeOf(item, key, fallbackKey));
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

/// The reader's next item; a malformed reply fails as the request would have.
bool nextItem(JsonListReader &reader, Json &item, const RuntimeListReply &reply)
{
    try {
        return reader.next(item);
    } catch (const FormatException &error) {
        throw reply.malformed(error);
    }
}

/// A relationship's three texts, when the item has them all.
std::optional<std::array<QString, 3>> relationshipOf(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    std::array<QString, 3> texts;
    const char *const keys[] = {"source_id", "target_id", "relationship_type"};
    for (int i = 0; i < 3; ++i) {
        const auto it = item.find(keys[i]);
        if (it == item.end() || !it->is_string())
            return std::nullopt;
        texts[i] = json::qs(it->get_ref<const std::string &>());
    }
    return texts;
}

QString relationshipKey(const QString &source, const QString &target, const QString &type)
{
    return QString::number(source.size()) + u':' + source + QString::number(target.size()) + u':' +
           target + type;
}

/// Replaces every relationship row with the reply's in one transaction, read one item at a
/// time. The table's key is the triple: a repeated triple from the daemon would fail the
/// write, and so every later pull, so the first copy is kept. A reply that brings the stored
/// rows again, in their order, writes nothing.
void replacePulledRelationships(sql::SqlConnection &c, const AppDatabaseTables &tables,
                                const RuntimeListReply &reply)
{
    const auto &table = tables.resourceRelationships;
    const QString name = sql::quoteIdentifier(table.actualTableName());
    const QString columns = table.sourceId.quotedName() + QStringLiteral(", ") +
                            table.targetId.quotedName() + QStringLiteral(", ") +
                            table.relationshipType.quotedName();
    const QList<sql::SqlRow> stored =
        c.select(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + name +
                 QStringLiteral(" ORDER BY rowid"));
    Json item;
    bool unchanged = true;
    {
        JsonListReader reader = reply.reader("relationships");
        qsizetype same = 0;
        // Searches typed meanwhile pass between items, here and below.
        // Where each stored triple stands, made at the first difference (at once on a first
        // pull): a repeat of a triple already matched is no difference.
        std::optional<QHash<QString, qsizetype>> positions;
        while (unchanged && nextItem(reader, item, reply)) {
            c.passWaitingReads();
            const auto texts = relationshipOf(item);
            if (!texts)
                continue;
            const auto &[source, target, type] = *texts;
            if (same < stored.size() && stored.at(same).at(0).text() == source &&
                stored.at(same).at(1).text() == target && stored.at(same).at(2).text() == type) {
                ++same;
                continue;
            }
            if (!positions) {
                positions.emplace();
                for (qsizetype i = 0; i < stored.size(); ++i) {
                    const sql::SqlRow &row = stored.at(i);
                    positions->insert(
                        relationshipKey(row.at(0).text(), row.at(1).text(), row.at(2).text()), i);
                }
            }
            const qsizetype at = positions->value(relationshipKey(source, target, type), -1);
            unchanged = at >= 0 && at < same;
        }
        unchanged = unchanged && same == stored.size();
    }
    if (unchanged)
        return;
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO ") + name + QStringLiteral(" (") +
                           columns + QStringLiteral(") VALUES (?, ?, ?)");
    c.transaction([&] {
        c.deleteWhere(table, std::nullopt);
        JsonListReader reader = reply.reader("relationships");
        while (nextItem(reader, item, reply)) {
            c.passWaitingReads();
            if (const auto texts = relationshipOf(item))
                c.execute(insert, {texts->at(0), texts->at(1), texts->at(2)});
        }
        c.markTableChanged(table.actualTableName());
    });
}

struct PulledResources
{
    /// Object items in the reply.
    qsizetype count = 0;
    /// The latest "updated_at" among them.
    std::optional<DateTime> newest;
};

/// Reads a reply's list one item at a time in one transaction: `kept` is shown each item's
/// text first and tells whether it needs nothing more (it is then neither parsed nor shown to
/// the others), `seen` is shown every other object item, `write` writes it, `finish` ends the
/// list. A reply found malformed part-way rolls it all back. An item that `write` refuses ends
/// the writing there, as a loop writing each in turn would: the ones before it are committed
/// (once the rest of the reply has proved valid JSON), its error thrown, and `finish` not
/// called.
template<typename Items, typename Kept, typename Seen, typename Write, typename Finish>
void writeListOnce(sql::SqlConnection &c, Items &items, Kept &kept, Seen &seen, Write &write,
                   Finish &finish)
{
    std::exception_ptr stopped;
    bool read = false;
    try {
        c.transaction([&] {
            QByteArrayView text;
            Json item;
            while (items.nextText(text)) {
                // A search typed meanwhile need not wait for the whole list.
                c.passWaitingReads();
                if (kept(text))
                    continue;
                try {
                    JsonListReader::parseItem(text, item);
                } catch (const FormatException &error) {
                    throw items.malformed(error);
                }
                if (!item.is_object())
                    continue;
                seen(item);
                if (stopped)
                    continue;
                try {
                    write(item);
                } catch (...) {
                    stopped = std::current_exception();
                }
            }
            read = true;
            if (!stopped)
                finish();
        });
    } catch (...) {
        // After a statement error the commit may fail as well (SQLite then rolled back on its
        // own): that statement's error is the one to give.
        if (!stopped || !read)
            throw;
    }
    if (stopped)
        std::rethrow_exception(stopped);
}

/// writeListOnce, again from `restart` (which resets what the callbacks keep) whenever a
/// streamed reply repeats the list's member: the last one is the reply's list.
template<typename Items, typename Kept, typename Seen, typename Write, typename Finish,
         typename Restart>
void writeListInOneTransaction(sql::SqlConnection &c, Items &items, Kept kept, Seen seen,
                               Write write, Finish finish, Restart restart)
{
    while (true) {
        try {
            writeListOnce(c, items, kept, seen, write, finish);
            return;
        } catch (const JsonListStream::ListStartsAgain &) {
            restart();
        }
    }
}

/// The later of two times; none counts as earliest.
void keepLatest(std::optional<DateTime> &latest, const std::optional<DateTime> &time)
{
    if (time && (!latest || time->isAfter(*latest)))
        latest = time;
}

/// The time in a member's text, as RuntimeMappers::timeMember reads it from a parsed item.
std::optional<DateTime> timeOfMemberText(const std::optional<QByteArrayView> &text)
{
    if (!text || text->size() < 2 || text->front() != '"')
        return std::nullopt;
    const QByteArrayView inner = text->sliced(1, text->size() - 2);
    if (!inner.contains('\\'))
        return DateTime::tryParse(QString::fromUtf8(inner));
    Json value;
    JsonListReader::parseItem(*text, value);
    return DateTime::tryParse(json::qs(value.get_ref<const std::string &>()));
}

/// Writes the reply's resources as they are read, then removes the stored ones it lacks. An
/// item whose text is the one its stored row was written from is passed over unparsed: an
/// unchanged pull then costs little more than reading the reply.
PulledResources writePulledResources(sql::SqlConnection &c, const AppDatabaseTables &tables,
                                     RuntimeListStream &reply)
{
    PulledResources pulled;
    std::optional<ResourcePullWriter> writer;
    writer.emplace(c, tables);
    TextDigest digest;
    writeListInOneTransaction(
        c, reply,
        [&](QByteArrayView text) {
            digest = TextDigest::of(text, RuntimeMappers::kResourceMapping);
            if (!writer->keepsUnchanged(digest))
                return false;
            // What `seen` takes from a parsed item.
            ++pulled.count;
            keepLatest(pulled.newest,
                       timeOfMemberText(JsonListReader::memberText(text, "updated_at")));
            return true;
        },
        [&](const Json &item) {
            ++pulled.count;
            keepLatest(pulled.newest, RuntimeMappers::timeMember(item, "updated_at"));
        },
        [&](const Json &item) { writer->write(RuntimeMappers::toResource(item), digest); },
        [&] { writer->removeOthers(); },
        [&] {
            pulled = {};
            writer.emplace(c, tables);
        });
    return pulled;
}

/// Upserts the reply's alerts as they are read; gives the latest of their times ("updated_at",
/// else "created_at").
std::optional<DateTime> writePulledAlerts(sql::SqlConnection &c, const AppDatabaseTables &tables,
                                          RuntimeListStream &items)
{
    std::optional<DateTime> latest;
    const auto &table = tables.alerts;
    writeListInOneTransaction(
        c, items, [](QByteArrayView) { return false; },
        [&](const Json &item) {
            const auto it = item.find("updated_at");
            const bool updated = it != item.end() && !it->is_null();
            keepLatest(latest,
                       RuntimeMappers::timeMember(item, updated ? "updated_at" : "created_at"));
        },
        [&](const Json &item) {
            // The statement the repository's upsertAll gives each.
            c.execute(table.upsertIfChangedStatementFor(
                ModelMappers::fromAlert(RuntimeMappers::toAlert(item)), {}));
            c.markTableChanged(table.actualTableName());
        },
        [] {}, [&] { latest.reset(); });
    return latest;
}

/// What a listing's writer gave, once the request that streams the listing to it has ended.
/// A writer that stopped early (or never ran) stops the request. A failed request failed the
/// writer with its own error, which is the one given.
template<typename T>
QCoro::Task<T> writtenAsItArrives(std::shared_ptr<HttpBodyStream> body, QCoro::Task<> fetch,
                                  QCoro::Task<T> write)
{
    T written{};
    std::exception_ptr failure;
    try {
        written = co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    body->leave();
    try {
        co_await fetch;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    T result = std::move(written);
    co_return result;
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
    const auto eventRepository = m_events;
    const auto alertRepository = m_alerts;
    const auto cursors = m_cursors;
    const auto eventBus = m_eventBus;
    const auto searchIndex = m_searchIndex;
    const auto retention = m_retention;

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

    // 5, 6. Resources, then the vanished ones, in one transaction on the store's worker, which
    // reads the reply one item at a time as it arrives: parsed whole and mapped, a large
    // listing took about thirty times its text before anything was written, and held whole as
    // text, still about its own size.
    auto resourceBody = std::make_shared<HttpBodyStream>();
    auto fetchResourcesTask = api->streamResources(config, resourceBody);
    const AppDatabaseTables *tables = &database->tables();
    auto writeResourcesTask = database->run([resourceBody, tables](sql::SqlConnection &c) {
        RuntimeListStream reply(resourceBody, "resources", [&c] { c.passWaitingReads(); });
        return writePulledResources(c, *tables, reply);
    });
    auto resourcesTask = writtenAsItArrives(resourceBody, std::move(fetchResourcesTask),
                                            std::move(writeResourcesTask));
    const std::optional<PulledResources> pulledResources = co_await resourcesTask;

    // 7. Relationships.
    auto relationshipsTask = api->getTopologyRelationshipsReply(config);
    RuntimeListReply fetchedRelationships = co_await relationshipsTask;
    auto relationshipReply =
        std::make_shared<const RuntimeListReply>(std::move(fetchedRelationships));
    auto replaceTask = database->run([relationshipReply, tables](sql::SqlConnection &c) {
        replacePulledRelationships(c, *tables, *relationshipReply);
    });
    co_await replaceTask;
    relationshipReply.reset();

    // 8. Newest time, from the cursor.
    const std::optional<DateTime> cursorTime = DateTime::tryParse(cursor);
    NewestTime newest(cursorTime ? cursorTime->toUtc()
                                 : DateTime::fromMicrosecondsSinceEpoch(0, true));

    // 9. Events, a page at a time: a full page may not be all, so the next ask starts where it
    // ended, up to a bound on the pages. Each page is mapped whole before its batch, so a bad
    // item stores none of its page.
    QString since = cursor;
    DateTime sinceTime = newest.value();
    // Set while events may still wait: the cursor then goes no further, whatever the later
    // steps bring, or the next synchronisation would never ask for them.
    std::optional<DateTime> eventsWaitFrom;
    // Whether the bound on the pages ended the asking with events still waiting.
    bool eventsWaiting = false;
    std::optional<DateTime> fullTimeLogged;
    for (int page = 0;; ++page) {
        if (page == kEventPagesPerSync) {
            eventsWaiting = eventsWaitFrom.has_value();
            break;
        }
        auto eventsTask = api->getEvents(config, since);
        const QList<Json> eventItems = co_await eventsTask;
        QList<EventModel> events;
        events.reserve(eventItems.size());
        for (const Json &item : eventItems)
            events.append(RuntimeMappers::toEvent(item));
        auto insertTask = eventRepository->insertAll(std::move(events));
        co_await insertTask;
        for (const Json &item : eventItems)
            newest.offer(eventTime(item));
        eventsWaitFrom.reset();
        if (eventItems.size() < kEventPageSize)
            break;
        const NextEventAsk next = nextEventAsk(eventItems, sinceTime);
        if (next.fullTime && next.fullTime != fullTimeLogged) {
            fullTimeLogged = next.fullTime;
            kestruneLogger().warning(
                QStringLiteral("The daemon has at least %1 events at %2: any more of that time "
                               "could not be fetched")
                    .arg(kEventPageSize)
                    .arg(next.fullTime->toUtc().toIso8601String()));
        }
        if (next.kind == NextEventAsk::Kind::none)
            break;
        if (next.kind == NextEventAsk::Kind::newestFirst) {
            // The newest are in; the cursor stays before the ones that could not be fetched.
            kestruneLogger().warning(
                QStringLiteral("The daemon gives its newest events first: those between %1 and "
                               "the oldest of its answer could not be fetched")
                    .arg(since));
            eventsWaitFrom = next.since;
            break;
        }
        eventsWaitFrom = next.since;
        since = eventsWaitFrom->toUtc().toIso8601String();
        sinceTime = *eventsWaitFrom;
    }

    // 10. Alerts, read and written as the resources are, as they arrive: a large listing held
    // whole cost its size again, and more while it grew.
    auto alertBody = std::make_shared<HttpBodyStream>();
    auto fetchAlertsTask = api->streamAlerts(config, alertBody);
    auto writeAlertsTask = database->run([alertBody, tables](sql::SqlConnection &c) {
        RuntimeListStream reply(alertBody, "alerts", [&c] { c.passWaitingReads(); });
        return writePulledAlerts(c, *tables, reply);
    });
    auto alertsTask =
        writtenAsItArrives(alertBody, std::move(fetchAlertsTask), std::move(writeAlertsTask));
    const std::optional<DateTime> newestAlert = co_await alertsTask;
    newest.offer(newestAlert);

    // 11. Alerts of providers that are gone; alerts without a provider stay. Only the two
    // columns are read: whole rows of every alert cost more than the comparison.
    const auto &alertTable = database->alerts();
    const QString storedAlertsSql = QStringLiteral("SELECT ") + alertTable.id.quotedName() +
                                    QStringLiteral(", ") + alertTable.providerId.quotedName() +
                                    QStringLiteral(" FROM ") +
                                    sql::quoteIdentifier(alertTable.actualTableName());
    auto storedAlertsTask = database->customSelect(storedAlertsSql);
    const QList<sql::SqlRow> storedAlerts = co_await storedAlertsTask;
    for (const sql::SqlRow &stored : storedAlerts) {
        const QString providerId = stored.at(1).isNull() ? QString() : stored.at(1).text();
        if (providerId.isEmpty() || providerIds.contains(providerId))
            continue;
        auto removeTask = alertRepository->remove(stored.at(0).text());
        co_await removeTask;
    }

    // 12, 13. Provider and resource times.
    for (const Json &item : providerItems)
        newest.offerFirstOf(item, "last_sync", "updated_at");
    newest.offer(pulledResources->newest);

    // 14 to 17.
    auto pruneTask = retention->prune();
    co_await pruneTask;
    // The index is only the search's view of what was pulled: a rebuild that fails (a full
    // disk) must not undo the pull, whose rows are written, nor hold its cursor back so that
    // every later pull asks for the same events again. The next pull rebuilds it.
    auto rebuildTask = searchIndex->rebuild();
    try {
        co_await rebuildTask;
    } catch (...) {
        kestruneLogger().warning(
            QStringLiteral("The search index was not rebuilt after the pull: %1")
                .arg(errorText(std::current_exception())));
    }
    const QString newCursor = eventsWaitFrom ? since : newest.value().toUtc().toIso8601String();
    auto setCursorTask = cursors->setCursor(newCursor);
    co_await setCursorTask;
    const AppEvent completed{AppEventType::syncCompleted, Json::object()};
    eventBus->publish(completed);
    // What the pull parsed is freed, but glibc keeps the pages in its heaps: give them back.
    trimHeapSoon();

    RuntimeSyncResult result;
    result.providers = static_cast<int>(providerItems.size());
    result.resources = static_cast<int>(pulledResources->count);
    result.version = version;
    result.eventsWaiting = eventsWaiting;
    co_return result;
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
