#include "core/search/trigram_index.h"

#include "core/database/sql/row_changes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <span>

namespace kestrune::trigram_index {

namespace {

const QString kLower = QStringLiteral("trigram_lower");
const QString kGrams = QStringLiteral("search_grams");
const QString kState = QStringLiteral("trigram_version");

/// One kind of index kept per searched table: its name prefix, the function that makes its text
/// from a column, and the FTS5 options.
struct TrigramKind
{
    QString prefix;
    QString function;
    QString options;
};

// Trigrams answer texts of three characters or more, the single characters and pairs of
// characters (as tokens of their own) the shorter ones. Both store only which rows hold a token:
// no positions, as a row that holds all of a needle's trigrams is only a candidate the search's
// own test decides anyway, and no column sizes, as nothing ranks the hits.
const TrigramKind kKinds[] = {
    {QStringLiteral("trigram_"), kLower,
     QStringLiteral("tokenize='trigram case_sensitive 1', detail=none")},
    {QStringLiteral("grams_"), kGrams, QStringLiteral("tokenize='ascii', detail=none")},
};
constexpr int kAutomerge = 16;
// Well above the merge size: a level that reaches it is merged whole within one write, which
// for the first level during a build took 40 to 50 ms, every sixteenth slice, while a search
// typed meanwhile waited. Below it, each write merges a share in proportion to what it wrote.
constexpr int kCrisisMerge = 64;
const TrigramKind &kTrigrams = kKinds[0];
const TrigramKind &kShort = kKinds[1];

struct TrigramSource
{
    const sql::TableInfo *table;
    QList<const sql::ColumnInfo *> columns;
    // The rows left out of the indexes, as a condition on "%r" (the row): none when empty.
    QString leftOut = {};
    // The columns that condition reads.
    QList<const sql::ColumnInfo *> leftOutColumns = {};
    // Whether it has an index of single characters and pairs besides its trigrams.
    bool shortTexts = false;

