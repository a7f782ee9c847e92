#include "core/search/search_index_service.h"

#include "core/search/trigram_index.h"

namespace kestrune {

namespace {

// Providers carry no context; their entries are filed under the personal one.
const QString kProviderContext = QStringLiteral("personal");

/// The index's view of one inventory table: which columns make an entry's id, context (none:
/// the providers' constant one), title and body.
struct Source
{
    const char *type;
    const sql::TableInfo *table;
    const sql::ColumnInfo *id;
    const sql::ColumnInfo *context;
    const sql::ColumnInfo *title;
    const sql::ColumnInfo *body;
};

// The upsert of one entry per row of the source, in the order a plain select gives the rows,
// done by SQLite alone: reading the rows into records only to write them back cost most of the
// rebuild.
sql::SqlStatement copyStatement(const db::SearchIndexTable &index, const Source &source)
{
    const QList<const sql::ColumnInfo *> targets = {&index.entityType, &index.entityId,
                                                    &index.contextId, &index.title, &index.body};
    QString columns;
    QString updates;
    for (const sql::ColumnInfo *column : targets) {
        const QString name = column->quotedName();
        if (!columns.isEmpty()) {
            columns += QStringLiteral(", ");
            updates += QStringLiteral(", ");
        }
        columns += name;
        updates += name + QStringLiteral(" = \"excluded\".") + name;
    }
    QString key;
    for (const QString &column : index.primaryKey())
        key += (key.isEmpty() ? QString() : QStringLiteral(", ")) + sql::quoteIdentifier(column);

    sql::SqlStatement statement;
    statement.args.append(QString::fromLatin1(source.type));
    QString context = QStringLiteral("?");
    if (source.context)
        context = source.context->quotedName();
    else
        statement.args.append(kProviderContext);
    // "WHERE true" keeps the ON of the upsert from reading as a join's.
    statement.sql = QStringLiteral("INSERT INTO ") + sql::quoteIdentifier(index.actualTableName()) +
                    QStringLiteral(" (") + columns + QStringLiteral(") SELECT ?, ") +
                    source.id->quotedName() + QStringLiteral(", ") + context +
                    QStringLiteral(", ") + source.title->quotedName() + QStringLiteral(", ") +
                    source.body->quotedName() + QStringLiteral(" FROM ") +
                    sql::quoteIdentifier(source.table->actualTableName()) +
                    QStringLiteral(" WHERE true ORDER BY rowid ON CONFLICT(") + key +
                    QStringLiteral(") DO UPDATE SET ") + updates;
    return statement;
}

} // namespace

SearchIndexService::SearchIndexService(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<> SearchIndexService::rebuild()
{
    const auto database = m_db;
    const AppDatabaseTables *tables = &database->tables();

    // One job and one transaction: a commit per entry cost more than all the writes, and no
    // search sees the index half written.
    auto rebuildAll = [tables](sql::SqlConnection &c) {
        const auto &index = tables->searchIndex;
        const Source sources[] = {
            {"resource", &tables->resources, &tables->resources.id, &tables->resources.contextId,
             &tables->resources.name, &tables->resources.resourceType},
            {"alert", &tables->alerts, &tables->alerts.id, &tables->alerts.contextId,
             &tables->alerts.title, &tables->alerts.summary},
            {"provider", &tables->providers, &tables->providers.id, nullptr,
             &tables->providers.name, &tables->providers.type},
            {"event", &tables->events, &tables->events.id, &tables->events.contextId,
             &tables->events.eventType, &tables->events.resourceId},
        };
        c.transaction([&] {
            if (trigram_index::sourcesMayHaveChanged(c, *tables)) {
                trigram_index::rewrite(c, *tables, index, [&] {
                    c.deleteWhere(index, std::nullopt);
                    for (const Source &source : sources)
                        c.execute(copyStatement(index, source));
                });
            } else {
                // The entries since the last rebuild are those a rebuild writes, in the same
                // order, followed by the recorded queries: removing these gives the same index
                // as writing all of it again (as after a pull that changed nothing).
                c.deleteWhere(index, index.entityType.equals(QStringLiteral("query")));
            }
            trigram_index::markIndexed(c);
            c.markTableChanged(index.actualTableName());
        });
    };
    co_await database->run(std::move(rebuildAll));
}

} // namespace kestrune
