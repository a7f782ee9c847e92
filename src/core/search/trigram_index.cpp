#include "core/search/trigram_index.h"

#include <QVarLengthArray>

#include <algorithm>

namespace kestrune::trigram_index {

namespace {

const QString kLower = QStringLiteral("trigram_lower");
const QString kGrams = QStringLiteral("search_grams");
const QString kState = QStringLiteral("trigram_state");

/// One kind of index kept per searched table: its name prefix, the function that makes its text
/// from a column, and the FTS5 options.
struct TrigramKind
{
    QString prefix;
    QString function;
    QString options;
};

// Trigrams answer texts of three characters or more as phrases; the single characters and pairs
// of characters (as tokens of their own, so only whether a row holds one is stored) answer the
// shorter ones. Neither keeps column sizes: nothing ranks the hits.
const TrigramKind kKinds[] = {
    {QStringLiteral("trigram_"), kLower, QStringLiteral("tokenize='trigram case_sensitive 1'")},
    {QStringLiteral("grams_"), kGrams, QStringLiteral("tokenize='ascii', detail=none")},
};
const TrigramKind &kTrigrams = kKinds[0];
const TrigramKind &kShort = kKinds[1];

struct TrigramSource
{
    const sql::TableInfo *table;
    QList<const sql::ColumnInfo *> columns;
    // The rows left out of the indexes, as a condition on "%r" (the row): none when empty.
    QString leftOut = {};
};

// Recorded queries come and go with every search that misses: they stay out of the indexes, as
// a write into a large FTS5 index now and then merges its segments (tens of ms), and a search
// reads the few of them by their type instead.
QString recordedQueries(const AppDatabaseTables &t)
{
    return QStringLiteral("%r.") + t.searchIndex.entityType.quotedName() +
           QStringLiteral(" IS 'query'");
}

QList<TrigramSource> sources(const AppDatabaseTables &t)
{
    return {
        {&t.searchIndex, {&t.searchIndex.title, &t.searchIndex.body}, recordedQueries(t)},
        {&t.resources, {&t.resources.name}},
        {&t.alerts, {&t.alerts.title}},
        {&t.providers, {&t.providers.name}},
        {&t.events, {&t.events.eventType}},
    };
}

QString indexName(const TrigramKind &kind, const sql::TableInfo &table)
{
    return kind.prefix + table.actualTableName();
}

QString joined(const TrigramSource &source, const QString &pattern)
{
    QString out;
    for (const sql::ColumnInfo *column : source.columns) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString(pattern).replace(QStringLiteral("%c"), column->quotedName());
    }
    return out;
}

// The condition that keeps a row of the source in its indexes, on `row`; none when empty.
QString keptIf(const TrigramSource &source, const QString &row)
{
    if (source.leftOut.isEmpty())
        return {};
    return QStringLiteral("NOT (") + QString(source.leftOut).replace(QStringLiteral("%r"), row) +
           QLatin1Char(')');
}

QString rowStatement(const TrigramKind &kind, const TrigramSource &source, const QString &row,
                     bool remove)
{
    const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
    const QString head = remove ? index + QStringLiteral(", ") : QString();
    const QString first = remove ? QStringLiteral("'delete', ") : QString();
    const QString kept = keptIf(source, row);
    // Unqualified: a trigger may not name a schema, and a TEMP trigger finds TEMP tables first.
    return QStringLiteral("INSERT INTO ") + index + QStringLiteral("(") + head +
           QStringLiteral("rowid, ") + joined(source, QStringLiteral("%c")) +
           QStringLiteral(") SELECT ") + first + row + QStringLiteral(".rowid, ") +
           joined(source, kind.function + QStringLiteral("(") + row + QStringLiteral(".%c)")) +
           (kept.isEmpty() ? QString() : QStringLiteral(" WHERE ") + kept) + QStringLiteral(";");
}

// "INSERT INTO temp.x(...) ..." for one row of the source, from `row` ("new" or "old"), into
// each kind of index.
QString rowStatement(const TrigramSource &source, const QString &row, bool remove)
{
    QString out;
    for (const TrigramKind &kind : kKinds)
        out += rowStatement(kind, source, row, remove);
    return out;
}

void fill(sql::SqlConnection &c, const TrigramSource &source)
{
    const QString table = sql::quoteIdentifier(source.table->actualTableName());
    const QString kept = keptIf(source, table);
    for (const TrigramKind &kind : kKinds) {
        const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
        c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") + index +
                  QStringLiteral(") VALUES ('delete-all')"));
        c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(rowid, ") +
                  joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT rowid, ") +
                  joined(source, kind.function + QStringLiteral("(%c)")) +
                  QStringLiteral(" FROM main.") + table +
                  (kept.isEmpty() ? QString() : QStringLiteral(" WHERE ") + kept));
    }
}