    // The kinds of index it keeps.
    std::span<const TrigramKind> kinds() const
    {
        return std::span<const TrigramKind>(kKinds).first(shortTexts ? 2 : 1);
    }
};

// Recorded queries come and go with every search that misses: they stay out of the indexes, as
// a write into a large FTS5 index now and then merges its segments (tens of ms), and a search
// reads the few of them by their type instead.
QString recordedQueries(const AppDatabaseTables &t)
{
    return QStringLiteral("%r.") + t.searchIndex.entityType.quotedName() +
           QStringLiteral(" IS 'query'");
}

// The tables' own rows are read only when the index has no hit at all: for a text of one or two
// characters, nearly never (such a text is in most entries), so the index of characters and
// pairs, half of a build's work, is kept for the index alone and a table is read whole then.
QList<TrigramSource> sources(const AppDatabaseTables &t)
{
    return {
        {&t.searchIndex,
         {&t.searchIndex.title, &t.searchIndex.body},
         recordedQueries(t),
         {&t.searchIndex.entityType},
         true},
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

// Each source keeps, beside its indexes, the texts they were last written from (a contentless
// FTS5 index forgets them, yet needs them again to take a row out), and a work table lists the
// rows to bring up to date.
QString textTable(const sql::TableInfo &table)
{
    return QStringLiteral("trigram_text_") + table.actualTableName();
}

const QString kTrigramRows = QStringLiteral("temp.trigram_rows");

// The reader of row changes that keeps the indexes in step with the tables.
const QString kTextReader = QStringLiteral("search-text");

QString keptCondition(const TrigramSource &source, const QString &row)
{
    const QString kept = keptIf(source, row);
    return kept.isEmpty() ? QString() : QStringLiteral(" WHERE ") + kept;
}

// Writes the index entries of the rows listed in `rows` (a table or subquery of row ids, or the
// whole text table when empty) from the stored texts; with `remove`, takes them out.
void writeEntries(sql::SqlConnection &c, const TrigramSource &source, const QString &rows,
                  bool remove, const QList<sql::SqlValue> &args = {})
{
    const QString texts = QStringLiteral("temp.") + sql::quoteIdentifier(textTable(*source.table));
    for (const TrigramKind &kind : source.kinds()) {
        const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
        QString sql =
            QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") +
            (remove ? index + QStringLiteral(", ") : QString()) + QStringLiteral("rowid, ") +
            joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT ") +
            (remove ? QStringLiteral("'delete', ") : QString()) + QStringLiteral("m.rowid, ") +
            joined(source, kind.function + QStringLiteral("(m.%c)")) + QStringLiteral(" FROM ");
        if (rows.isEmpty())
            sql += texts + QStringLiteral(" AS m");
        else
            sql += rows + QStringLiteral(" AS w JOIN ") + texts +
                   QStringLiteral(" AS m ON m.rowid = w.rowid");
        c.execute(sql, args);
    }
}

void fill(sql::SqlConnection &c, const TrigramSource &source)
{
    const QString table = sql::quoteIdentifier(source.table->actualTableName());
    const QString texts = QStringLiteral("temp.") + sql::quoteIdentifier(textTable(*source.table));
    for (const TrigramKind &kind : source.kinds()) {
        const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
        c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") + index +
                  QStringLiteral(") VALUES ('delete-all')"));
    }
    c.execute(QStringLiteral("DELETE FROM ") + texts);
    c.execute(QStringLiteral("INSERT INTO ") + texts + QStringLiteral("(rowid, ") +
              joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT rowid, ") +
              joined(source, QStringLiteral("%c")) + QStringLiteral(" FROM main.") + table +
              keptCondition(source, table));
    writeEntries(c, source, QString(), false);
}

qint64 rowCount(sql::SqlConnection &c, const QString &table)
{
    return c.select(QStringLiteral("SELECT count(*) FROM ") + table).first().at(0).integer();
}

// Brings the entries of the listed rows up to date: only those whose texts changed, came or went
// are written again, so a write that changes no searched text writes no index.
void update(sql::SqlConnection &c, const TrigramSource &source, const std::vector<qint64> &rowids)
{
    const QString table =
        QStringLiteral("main.") + sql::quoteIdentifier(source.table->actualTableName());
    const QString texts = QStringLiteral("temp.") + sql::quoteIdentifier(textTable(*source.table));
    sql::listRowIds(c, kTrigramRows, rowids);
    // Rows the index holds as they are now: left alone.
    QString same = QStringLiteral("(m.rowid IS NULL) = (s.rowid IS NULL)");
    for (const sql::ColumnInfo *column : source.columns)
        same += QStringLiteral(" AND m.") + column->quotedName() + QStringLiteral(" IS s.") +
                column->quotedName();
    const QString kept = keptIf(source, QStringLiteral("s"));
    c.execute(QStringLiteral("DELETE FROM ") + kTrigramRows +
              QStringLiteral(" WHERE rowid IN (SELECT w.rowid FROM ") + kTrigramRows +
              QStringLiteral(" AS w LEFT JOIN ") + texts +
              QStringLiteral(" AS m ON m.rowid = w.rowid LEFT JOIN ") + table +
              QStringLiteral(" AS s ON s.rowid = w.rowid") +
              (kept.isEmpty() ? QString() : QStringLiteral(" AND ") + kept) +
              QStringLiteral(" WHERE ") + same + QLatin1Char(')'));
    const qint64 changed = rowCount(c, kTrigramRows);
    if (changed == 0)
        return;
    // Most of the rows' texts changed (a first pull): writing the index anew costs less than
    // taking each entry out and putting it back.
    if (changed > 4096 && changed > rowCount(c, texts) / 2) {
        fill(c, source);
        return;
    }
    writeEntries(c, source, kTrigramRows, true);
    c.execute(QStringLiteral("DELETE FROM ") + texts +
              QStringLiteral(" WHERE rowid IN (SELECT rowid FROM ") + kTrigramRows +
              QLatin1Char(')'));
    c.execute(QStringLiteral("INSERT INTO ") + texts + QStringLiteral("(rowid, ") +
              joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT s.rowid, ") +
              joined(source, QStringLiteral("s.%c")) + QStringLiteral(" FROM ") + kTrigramRows +
              QStringLiteral(" AS w JOIN ") + table + QStringLiteral(" AS s ON s.rowid = w.rowid") +
              keptCondition(source, QStringLiteral("s")));
    writeEntries(c, source, kTrigramRows, false);
}

void create(sql::SqlConnection &c, const TrigramSource &source)
{
    for (const TrigramKind &kind : source.kinds()) {
        const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
        c.execute(QStringLiteral("CREATE VIRTUAL TABLE temp.") + index +
                  QStringLiteral(" USING fts5(") + joined(source, QStringLiteral("%c")) +
                  QStringLiteral(", content='', columnsize=0, ") + kind.options + QLatin1Char(')'));
        for (const auto &[setting, value] :
             {std::pair("automerge", kAutomerge), std::pair("crisismerge", kCrisisMerge)})
            c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") + index +
                          QStringLiteral(", rank) VALUES ('") + QLatin1String(setting) +
                          QStringLiteral("', ?)"),
                      {qint64(value)});
    }
    c.execute(QStringLiteral("CREATE TEMP TABLE ") +
              sql::quoteIdentifier(textTable(*source.table)) +
              QStringLiteral("(rowid INTEGER PRIMARY KEY, ") +
              joined(source, QStringLiteral("%c")) + QLatin1Char(')'));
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

char *writeHex(char *out, quint32 value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[i] = kDigits[value & 0xf];
    return out + digits;
}

// A single UTF-16 unit is a key below 2^16, a pair of adjacent ones a key with bit 32 set.
constexpr quint64 kPair = quint64(1) << 32;
// The longest word of a key.
constexpr qsizetype kLongestToken = 9;

// Writes the key's word at `out` and gives its end: a letter for its kind and its units in hex,
// two digits a unit below 0x100 (the usual text: the index's work grows with the words' length).
char *writeGramToken(char *out, quint64 key)
{
    const auto narrow = [](quint32 unit) { return unit < 0x100; };
    if (key < kPair) {
        const bool small = narrow(quint32(key));
        *out = small ? 'a' : 'u';
        return writeHex(out + 1, quint32(key), small ? 2 : 4);
    }
    const quint32 first = quint32(key) >> 16;
    const quint32 second = quint32(key) & 0xffff;
    if (narrow(first) && narrow(second)) {
        *out = 'p';
        return writeHex(out + 1, first << 8 | second, 4);
    }
    *out = 'b';
    return writeHex(out + 1, quint32(key), 8);
}

void appendGramToken(QByteArray &out, quint64 key)
{
    char word[kLongestToken];
    out.append(word, writeGramToken(word, key) - word);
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
    // Written in place: appending word by word cost more than the index's own work on them.
    QByteArray out(keys.size() * (kLongestToken + 1), Qt::Uninitialized);
    char *const begin = out.data();
    char *at = begin;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i] == keys[i - 1])
            continue;
        if (at != begin)
            *at++ = ' ';
        at = writeGramToken(at, keys[i]);
    }
    out.truncate(at - begin);
    return out;
}

