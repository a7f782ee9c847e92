#include "core/search/search_service.h"

namespace kestrune {

namespace {

bool contains(const QString &text, const QString &lowerQuery)
{
    return text.toLower().contains(lowerQuery);
}

} // namespace

SearchService::SearchService(std::shared_ptr<AppDatabase> database, UuidGenerator uuid)
    : m_db(std::move(database))
    , m_uuid(std::move(uuid))
{}

QString SearchService::routeFor(const QString &type, const QString &id)
{
    if (type == QLatin1String("resource"))
        return QStringLiteral("/resources/") + id;
    if (type == QLatin1String("alert"))
        return QStringLiteral("/alerts");
    if (type == QLatin1String("event"))
        return QStringLiteral("/settings/events");
    if (type == QLatin1String("provider"))
        return QStringLiteral("/settings/providers");
    if (type == QLatin1String("workflow"))
        return QStringLiteral("/workflows");
    if (type == QLatin1String("area"))
        return QStringLiteral("/areas/") + id;
    return QStringLiteral("/");
}

QCoro::Task<QList<SearchResult>> SearchService::search(QString query,
                                                       std::optional<QString> contextId)
{
    const auto database = m_db;
    const UuidGenerator uuid = m_uuid;
    const QString needle = query.toLower();
    const auto inContext = [&contextId](const QString &context) {
        return !contextId || context == *contextId;
    };

    QList<SearchResult> hits;
    const QList<db::SearchIndexData> entries = co_await database->select(database->searchIndex());
    for (const db::SearchIndexData &row : entries) {
        if (!inContext(row.contextId))
            continue;
        if (contains(row.title, needle) || contains(row.body, needle))
            hits.append({row.entityType, row.title, routeFor(row.entityType, row.entityId)});
    }
    if (!hits.isEmpty())
        co_return hits;

    const QList<db::Resource> resources = co_await database->select(database->resources());
    for (const db::Resource &row : resources) {
        if (inContext(row.contextId) && contains(row.name, needle))
            hits.append({QStringLiteral("resource"), row.name,
                         routeFor(QStringLiteral("resource"), row.id)});
    }
    const QList<db::Alert> alerts = co_await database->select(database->alerts());
    for (const db::Alert &row : alerts) {
        if (inContext(row.contextId) && contains(row.title, needle))
            hits.append({QStringLiteral("alert"), row.title, QStringLiteral("/alerts")});
    }
    // Providers carry no context, so the context filter does not apply to them.
    const QList<db::Provider> providers = co_await database->select(database->providers());
    for (const db::Provider &row : providers) {
        if (contains(row.name, needle))
            hits.append({QStringLiteral("provider"), row.name,
                         QStringLiteral("/settings/providers")});
    }
    const QList<db::Event> events = co_await database->select(database->events());
    for (const db::Event &row : events) {
        if (inContext(row.contextId) && contains(row.eventType, needle))
            hits.append({QStringLiteral("event"), row.eventType,
                         QStringLiteral("/settings/events")});
    }

    const auto written = db::SearchIndexCompanion::insert(
        QStringLiteral("query"), uuid(), contextId.value_or(QStringLiteral("personal")), query,
        QString::number(hits.size()) + QStringLiteral(" results"));
    co_await database->upsert(database->searchIndex(), written);
    co_return hits;
}

} // namespace kestrune
