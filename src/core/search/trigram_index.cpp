#include "core/search/trigram_index.h"

namespace kestrune::trigram_index {

namespace {

const QString kLower = QStringLiteral("trigram_lower");
const QString kState = QStringLiteral("trigram_state");

struct Source
{
    const sql::TableInfo *table;
    QList<const sql::ColumnInfo *> columns;
};

QList<Source> sources(const AppDatabaseTables &t)
{
    return {
        {&t.searchIndex, {&t.searchIndex.title, &t.searchIndex.body}},
        {&t.resources, {&t.resources.name}},
        {&t.alerts, {&t.alerts.title}},
        {&t.providers, {&t.providers.name}},
        {&t.events, {&t.events.eventType}},
    };
}

QString indexName(const sql::TableInfo &table)
{
    return QStringLiteral("trigram_") + table.actualTableName();
}

QString joined(const Source &source, const QString &pattern)
{
    QString out;
    for (const sql::ColumnInfo *column : source.columns) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString(pattern).replace(QStringLiteral("%c"), column->quotedName());
    }
    return out;
}

// "INSERT INTO temp.x(...) ..." for one row of the source, from `row` ("new" or "old").
QString rowStatement(const Source &source, const QString &row, bool remove)
{
    const QString index = sql::quoteIdentifier(indexName(*source.table));
    const QString head = remove ? index + QStringLiteral(", ") : QString();
    const QString first = remove ? QStringLiteral("'delete', ") : QString();
    // Unqualified: a trigger may not name a schema, and a TEMP trigger finds TEMP tables first.
    return QStringLiteral("INSERT INTO ") + index + QStringLiteral("(") + head +
           QStringLiteral("rowid, ") + joined(source, QStringLiteral("%c")) +
           QStringLiteral(") VALUES (") + first + row + QStringLiteral(".rowid, ") +
           joined(source, kLower + QStringLiteral("(") + row + QStringLiteral(".%c)")) +
           QStringLiteral(");");
}

void fill(sql::SqlConnection &c, const Source &source)
{
    const QString index = sql::quoteIdentifier(indexName(*source.table));
    c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") + index +
              QStringLiteral(") VALUES ('delete-all')"));
    c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(rowid, ") +
              joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT rowid, ") +
              joined(source, kLower + QStringLiteral("(%c)")) + QStringLiteral(" FROM main.") +
              sql::quoteIdentifier(source.table->actualTableName()));
}

void create(sql::SqlConnection &c, const Source &source)
{
    const QString table = source.table->actualTableName();
    const QString index = sql::quoteIdentifier(indexName(*source.table));
    c.execute(QStringLiteral("CREATE VIRTUAL TABLE temp.") + index +
              QStringLiteral(" USING fts5(") + joined(source, QStringLiteral("%c")) +
              QStringLiteral(", content='', tokenize='trigram case_sensitive 1')"));
    c.execute(QStringLiteral("INSERT INTO temp.trigram_state(name, live) VALUES (?, 1)"), {table});

    const QString name = QStringLiteral("trigram_") + table;
    const QString on = QStringLiteral(" ON ") + sql::quoteIdentifier(table);
    const QString live =
        QStringLiteral(" WHEN (SELECT live FROM temp.trigram_state WHERE name = '") + table +
        QStringLiteral("')");
    QString changed;
    for (const sql::ColumnInfo *column : source.columns)
        changed += QStringLiteral(" OR old.") + column->quotedName() +
                   QStringLiteral(" IS NOT new.") + column->quotedName();
    c.execute(QStringLiteral("CREATE TEMP TRIGGER ") + sql::quoteIdentifier(name + "_insert") +
              QStringLiteral(" AFTER INSERT") + on + live + QStringLiteral(" BEGIN ") +
              rowStatement(source, QStringLiteral("new"), false) + QStringLiteral(" END"));
    c.execute(QStringLiteral("CREATE TEMP TRIGGER ") + sql::quoteIdentifier(name + "_delete") +
              QStringLiteral(" AFTER DELETE") + on + live + QStringLiteral(" BEGIN ") +
              rowStatement(source, QStringLiteral("old"), true) + QStringLiteral(" END"));
    c.execute(QStringLiteral("CREATE TEMP TRIGGER ") + sql::quoteIdentifier(name + "_update") +
              QStringLiteral(" AFTER UPDATE") + on + live +
              QStringLiteral(" AND (old.rowid IS NOT new.rowid") + changed +
              QStringLiteral(") BEGIN ") + rowStatement(source, QStringLiteral("old"), true) +
              QLatin1Char(' ') + rowStatement(source, QStringLiteral("new"), false) +
              QStringLiteral(" END"));
}

// The columns each source row gives its index entry: while none of them changes, and no row
// comes or goes, a rebuild would write the very entries the index holds.
QList<Source> indexSources(const AppDatabaseTables &t)
{
    return {
        {&t.resources,
         {&t.resources.id, &t.resources.contextId, &t.resources.name, &t.resources.resourceType}},
        {&t.alerts, {&t.alerts.id, &t.alerts.contextId, &t.alerts.title, &t.alerts.summary}},
        {&t.providers, {&t.providers.id, &t.providers.name, &t.providers.type}},
        {&t.events, {&t.events.id, &t.events.contextId, &t.events.eventType, &t.events.resourceId}},
    };
}

