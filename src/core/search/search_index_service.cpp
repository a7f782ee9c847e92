#include "core/search/search_index_service.h"

#include "core/database/sql/row_changes.h"

#include <algorithm>

namespace kestrune {

namespace {

// Providers carry no context; their entries are filed under the personal one.
const QString kProviderContext = QStringLiteral("personal");

// Each source's entries take row ids of their own band (its base plus the source row's id), so
// the index is in the order a rebuild writes it (resources, alerts, providers, events, each in
// its table's order, then the recorded queries) however it was brought there: an entry can be
// written again in place when its row changes.
constexpr qint64 kBand = qint64(1) << 60;
constexpr qint64 kQueryBand = 4 * kBand;

// The reader of row changes that tells a rebuild which entries to write again.
const QString kReader = QStringLiteral("search-index");
const QString kRows = QStringLiteral("temp.search_index_rows");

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
    qint64 base;
};

QString targetColumns(const db::SearchIndexTable &index)
{
    return index.entityType.quotedName() + QStringLiteral(", ") + index.entityId.quotedName() +
           QStringLiteral(", ") + index.contextId.quotedName() + QStringLiteral(", ") +
           index.title.quotedName() + QStringLiteral(", ") + index.body.quotedName();
}

// The update of an entry with the same key.
QString upsertTail(const db::SearchIndexTable &index)
{
    QString key;
    for (const QString &column : index.primaryKey())
        key += (key.isEmpty() ? QString() : QStringLiteral(", ")) + sql::quoteIdentifier(column);
    QString out = QStringLiteral(" ON CONFLICT(") + key + QStringLiteral(") DO UPDATE SET ");
    bool first = true;
    for (const sql::ColumnInfo *column :
         {&index.entityType, &index.entityId, &index.contextId, &index.title, &index.body}) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += column->quotedName() + QStringLiteral(" = \"excluded\".") + column->quotedName();
    }
    return out;
}

// Binds an entry's type (and, for a source without a context column, the provider context)
// and returns the context's expression over the source's row `s`.
QString bindEntryHead(sql::SqlStatement &statement, const Source &source)
{
    statement.args.append(QString::fromLatin1(source.type));
    if (source.context)
        return QStringLiteral("s.") + source.context->quotedName();
    statement.args.append(kProviderContext);
    return QStringLiteral("?");
}

// The entries of the source's rows `s` that `rows` (a join, or empty for all) picks, in the
// source's order, done by SQLite alone: reading the rows into records only to write them back
// cost most of the rebuild. With `banded` each entry takes its band's row id; with `missingOnly`
// only rows without an entry at theirs get one.
sql::SqlStatement copyStatement(const db::SearchIndexTable &index, const Source &source,
                                const QString &rows, bool banded, bool missingOnly = false)
{
    sql::SqlStatement statement;
    const QString context = bindEntryHead(statement, source);
    statement.sql =
        QStringLiteral("INSERT INTO main.") + sql::quoteIdentifier(index.actualTableName()) +
        QStringLiteral(" (") + (banded ? QStringLiteral("rowid, ") : QString()) +
        targetColumns(index) + QStringLiteral(") SELECT ") +
        (banded ? QString::number(source.base) + QStringLiteral(" + s.rowid, ") : QString()) +
        QStringLiteral("?, s.") + source.id->quotedName() + QStringLiteral(", ") + context +
        QStringLiteral(", s.") + source.title->quotedName() + QStringLiteral(", s.") +
        source.body->quotedName() + QStringLiteral(" FROM ") +
        // CROSS JOIN keeps the picked rows outside: SQLite otherwise scanned the whole source
        // for its order, however few rows were picked.
        (rows.isEmpty() ? QString() : rows + QStringLiteral(" AS w CROSS JOIN ")) +
        QStringLiteral("main.") + sql::quoteIdentifier(source.table->actualTableName()) +
        QStringLiteral(" AS s") +
        (rows.isEmpty() ? QString() : QStringLiteral(" ON s.rowid = w.rowid")) +
        // "WHERE true" keeps the ON of the upsert from reading as a join's.
        (missingOnly ? QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM main.") +
                           sql::quoteIdentifier(index.actualTableName()) +
                           QStringLiteral(" AS i WHERE i.rowid = ") + QString::number(source.base) +
                           QStringLiteral(" + s.rowid)")
                     : QStringLiteral(" WHERE true")) +
        (rows.isEmpty() ? QStringLiteral(" ORDER BY s.rowid")
                        : QStringLiteral(" ORDER BY w.rowid")) +
        upsertTail(index);
    return statement;
}