void create(sql::SqlConnection &c, const TrigramSource &source)
{
    const QString table = source.table->actualTableName();
    for (const TrigramKind &kind : kKinds)
        c.execute(QStringLiteral("CREATE VIRTUAL TABLE temp.") +
                  sql::quoteIdentifier(indexName(kind, *source.table)) +
                  QStringLiteral(" USING fts5(") + joined(source, QStringLiteral("%c")) +
                  QStringLiteral(", content='', columnsize=0, ") + kind.options + QLatin1Char(')'));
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
    // A row that comes into the indexes or leaves them.
    if (!source.leftOut.isEmpty())
        changed += QStringLiteral(" OR (") + keptIf(source, QStringLiteral("old")) +
                   QStringLiteral(") IS NOT (") + keptIf(source, QStringLiteral("new")) +
                   QLatin1Char(')');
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
QList<TrigramSource> indexSources(const AppDatabaseTables &t)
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
    for (const TrigramSource &source : indexSources(tables)) {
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

char trigramAsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

void appendHex(QByteArray &out, quint32 value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = kDigits[value & 0xf];
    out.append(text, digits);
}

// A single UTF-16 unit is a key below 2^16, a pair of adjacent ones a key with bit 32 set.
constexpr quint64 kPair = quint64(1) << 32;

void appendGramToken(QByteArray &out, quint64 key)
{
    if (key < kPair) {
        out += 'u';
        appendHex(out, quint32(key), 4);
    } else {
        out += 'b';
        appendHex(out, quint32(key), 8);
    }
}

// The short-text index's tokens for a text: each UTF-16 unit of its lower case, and each pair of
// adjacent units, once each, as hex words the "ascii" tokenizer keeps whole. A lower-case needle
// of one or two characters is in a text's lower case only where all its units or pairs are.
QByteArray grams(QByteArrayView utf8)
{
    QVarLengthArray<char16_t, 256> units;
    bool ascii = true;
    for (const char c : utf8) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
        units.append(char16_t(trigramAsciiLower(c)));
    }
    if (!ascii) {
        const QString lower = QString::fromUtf8(utf8).toLower();
        units.clear();
        units.append(reinterpret_cast<const char16_t *>(lower.utf16()), lower.size());
    }
    QVarLengthArray<quint64, 512> keys;
    for (qsizetype i = 0; i < units.size(); ++i) {
        keys.append(units[i]);
        if (i + 1 < units.size())
            keys.append(kPair | quint64(units[i]) << 16 | units[i + 1]);
    }
    std::sort(keys.begin(), keys.end());
    QByteArray out;
    out.reserve(keys.size() * 10);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i] == keys[i - 1])
            continue;
        if (!out.isEmpty())
            out += ' ';
        appendGramToken(out, keys[i]);
    }
    return out;
}