// Changes with every change of the file's tables (a dropped table fires nothing).
qint64 schemaVersion(sql::SqlConnection &c)
{
    return c.select(QStringLiteral("PRAGMA main.schema_version")).first().at(0).integer();
}

QStringList sourceTables(const AppDatabaseTables &tables)
{
    QStringList names;
    for (const TrigramSource &source : sources(tables))
        names.append(source.table->actualTableName());
    return names;
}

// The columns whose change can change a row's entries: a write of the rest (a state, a health,
// a severity) is no work for the indexes.
QHash<QString, QStringList> sourceColumns(const AppDatabaseTables &tables)
{
    QHash<QString, QStringList> columns;
    for (const TrigramSource &source : sources(tables)) {
        QStringList &names = columns[source.table->actualTableName()];
        for (const sql::ColumnInfo *column : source.columns + source.leftOutColumns)
            names.append(column->name);
    }
    return columns;
}

// The rows of `table` the indexes may be behind on, taken from the connection's record of row
// changes; given back should the work that took them not commit.
struct TrigramTaken
{
    QString table;
    sql::RowChanges changes;
};

} // namespace

namespace {

constexpr qint64 kNoRow = std::numeric_limits<qint64>::min();
constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

void registerFunctions(sql::SqlConnection &c)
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
}

void clear(sql::SqlConnection &c, const TrigramSource &source)
{
    for (const TrigramKind &kind : source.kinds()) {
        const QString index = sql::quoteIdentifier(indexName(kind, *source.table));
        c.execute(QStringLiteral("INSERT INTO temp.") + index + QStringLiteral("(") + index +
                  QStringLiteral(") VALUES ('delete-all')"));
    }
    c.execute(QStringLiteral("DELETE FROM temp.") + sql::quoteIdentifier(textTable(*source.table)));
}