// Removes the banded entries of the source's rows in `rows` that are gone or whose entry would
// now read differently. An entry its row would give again is left alone: most written rows
// change columns the index does not hold (a state, a time), and writing their entries again
// cost more than the rows themselves.
sql::SqlStatement removeChangedStatement(const db::SearchIndexTable &index, const Source &source,
                                         const QString &rows)
{
    sql::SqlStatement statement;
    const QString context = bindEntryHead(statement, source);
    const QString indexTable =
        QStringLiteral("main.") + sql::quoteIdentifier(index.actualTableName());
    const QString base = QString::number(source.base);
    statement.sql =
        QStringLiteral("DELETE FROM ") + indexTable + QStringLiteral(" WHERE rowid IN (SELECT ") +
        base + QStringLiteral(" + w.rowid FROM ") + rows +
        QStringLiteral(" AS w WHERE NOT EXISTS (SELECT 1 FROM main.") +
        sql::quoteIdentifier(source.table->actualTableName()) + QStringLiteral(" AS s JOIN ") +
        indexTable + QStringLiteral(" AS i ON i.rowid = ") + base +
        QStringLiteral(" + s.rowid WHERE s.rowid = w.rowid AND (i.") +
        index.entityType.quotedName() + QStringLiteral(", i.") + index.entityId.quotedName() +
        QStringLiteral(", i.") + index.contextId.quotedName() + QStringLiteral(", i.") +
        index.title.quotedName() + QStringLiteral(", i.") + index.body.quotedName() +
        QStringLiteral(") IS (?, s.") + source.id->quotedName() + QStringLiteral(", ") + context +
        QStringLiteral(", s.") + source.title->quotedName() + QStringLiteral(", s.") +
        source.body->quotedName() + QStringLiteral(")))");
    return statement;
}

qint64 pragma(sql::SqlConnection &c, const QString &name)
{
    return c.select(QStringLiteral("PRAGMA ") + name).first().at(0).integer();
}

struct Taken
{
    QString table;
    sql::RowChanges changes;
};