void createChangeTriggers(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    const QString set =
        QStringLiteral(" BEGIN UPDATE trigram_version SET sources_changed = 1; END");
    const QString clean = QStringLiteral(" WHEN (SELECT sources_changed FROM trigram_version) = 0");
    const auto trigger = [&](const QString &table, const QString &event, const QString &when) {
        c.execute(QStringLiteral("CREATE TEMP TRIGGER ") +
                  sql::quoteIdentifier(QStringLiteral("index_source_") + table + QLatin1Char('_') +
                                       event.toLower()) +
                  QStringLiteral(" AFTER ") + event + QStringLiteral(" ON ") +
                  sql::quoteIdentifier(table) + clean + when + set);
    };
    for (const Source &source : indexSources(tables)) {
        const QString table = source.table->actualTableName();
        QString changed = QStringLiteral(" AND (old.rowid IS NOT new.rowid");
        for (const sql::ColumnInfo *column : source.columns)
            changed += QStringLiteral(" OR old.") + column->quotedName() +
                       QStringLiteral(" IS NOT new.") + column->quotedName();
        trigger(table, QStringLiteral("INSERT"), QString());
        trigger(table, QStringLiteral("DELETE"), QString());
        trigger(table, QStringLiteral("UPDATE"), changed + QLatin1Char(')'));
    }
    // Recorded queries come and go between rebuilds; any other change of an entry counts.
    const QString index = tables.searchIndex.actualTableName();
    const QString type = tables.searchIndex.entityType.quotedName();
    trigger(index, QStringLiteral("INSERT"),
            QStringLiteral(" AND new.") + type + QStringLiteral(" IS NOT 'query'"));
    trigger(index, QStringLiteral("DELETE"),
            QStringLiteral(" AND old.") + type + QStringLiteral(" IS NOT 'query'"));
    trigger(index, QStringLiteral("UPDATE"), QString());
}

qint64 dataVersion(sql::SqlConnection &c)
{
    return c.select(QStringLiteral("PRAGMA data_version")).first().values().first().integer();
}

bool exists(sql::SqlConnection &c)
{
    return !c.select(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE name = ?"), {kState})
                .isEmpty();
}

} // namespace

void ensure(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    // The same lower case as the search's own test: the candidates can then never miss a hit.
    c.registerTextFunction(kLower, [](QByteArrayView text) {
        // ASCII, the usual text, without the round trip through UTF-16.
        QByteArray lower(text.data(), text.size());
        for (char &c : lower) {
            if (uchar(c) >= 0x80)
                return QString::fromUtf8(text).toLower().toUtf8();
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        }
        return lower;
    });
    if (exists(c)) {
        const QList<sql::SqlRow> stored =
            c.select(QStringLiteral("SELECT data_version FROM temp.trigram_version"));
        const qint64 version = dataVersion(c);
        if (stored.first().values().first().integer() == version)
            return;
        // Another connection wrote the file: its writes never reached our triggers.
        c.transaction([&] {
            for (const Source &source : sources(tables))
                fill(c, source);
            c.execute(QStringLiteral("UPDATE temp.trigram_version SET data_version = ?, "
                                     "sources_changed = 1"),
                      {version});
        });
        return;
    }
    c.transaction([&] {
        c.execute(QStringLiteral("CREATE TEMP TABLE trigram_state(name TEXT PRIMARY KEY, "
                                 "live INTEGER NOT NULL)"));
        c.execute(QStringLiteral(
            "CREATE TEMP TABLE trigram_version(data_version INTEGER, sources_changed INTEGER, "
            "schema_version INTEGER)"));
        for (const Source &source : sources(tables)) {
            create(c, source);
            fill(c, source);
        }
        createChangeTriggers(c, tables);
        c.execute(QStringLiteral("INSERT INTO temp.trigram_version VALUES (?, 1, NULL)"),
                  {dataVersion(c)});
    });
}

std::optional<QString> query(const QString &lowerNeedle)
{
    // A trigram index finds texts of three characters or more; UTF-8 cannot hold half a
    // surrogate pair, which the search's own test could still find, and a NUL would end the
    // index's query early.
    if (!QStringView(lowerNeedle).isValidUtf16() || lowerNeedle.contains(QChar(0)) ||
        lowerNeedle.toUcs4().size() < 3)
        return std::nullopt;
    // One phrase: its trigrams in a row, that is the needle as a substring.
    return QLatin1Char('"') +
           QString(lowerNeedle).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

sql::SqlExpr candidates(const sql::TableInfo &table, const QString &query)
{
    const QString index = sql::quoteIdentifier(indexName(table));
    return {QStringLiteral("rowid IN (SELECT rowid FROM temp.") + index +
                QStringLiteral(" WHERE ") + index + QStringLiteral(" MATCH ?)"),
            {query}};
}

// Changes with every change of the file's tables (a dropped table fires no trigger).
qint64 schemaVersion(sql::SqlConnection &c)
{
    return c.select(QStringLiteral("PRAGMA main.schema_version")).first().at(0).integer();
}

bool sourcesMayHaveChanged(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    ensure(c, tables);
    const sql::SqlRow state =
        c.select(QStringLiteral("SELECT sources_changed, schema_version FROM temp.trigram_version"))
            .first();
    return state.at(0).integer() != 0 || state.at(1).isNull() ||
           state.at(1).integer() != schemaVersion(c);
}

void markIndexed(sql::SqlConnection &c)
{
    c.execute(QStringLiteral("UPDATE temp.trigram_version SET sources_changed = 0, "
                             "schema_version = ?"),
              {schemaVersion(c)});
}

void rewrite(sql::SqlConnection &c, const AppDatabaseTables &tables, const sql::TableInfo &table,
             const std::function<void()> &work)
{
    ensure(c, tables);
    const QString name = table.actualTableName();
    c.execute(QStringLiteral("UPDATE temp.trigram_state SET live = 0 WHERE name = ?"), {name});
    work();
    for (const Source &source : sources(tables)) {
        if (source.table == &table)
            fill(c, source);
    }
    c.execute(QStringLiteral("UPDATE temp.trigram_state SET live = 1 WHERE name = ?"), {name});
}

} // namespace kestrune::trigram_index