// Copies up to `limit` rows of the source after row id `after`, in row id order, into its text
// table and indexes, and moves `after` to the last one; gives how many were copied.
qint64 fillSlice(sql::SqlConnection &c, const TrigramSource &source, qint64 &after, qint64 limit)
{
    const QString texts = QStringLiteral("temp.") + sql::quoteIdentifier(textTable(*source.table));
    const QString kept = keptIf(source, QStringLiteral("s"));
    c.execute(QStringLiteral("INSERT INTO ") + texts + QStringLiteral("(rowid, ") +
                  joined(source, QStringLiteral("%c")) + QStringLiteral(") SELECT s.rowid, ") +
                  joined(source, QStringLiteral("s.%c")) + QStringLiteral(" FROM main.") +
                  sql::quoteIdentifier(source.table->actualTableName()) +
                  QStringLiteral(" AS s WHERE s.rowid > ?") +
                  (kept.isEmpty() ? QString() : QStringLiteral(" AND ") + kept) +
                  QStringLiteral(" ORDER BY s.rowid LIMIT ?"),
              {after, limit});
    const qint64 copied = c.changes();
    if (copied == 0)
        return 0;
    // The row id bound, not written in: one statement for every slice.
    if (after == kNoRow)
        writeEntries(c, source, QString(), false);
    else
        writeEntries(c, source,
                     QStringLiteral("(SELECT rowid FROM ") + texts +
                         QStringLiteral(" WHERE rowid > ?)"),
                     false, {after});
    after = c.select(QStringLiteral("SELECT max(rowid) FROM ") + texts).first().at(0).integer();
    return copied;
}

enum class Work { Build, CatchUpOnly };

// Brings the indexes up to date, building them first, at most `budget` rows at a time when
// they are not complete; gives whether they are complete and up to date.
bool bringUpToDate(sql::SqlConnection &c, const AppDatabaseTables &tables, qint64 budget, Work work)
{
    registerFunctions(c);
    // Also puts back a delete trigger that a dropped and created table lost.
    sql::watchRowChanges(c, kTextReader, sourceTables(tables), sourceColumns(tables));
    const QList<TrigramSource> all = sources(tables);

    std::vector<TrigramTaken> taken;
    const auto catchUp = [&] {
        for (const TrigramSource &source : all) {
            const QString name = source.table->actualTableName();
            taken.push_back({name, sql::takeRowChanges(c, kTextReader, name)});
            const sql::RowChanges &changes = taken.back().changes;
            if (changes.everything)
                fill(c, source);
            else if (!changes.rowids.empty())
                update(c, source, changes.rowids);
        }
    };
    const bool nested = c.inTransaction();
    bool done = false;
    try {
        done = c.transaction([&] {
            const qint64 data = dataVersion(c);
            const qint64 schema = schemaVersion(c);
            if (!exists(c)) {
                if (work == Work::CatchUpOnly)
                    return false;
                c.execute(QStringLiteral("CREATE TEMP TABLE trigram_version(data_version INTEGER, "
                                         "schema_version INTEGER)"));
                // A build in slices under way: the source being filled, the last row id copied
                // from it, and the file's versions when it began.
                c.execute(QStringLiteral("CREATE TEMP TABLE trigram_build(position INTEGER, "
                                         "last_rowid INTEGER, data_version INTEGER, "
                                         "schema_version INTEGER)"));
                c.execute(
                    QStringLiteral("CREATE TEMP TABLE trigram_rows(rowid INTEGER PRIMARY KEY)"));
                for (const TrigramSource &source : all)
                    create(c, source);
                c.execute(QStringLiteral("INSERT INTO temp.trigram_version VALUES (NULL, NULL)"));
            }
            const sql::SqlRow stored =
                c.select(QStringLiteral("SELECT data_version, schema_version FROM "
                                        "temp.trigram_version"))
                    .first();
            // Complete, and written by no other connection since (its writes are not in our
            // record), nor a table made again.
            if (!stored.at(0).isNull() && stored.at(0).integer() == data &&
                !stored.at(1).isNull() && stored.at(1).integer() == schema) {
                catchUp();
                return true;
            }
            if (work == Work::CatchUpOnly)
                return false;

            const QList<sql::SqlRow> build = c.select(
                QStringLiteral("SELECT position, last_rowid, data_version, schema_version FROM "
                               "temp.trigram_build"));
            qsizetype position = 0;
            qint64 after = kNoRow;
            if (!build.isEmpty() && build.first().at(2).integer() == data &&
                build.first().at(3).integer() == schema) {
                position = qsizetype(build.first().at(0).integer());
                after = build.first().at(1).integer();
            } else {
                // Begun anew: the rows written before are read as they are now.
                for (const TrigramSource &source : all) {
                    sql::takeRowChanges(c, kTextReader, source.table->actualTableName());
                    clear(c, source);
                }
                c.execute(QStringLiteral("DELETE FROM temp.trigram_build"));
                c.execute(QStringLiteral("INSERT INTO temp.trigram_build VALUES (0, ?, ?, ?)"),
                          {after, data, schema});
            }
            // The rows written between slices are caught up once the build is complete: those
            // after the slices' end are read as they are then, and catching up again leaves
            // them alone.
            while (position < all.size() && budget > 0) {
                const qint64 copied = fillSlice(c, all.at(position), after, budget);
                budget -= copied;
                if (budget > 0) {
                    ++position;
                    after = kNoRow;
                }
            }
            if (position < all.size()) {
                c.execute(QStringLiteral("UPDATE temp.trigram_build SET position = ?, "
                                         "last_rowid = ?"),
                          {qint64(position), after});
                return false;
            }
            c.execute(QStringLiteral("DELETE FROM temp.trigram_build"));
            c.execute(QStringLiteral("UPDATE temp.trigram_version SET data_version = ?, "
                                     "schema_version = ?"),
                      {data, schema});
            catchUp();
            return true;
        });
    } catch (...) {
        for (const TrigramTaken &t : taken)
            sql::restoreRowChanges(c, kTextReader, t.table, t.changes);
        throw;
    }
    // Inside a transaction of the caller's, which may still roll back: the rows stay listed,
    // and bringing them up to date again later changes nothing if it commits.
    if (nested) {
        for (const TrigramTaken &t : taken)
            sql::restoreRowChanges(c, kTextReader, t.table, t.changes);
    }
    if (done) {
        // From now on every job's writes are caught up as the job ends, not by the next search.
        const AppDatabaseTables *kept = &tables;
        sql::setAfterEachJob(c, [kept](sql::SqlConnection &connection) {
            if (sql::hasRowChanges(connection, kTextReader))
                bringUpToDate(connection, *kept, kNoLimit, Work::CatchUpOnly);
        });
    }
    return done;
}

} // namespace