// ensure(), leaving the indexes of `refilledNext` empty when it fills: the caller writes that
// table again at once with rewrite(), which fills them anyway.
void ensureExcept(sql::SqlConnection &c, const AppDatabaseTables &tables,
                  const sql::TableInfo *refilledNext)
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
    c.registerTextFunction(kGrams, grams);
    if (exists(c)) {
        const QList<sql::SqlRow> stored =
            c.select(QStringLiteral("SELECT data_version FROM temp.trigram_version"));
        const qint64 version = dataVersion(c);
        if (stored.first().values().first().integer() == version)
            return;
        // Another connection wrote the file: its writes never reached our triggers.
        c.transaction([&] {
            for (const TrigramSource &source : sources(tables)) {
                if (source.table != refilledNext)
                    fill(c, source);
            }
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
        for (const TrigramSource &source : sources(tables)) {
            create(c, source);
            if (source.table != refilledNext)
                fill(c, source);
        }
        createChangeTriggers(c, tables);
        c.execute(QStringLiteral("INSERT INTO temp.trigram_version VALUES (?, 1, NULL)"),
                  {dataVersion(c)});
    });
}

} // namespace

void ensure(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    ensureExcept(c, tables, nullptr);
}

std::optional<Query> query(const QString &lowerNeedle)
{
    // UTF-8 cannot hold half a surrogate pair, which the search's own test could still find,
    // and a NUL would end the index's query early; an empty text is in every row.
    if (lowerNeedle.isEmpty() || !QStringView(lowerNeedle).isValidUtf16() ||
        lowerNeedle.contains(QChar(0)))
        return std::nullopt;
    if (lowerNeedle.toUcs4().size() >= 3) {
        // One phrase: its trigrams in a row, that is the needle as a substring.
        return Query{false,
                     QLatin1Char('"') +
                         QString(lowerNeedle).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                         QLatin1Char('"')};
    }
    // A unit alone, or every pair of adjacent units (a character outside the BMP is two).
    QByteArray match;
    const auto term = [&match](quint64 key) {
        if (!match.isEmpty())
            match += ' ';
        match += '"';
        appendGramToken(match, key);
        match += '"';
    };
    const qsizetype n = lowerNeedle.size();
    if (n == 1)
        term(lowerNeedle.at(0).unicode());
    for (qsizetype i = 0; i + 1 < n; ++i)
        term(kPair | quint64(lowerNeedle.at(i).unicode()) << 16 | lowerNeedle.at(i + 1).unicode());
    return Query{true, QString::fromLatin1(match)};
}

Candidates candidates(const AppDatabaseTables &tables, const sql::TableInfo &table,
                      const Query &query, const QString &alias)
{
    const QString index =
        sql::quoteIdentifier(indexName(query.shortText ? kShort : kTrigrams, table));
    Candidates out;
    // CROSS JOIN keeps the index outside: it gives its rows in row id order, and each is found in
    // the table by its row id as it comes.
    out.from = QStringLiteral("temp.") + index + QStringLiteral(" CROSS JOIN main.") +
               sql::quoteIdentifier(table.actualTableName()) + QStringLiteral(" AS ") + alias +
               QStringLiteral(" ON ") + alias + QStringLiteral(".rowid = ") + index +
               QStringLiteral(".rowid");
    out.match = {index + QLatin1Char('.') + index + QStringLiteral(" MATCH ?"), {query.match}};
    out.order = index + QStringLiteral(".rowid");
    for (const TrigramSource &source : sources(tables)) {
        if (source.table == &table && !source.leftOut.isEmpty())
            out.leftOut = QString(source.leftOut).replace(QStringLiteral("%r"), alias);
    }
    return out;
}

// Changes with every change of the file's tables (a dropped table fires no trigger).
qint64 schemaVersion(sql::SqlConnection &c)
{
    return c.select(QStringLiteral("PRAGMA main.schema_version")).first().at(0).integer();
}

bool sourcesMayHaveChanged(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    // Whenever this fills the indexes it also marks the sources changed, so the rebuild
    // rewrites the search index and fills its indexes then: once is enough.
    ensureExcept(c, tables, &tables.searchIndex);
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
    for (const TrigramSource &source : sources(tables)) {
        if (source.table == &table)
            fill(c, source);
    }
    c.execute(QStringLiteral("UPDATE temp.trigram_state SET live = 1 WHERE name = ?"), {name});
}

} // namespace kestrune::trigram_index
