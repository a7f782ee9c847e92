#include "core/search/search_index_service.h"

namespace kestrune {

namespace {

// Providers carry no context; their entries are filed under the personal one.
const QString kProviderContext = QStringLiteral("personal");

} // namespace

SearchIndexService::SearchIndexService(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<> SearchIndexService::rebuild()
{
    const auto database = m_db;
    const auto &index = database->searchIndex();
    const std::optional<sql::SqlExpr> condition = std::nullopt;
    co_await database->deleteWhere(index, condition);

    const QList<db::Resource> resources = co_await database->select(database->resources());
    const QList<db::Alert> alerts = co_await database->select(database->alerts());
    const QList<db::Provider> providers = co_await database->select(database->providers());
    const QList<db::Event> events = co_await database->select(database->events());

    QList<sql::SqlStatement> statements;
    statements.reserve(resources.size() + alerts.size() + providers.size() + events.size());
    const auto entry = [&](const char *type, const QString &id, const QString &context,
                           const QString &title, const QString &body) {
        statements.append(index.upsertStatementFor(db::SearchIndexCompanion::insert(
            QString::fromLatin1(type), id, context, title, body)));
    };
    for (const db::Resource &row : resources)
        entry("resource", row.id, row.contextId, row.name, row.resourceType);
    for (const db::Alert &row : alerts)
        entry("alert", row.id, row.contextId, row.title, row.summary);
    for (const db::Provider &row : providers)
        entry("provider", row.id, kProviderContext, row.name, row.type);
    for (const db::Event &row : events)
        entry("event", row.id, row.contextId, row.eventType, row.resourceId);

    // One job on the worker, still one self-committing statement per entry: a hop to the
    // worker per row would cost more than the writes themselves.
    const QString table = index.actualTableName();
    auto writeAll = [statements = std::move(statements), table](sql::SqlConnection &c) {
        for (const sql::SqlStatement &statement : statements) {
            c.execute(statement);
            c.markTableChanged(table);
        }
    };
    co_await database->run(std::move(writeAll));
}

} // namespace kestrune