// The most rows written since the build began that a search lists to read apart.
constexpr size_t kMostPendingListed = 4096;

Coverage coverage(sql::SqlConnection &c, const AppDatabaseTables &tables)
{
    Coverage out;
    const QList<TrigramSource> all = sources(tables);
    // Let through between the steps of a longer job: catching up, or listing the rows it wrote
    // so far, would cost every search of the job the rows written before it.
    const bool within = c.inTransaction();
    const auto complete = [&] {
        if (!within)
            return bringUpToDate(c, tables, kNoLimit, Work::CatchUpOnly);
        if (!exists(c))
            return false;
        const sql::SqlRow stored =
            c.select(QStringLiteral("SELECT data_version, schema_version FROM "
                                    "temp.trigram_version"))
                .first();
        return !stored.at(0).isNull() && stored.at(0).integer() == dataVersion(c) &&
               !stored.at(1).isNull() && stored.at(1).integer() == schemaVersion(c);
    };
    if (complete()) {
        out.complete = true;
        for (const TrigramSource &source : all)
            out.parts.insert(source.table, {kNoLimit, false, {}});
        return out;
    }
    for (const TrigramSource &source : all)
        out.parts.insert(source.table, {kNoRow, false, {}});
    if (!exists(c))
        return out;
    const QList<sql::SqlRow> build =
        c.select(QStringLiteral("SELECT position, last_rowid, data_version, schema_version FROM "
                                "temp.trigram_build"));
    // None, or begun before another connection wrote the file: its slices are of no use.
    if (build.isEmpty() || build.first().at(2).integer() != dataVersion(c) ||
        build.first().at(3).integer() != schemaVersion(c))
        return out;
    out.building = true;
    const qsizetype position = qsizetype(build.first().at(0).integer());
    for (qsizetype i = 0; i < all.size() && i <= position; ++i) {
        const TrigramSource &source = all.at(i);
        Coverage::Part &part = out.parts[source.table];
        part.upTo = i < position ? kNoLimit : build.first().at(1).integer();
        if (part.upTo == kNoRow || within)
            continue;
        // The rows written since the build began, looked at and left for its end to catch up.
        const QString name = source.table->actualTableName();
        const sql::RowChanges changes = sql::takeRowChanges(c, kTextReader, name);
        sql::restoreRowChanges(c, kTextReader, name, changes);
        // Listing many rows costs every search all of them before its first hit, where a read
        // of the table stops at its first screen.
        if (changes.everything || changes.rowids.size() > kMostPendingListed) {
            part.upTo = kNoRow;
        } else if (!changes.rowids.empty()) {
            part.pending = true;
            part.pendingTable = QStringLiteral("temp.") +
                                sql::quoteIdentifier(QStringLiteral("trigram_pending_") + name);
            c.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ") +
                      sql::quoteIdentifier(QStringLiteral("trigram_pending_") + name) +
                      QStringLiteral("(rowid INTEGER PRIMARY KEY)"));
            sql::listRowIds(c, part.pendingTable, changes.rowids);
        }
    }
    return out;
}