void rebuildIn(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    const auto &index = tables.searchIndex;
    const Source sources[] = {
        {"resource", &tables.resources, &tables.resources.id, &tables.resources.contextId,
         &tables.resources.name, &tables.resources.resourceType, 0},
        {"alert", &tables.alerts, &tables.alerts.id, &tables.alerts.contextId, &tables.alerts.title,
         &tables.alerts.summary, kBand},
        {"provider", &tables.providers, &tables.providers.id, nullptr, &tables.providers.name,
         &tables.providers.type, 2 * kBand},
        {"event", &tables.events, &tables.events.id, &tables.events.contextId,
         &tables.events.eventType, &tables.events.resourceId, 3 * kBand},
    };
    const QString indexName = index.actualTableName();
    const QString indexTable = QStringLiteral("main.") + sql::quoteIdentifier(indexName);
    QStringList watched{indexName};
    for (const Source &source : sources)
        watched.append(source.table->actualTableName());
    sql::watchRowChanges(c, kReader, watched);

    std::vector<Taken> taken;
    try {
        c.transaction([&] {
            c.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS search_index_state("
                                     "data_version INTEGER, schema_version INTEGER)"));
            c.execute(QStringLiteral(
                "CREATE TEMP TABLE IF NOT EXISTS search_index_rows(rowid INTEGER PRIMARY KEY)"));
            const QList<sql::SqlRow> state = c.select(
                QStringLiteral("SELECT data_version, schema_version FROM temp.search_index_state"));
            const qint64 data = pragma(c, QStringLiteral("data_version"));
            const qint64 schema = pragma(c, QStringLiteral("main.schema_version"));
            for (const QString &table : watched)
                taken.push_back({table, sql::takeRowChanges(c, kReader, table)});

            // Written in place only when this connection wrote the index last, in bands, and
            // nothing but recorded queries has touched it since; else written anew.
            bool whole = state.isEmpty() || state.first().at(0).integer() != data ||
                         state.first().at(1).integer() != schema;
            for (const Taken &t : taken) {
                const std::vector<qint64> &ids = t.changes.rowids;
                if (t.changes.everything)
                    whole = true;
                else if (t.table == indexName)
                    whole = whole || (!ids.empty() && ids.front() < kQueryBand);
                else
                    whole = whole || (!ids.empty() && (ids.front() < 0 || ids.back() >= kBand));
            }

            if (whole) {
                // Bands need every source row id within its band (SQLite gives 1, 2, ... unless
                // a row id is set by hand).
                bool banded = true;
                for (const Source &source : sources) {
                    const sql::SqlRow range =
                        c.select(QStringLiteral("SELECT min(rowid), max(rowid) FROM main.") +
                                 sql::quoteIdentifier(source.table->actualTableName()))
                            .first();
                    banded = banded && (range.at(0).isNull() || (range.at(0).integer() >= 0 &&
                                                                 range.at(1).integer() < kBand));
                }
                c.execute(QStringLiteral("DELETE FROM ") + indexTable);
                for (const Source &source : sources)
                    c.execute(copyStatement(index, source, QString(), banded));
                c.execute(QStringLiteral("DELETE FROM temp.search_index_state"));
                if (banded)
                    c.execute(QStringLiteral("INSERT INTO temp.search_index_state VALUES (?, ?)"),
                              {data, schema});
            } else {
                // The recorded queries go; the entries of rows written since are written again
                // where they changed.
                c.execute(QStringLiteral("DELETE FROM ") + indexTable +
                              QStringLiteral(" WHERE rowid >= ?"),
                          {kQueryBand});
                for (size_t i = 0; i < std::size(sources); ++i) {
                    const Source &source = sources[i];
                    const std::vector<qint64> &ids = taken[i + 1].changes.rowids;
                    if (ids.empty())
                        continue;
                    sql::listRowIds(c, kRows, ids);
                    c.execute(removeChangedStatement(index, source, kRows));
                    c.execute(copyStatement(index, source, kRows, true, true));
                }
            }
            c.markTableChanged(indexName);
        });
    } catch (...) {
        for (const Taken &t : taken)
            sql::restoreRowChanges(c, kReader, t.table, t.changes);
        throw;
    }
    // The rebuild's own writes are no reason to write the index anew next time.
    sql::takeRowChanges(c, kReader, indexName);
}

} // namespace

SearchIndexService::SearchIndexService(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

sql::SqlStatement SearchIndexService::recordQueryStatement(const db::SearchIndexTable &index,
                                                           const QString &id,
                                                           const QString &contextId,
                                                           const QString &query,
                                                           const QString &body)
{
    const QString name = sql::quoteIdentifier(index.actualTableName());
    // After every entry a rebuild writes, and after the queries recorded before it.
    return {QStringLiteral("INSERT INTO ") + name + QStringLiteral(" (rowid, ") +
                targetColumns(index) +
                QStringLiteral(") VALUES (max(?, (SELECT coalesce(max(rowid), 0) + 1 FROM ") +
                name + QStringLiteral(")), 'query', ?, ?, ?, ?)") + upsertTail(index),
            {kQueryBand, id, contextId, query, body}};
}

QCoro::Task<> SearchIndexService::rebuild()
{
    const auto database = m_db;
    const AppDatabaseTables *tables = &database->tables();
    // One job and one transaction: a commit per entry cost more than all the writes, and no
    // search sees the index half written.
    const auto rebuildAll = [tables](sql::SqlConnection &c) { rebuildIn(c, *tables); };
    co_await database->run(rebuildAll);
}

} // namespace kestrune