bool prepare(sql::SqlConnection &c, const AppDatabaseTables &tables, qint64 rows)
{
    return bringUpToDate(c, tables, std::max<qint64>(rows, 1), Work::Build);
}

std::optional<Query> query(const QString &lowerNeedle)
{
    // UTF-8 cannot hold half a surrogate pair, which the search's own test could still find,
    // and a NUL would end the index's query early; an empty text is in every row.
    if (lowerNeedle.isEmpty() || !QStringView(lowerNeedle).isValidUtf16() ||
        lowerNeedle.contains(QChar(0)))
        return std::nullopt;
    const QList<uint> points = lowerNeedle.toUcs4();
    if (points.size() >= 3) {
        // Trigrams that cover the needle end to end without overlapping (and the last one): a
        // row holding them is a candidate, as with all of them, and each term the query holds
        // is a look-up in every segment of the index.
        QStringList terms;
        for (qsizetype i = 0;; i = std::min(i + 3, points.size() - 3)) {
            const QString term =
                QStringLiteral("\"") +
                QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + i, 3)
                    .replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                QLatin1Char('"');
            if (!terms.contains(term))
                terms.append(term);
            if (i == points.size() - 3)
                break;
        }
        return Query{false, terms.join(QLatin1Char(' '))};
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
                      const Query &query, const QString &alias, const Coverage &coverage)
{
    Candidates out;
    QString leftOut;
    for (const TrigramSource &source : sources(tables)) {
        if (source.table == &table && !source.leftOut.isEmpty())
            leftOut = QString(source.leftOut).replace(QStringLiteral("%r"), alias);
    }
    bool indexed = !query.shortText;
    for (const TrigramSource &source : sources(tables))
        indexed = indexed || (source.table == &table && source.shortTexts);
    const Coverage::Part part = coverage.parts.value(&table, {kNoRow, false, {}});
    if (part.upTo == kNoRow || !indexed) {
        out.rest.append(QString());
        return out;
    }
    const QString index =
        sql::quoteIdentifier(indexName(query.shortText ? kShort : kTrigrams, table));
    const QString rowid = alias + QStringLiteral(".rowid");
    // CROSS JOIN keeps the index outside: it gives its rows in row id order, and each is found in
    // the table by its row id as it comes.
    out.from = QStringLiteral("temp.") + index + QStringLiteral(" CROSS JOIN main.") +
               sql::quoteIdentifier(table.actualTableName()) + QStringLiteral(" AS ") + alias +
               QStringLiteral(" ON ") + rowid + QStringLiteral(" = ") + index +
               QStringLiteral(".rowid");
    out.match = {index + QLatin1Char('.') + index + QStringLiteral(" MATCH ?"), {query.match}};
    out.order = index + QStringLiteral(".rowid");
    // Rows written since the build began may have entries of their old texts: read from the
    // table instead.
    const QString pending = part.pending ? rowid + QStringLiteral(" IN (SELECT rowid FROM ") +
                                               part.pendingTable + QLatin1Char(')')
                                         : QString();
    if (!pending.isEmpty())
        out.match.sql += QStringLiteral(" AND NOT ") + pending;
    const QString kept =
        leftOut.isEmpty() ? QString() : QStringLiteral(" AND NOT (") + leftOut + QLatin1Char(')');
    const QString upTo =
        part.upTo != kNoLimit
            ? QStringLiteral(" AND ") + rowid + QStringLiteral(" <= ") + QString::number(part.upTo)
            : QString();
    if (!leftOut.isEmpty())
        out.rest.append(QLatin1Char('(') + leftOut + QLatin1Char(')') + upTo);
    if (part.upTo != kNoLimit)
        out.after = rowid + QStringLiteral(" > ") + QString::number(part.upTo);
    if (!pending.isEmpty())
        out.rest.append(pending + upTo + kept);
    return out;
}

} // namespace kestrune::trigram_index
