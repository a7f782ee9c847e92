#include "core/search/search_service.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/sql/sql_errors.h"
#include "core/search/search_index_service.h"
#include "core/search/trigram_index.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>

namespace kestrune {

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isAscii(QByteArrayView utf8)
{
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether the ASCII text, lower-cased, contains the lower-case needle (of any text: one with
// other characters is never found, as an ASCII text has no such byte).
bool asciiContains(QByteArrayView text, QByteArrayView needle)
{
    if (needle.isEmpty())
        return true;
    const char first = needle[0];
    const qsizetype last = text.size() - needle.size();
    for (qsizetype start = 0; start <= last; ++start) {
        if (asciiLower(text[start]) != first)
            continue;
        qsizetype i = 1;
        while (i < needle.size() && asciiLower(text[start + i]) == needle[i])
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

// The search's rule: whether the lower case of a text contains the lower-case needle. A text
// read as UTF-8 from the store is decided on its bytes when it is ASCII (its lower case is ASCII
// folding, whatever Qt's tables say for other characters), so the thousands of rows a common
// word brings need no UTF-16 copy; any other text goes through Qt's lower case.
class Matcher
{
public:
    explicit Matcher(QString lowerNeedle)
        : m_needle(std::move(lowerNeedle))
        , m_utf8(m_needle.toUtf8())
        , m_ascii(isAscii(QStringView(m_needle)))
    {}

    const QString &needle() const { return m_needle; }

    bool matches(QByteArrayView utf8) const
    {
        if (isAscii(utf8))
            return m_ascii && asciiContains(utf8, m_utf8);
        return QString::fromUtf8(utf8).toLower().contains(m_needle);
    }

private:
    QString m_needle;
    QByteArray m_utf8;
    bool m_ascii;
};

// search_may_contain(needle, text...), the SQL side of a search the indexes cannot answer:
// whether the lower case of a text can contain the lower-case needle. An ASCII text is decided
// here; any other text passes, and every row that passes is decided by the Matcher with the
// needle as given, so the hits stay exactly those of the rule while most rows never leave SQLite.
const QString kMayContain = QStringLiteral("search_may_contain");

/// What a search running on this thread is told as the SQL side tests each row; false when the
/// search has been given up, so that the rest of the rows are let through no more.
class RowWatch
{
public:
    virtual bool rowTested() = 0;

protected:
    ~RowWatch() = default;
};
thread_local RowWatch *tlWatch = nullptr;

bool mayContainAny(std::span<const QByteArrayView> arguments)
{
    if (tlWatch && !tlWatch->rowTested())
        return false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (!isAscii(arguments[i]) || asciiContains(arguments[i], arguments[0]))
            return true;
    }
    return false;
}

// Where a hit of each entity type goes; the type's text is shared by all its hits.
struct Route
{
    const char *name;
    QString type;
    QString route;
    bool withId; // the route ends with the entity's id
};

const Route kRoutes[] = {
    {"resource", QStringLiteral("resource"), QStringLiteral("/resources/"), true},
    {"alert", QStringLiteral("alert"), QStringLiteral("/alerts"), false},
    {"event", QStringLiteral("event"), QStringLiteral("/settings/events"), false},
    {"provider", QStringLiteral("provider"), QStringLiteral("/settings/providers"), false},
    {"workflow", QStringLiteral("workflow"), QStringLiteral("/workflows"), false},
    {"area", QStringLiteral("area"), QStringLiteral("/areas/"), true},
    {"query", QStringLiteral("query"), QStringLiteral("/"), false},
};
const Route &kResource = kRoutes[0];
const Route &kAlert = kRoutes[1];
const Route &kEvent = kRoutes[2];
const Route &kProvider = kRoutes[3];

const Route *routeOf(QByteArrayView type)
{
    for (const Route &route : kRoutes) {
        if (type == QByteArrayView(route.name))
            return &route;
    }
    return nullptr;
}

QString routeFor(const Route *route, QByteArrayView id)
{
    if (!route)
        return QStringLiteral("/");
    if (!route->withId)
        return route->route;
    if (!isAscii(id))
        return route->route + QString::fromUtf8(id);
    // One allocation: an ASCII id reads the same as Latin-1.
    QString out;
    out.reserve(route->route.size() + id.size());
    out += route->route;
    out += QLatin1String(id.data(), id.size());
    return out;
}

/// Builds the hits, sharing what repeats: the type, routes without an id, and a title equal to the
/// one before (the events of one type).
class Hits final : public RowWatch
{
public:
    /// `issued`: when the search was asked for, from which its first screen is due.
    Hits(sql::SqlConnection &connection, std::shared_ptr<SearchTicket> ticket,
         std::chrono::steady_clock::time_point issued)
        : m_connection(connection)
        , m_ticket(std::move(ticket))
        , m_due(issued + (m_ticket ? m_ticket->firstScreenDue : std::chrono::milliseconds(0)))
    {
        tlWatch = this;
    }
    ~Hits() { tlWatch = nullptr; }
    Hits(const Hits &) = delete;
    Hits &operator=(const Hits &) = delete;

    /// Throws once the caller has given the search up; cheap enough for every row.
    void checkCancelled()
    {
        if (m_ticket && (++m_rows & 0x3ff) == 0) {
            if (m_ticket->cancelled.load(std::memory_order_relaxed))
                throw StateError(QStringLiteral("Search cancelled"));
            showWhenDue();
        }
    }

    // A long read of the tables (the indexes still being built) shows what it has found by
    // the time the first screen is due, rather than holding it back until the read ends, and
    // ends once given up, though it finds no candidate to check that on: the rest of the rows
    // are not read (a newer keystroke's search waits behind it).
    bool rowTested() override
    {
        if ((++m_tested & 0x3ff) == 0) {
            m_givenUp = m_ticket && m_ticket->cancelled.load(std::memory_order_relaxed);
            if (m_givenUp)
                m_connection.interrupt();
            showWhenDue();
        }
        return !m_givenUp;
    }

    /// Runs a read of candidate rows; throws when the search was given up during it.
    void read(const sql::SqlStatement &statement,
              const std::function<void(const sql::SqlRowView &)> &visit)
    {
        try {
            m_connection.selectEach(statement, visit);
        } catch (const sql::SqliteException &) {
            // Interrupted for it.
            if (!m_givenUp)
                throw;
        }
        if (m_givenUp)
            throw StateError(QStringLiteral("Search cancelled"));
    }

    void append(const Route *route, QByteArrayView type, QByteArrayView title, QByteArrayView id)
    {
        if (title != QByteArrayView(m_lastTitle)) {
            // Into the buffer the last title had: no allocation once it is large enough.
            m_lastTitle.resize(title.size());
            if (!title.isEmpty())
                std::memcpy(m_lastTitle.data(), title.data(), size_t(title.size()));
            m_title = QString::fromUtf8(title);
        }
        list.append({route ? route->type : QString::fromUtf8(type), m_title, routeFor(route, id)});
        if (list.size() == SearchService::kFirstHits)
            show();
    }

    QList<SearchResult> list;

private:
    void showWhenDue()
    {
        if (!m_shown && !list.isEmpty() && std::chrono::steady_clock::now() >= m_due)
            show();
    }

    // The hits so far are always the first of the full list: rows are read in the list's order.
    void show()
    {
        if (m_shown || !m_ticket || !m_ticket->firstHits)
            return;
        m_shown = true;
        m_ticket->firstHits(list);
    }

    sql::SqlConnection &m_connection;
    std::shared_ptr<SearchTicket> m_ticket;
    std::chrono::steady_clock::time_point m_due;
    bool m_shown = false;
    bool m_givenUp = false;
    quint32 m_tested = 0;
    quint32 m_rows = 0;
    QByteArray m_lastTitle;
    QString m_title;
};

/// A table the search reads: the columns a hit is made of and the texts it tests.
struct Scanned
{
    const sql::TableInfo *table;
    const sql::ColumnInfo *context; // none: the table has no context
    QList<const sql::ColumnInfo *> read;
    int texts; // the first `texts` columns read are tested
};

// The statements reading `scanned`'s candidate rows in the context (if any), in row id order, each
// with its row id first, to be run in turn: straight from the indexes (and the rows they leave
// out), or for a needle they cannot answer, the rows the ASCII test lets through.
QList<sql::SqlStatement> candidateRows(const AppDatabaseTables &tables, const Scanned &scanned,
                                       const std::optional<trigram_index::Query> &indexed,
                                       const trigram_index::Coverage &coverage,
                                       const QString &needle,
                                       const std::optional<QString> &contextId)
{
    const QString alias = QStringLiteral("t");
    QString columns;
    for (const sql::ColumnInfo *column : scanned.read)
        columns += QStringLiteral(", ") + alias + QLatin1Char('.') + column->quotedName();
    const QString table = QStringLiteral("main.") +
                          sql::quoteIdentifier(scanned.table->actualTableName()) +
                          QStringLiteral(" AS ") + alias;
    sql::SqlStatement statement;
    // One select of the statement; the context first, a cheap test that spares the others.
    const auto part = [&](const QString &rowid, const QString &from, const sql::SqlExpr &where) {
        QString sql = QStringLiteral("SELECT ") + rowid + columns + QStringLiteral(" FROM ") +
                      from + QStringLiteral(" WHERE ");
        if (contextId && scanned.context) {
            sql += alias + QLatin1Char('.') + scanned.context->quotedName() +
                   QStringLiteral(" = ? AND ");
            statement.args.append(*contextId);
        }
        statement.args += where.args;
        return sql + where.sql;
    };
    sql::SqlExpr mayContain{kMayContain + QStringLiteral("(?"), {needle}};
    for (int i = 0; i < scanned.texts; ++i)
        mayContain.sql +=
            QStringLiteral(", ") + alias + QLatin1Char('.') + scanned.read[i]->quotedName();
    mayContain.sql += QLatin1Char(')');
    const QString rowid = alias + QStringLiteral(".rowid");
    QList<sql::SqlStatement> out;
    if (!indexed) {
        statement.sql = part(rowid, table, mayContain);
    } else {
        const trigram_index::Candidates candidates =
            trigram_index::candidates(tables, *scanned.table, *indexed, alias, coverage);
        QStringList parts;
        if (!candidates.from.isEmpty())
            parts.append(part(candidates.order, candidates.from, candidates.match));
        // A merge of reads in row id order, not a sort.
        for (const QString &rest : candidates.rest)
            parts.append(part(rowid, table,
                              rest.isEmpty()
                                  ? mayContain
                                  : sql::SqlExpr{rest + QStringLiteral(" AND ") + mayContain.sql,
                                                 mayContain.args}));
        statement.sql = parts.join(QStringLiteral(" UNION ALL "));
        if (!candidates.after.isEmpty()) {
            statement.sql += QStringLiteral(" ORDER BY 1");
            out.append(std::exchange(statement, {}));
            statement.sql = part(
                rowid, table,
                {candidates.after + QStringLiteral(" AND ") + mayContain.sql, mayContain.args});
        }
    }
    statement.sql += QStringLiteral(" ORDER BY 1");
    out.append(std::move(statement));
    return out;
}

struct Found
{
    QList<SearchResult> hits;
    bool fromIndex = false;
    // The indexes were neither complete nor being built: a build is due.
    bool unprepared = false;
};

QCoro::Task<> prepareIndexes(std::shared_ptr<AppDatabase> database, std::shared_ptr<int> preparing)
{
    // Slices sized to take about 8 ms each, whatever the machine and its load: a search typed
    // meanwhile waits for the slice under way (a slice of 1,024 rows took 10 ms of CPU here at
    // 100,000 entries, and 40 to 120 ms on a loaded machine).
    constexpr qint64 kSliceNs = 8'000'000;
    qint64 rows = 512;
    const AppDatabaseTables *tables = &database->tables();
    ++*preparing;
    const auto done = qScopeGuard([preparing] { --*preparing; });
    try {
        for (;;) {
            auto step = database->run([tables, rows](sql::SqlConnection &c) {
                QElapsedTimer timer;
                timer.start();
                const bool complete = trigram_index::prepare(c, *tables, rows);
                return std::pair(complete, std::max<qint64>(timer.nsecsElapsed(), 1));
            });
            const auto [complete, took] = co_await step;
            if (complete)
                co_return;
            // Halfway to the size that would have taken the time aimed at, so that one slice
            // that merged the index's segments does not swing the next.
            const double aimed = double(rows) * double(kSliceNs) / double(took);
            rows = std::clamp(qint64(std::sqrt(aimed * double(rows))), qint64(64), qint64(8192));
        }
    } catch (const StateError &) {
        // Closed: the next connection prepares its own.
        if (!database->isClosed())
            throw;
    }
}

} // namespace

SearchService::SearchService(std::shared_ptr<AppDatabase> database, UuidGenerator uuid)
    : m_db(std::move(database))
    , m_uuid(std::move(uuid))
{}

QCoro::Task<> SearchService::prepare()
{
    return prepareIndexes(m_db, m_preparing);
}

QString SearchService::routeFor(const QString &type, const QString &id)
{
    return kestrune::routeFor(routeOf(type.toUtf8()), id.toUtf8());
}

QCoro::Task<QList<SearchResult>> SearchService::search(QString query,
                                                       std::optional<QString> contextId,
                                                       std::shared_ptr<SearchTicket> ticket)
{
    const auto issued = std::chrono::steady_clock::now();
    const auto database = m_db;
    const UuidGenerator uuid = m_uuid;
    const std::shared_ptr<int> preparing = m_preparing;
    const AppDatabaseTables *tables = &database->tables();
    const QString needle = query.toLower();

    // The index and, on a miss, the inventory tables in one job: the rows are filtered where
    // they are read instead of all crossing to this thread.
    const auto cancelled = [ticket] {
        if (ticket && ticket->cancelled.load())
            throw StateError(QStringLiteral("Search cancelled"));
    };
    auto scan = [tables, needle, contextId, ticket, cancelled, issued, uuid,
                 query](sql::SqlConnection &c) {
        // Given up while it waited behind other jobs: nothing to do.
        cancelled();
        const Matcher matcher(needle);
        c.registerTextPredicate(kMayContain, -1, mayContainAny);
        const std::optional<trigram_index::Query> indexed = trigram_index::query(needle);
        // Not waiting for indexes still being built: what they hold so far is read from them,
        // the rest from the tables.
        const trigram_index::Coverage coverage =
            indexed ? trigram_index::coverage(c, *tables) : trigram_index::Coverage{};
        const auto rows = [&](const Scanned &scanned) {
            return candidateRows(*tables, scanned, indexed, coverage, needle, contextId);
        };
        Hits hits(c, ticket, issued);
        const auto &index = tables->searchIndex;
        for (const sql::SqlStatement &statement :
             rows({&index,
                   &index.contextId,
                   {&index.title, &index.body, &index.entityType, &index.entityId},
                   2})) {
            hits.read(statement, [&](const sql::SqlRowView &row) {
                hits.checkCancelled();
                const QByteArrayView title = row.text(1);
                if (!matcher.matches(title) && !matcher.matches(row.text(2)))
                    return;
                const QByteArrayView type = row.text(3);
                hits.append(routeOf(type), type, title, row.text(4));
            });
        }
        Found found;
        found.unprepared = indexed && !coverage.complete && !coverage.building;
        found.fromIndex = !hits.list.isEmpty();
        if (found.fromIndex) {
            found.hits = std::move(hits.list);
            return found;
        }

        // Providers carry no context, so the context filter does not apply to them.
        const auto &resources = tables->resources;
        const auto &alerts = tables->alerts;
        const auto &providers = tables->providers;
        const auto &events = tables->events;
        const std::pair<Scanned, const Route *> fallbacks[] = {
            {{&resources, &resources.contextId, {&resources.name, &resources.id}, 1}, &kResource},
            {{&alerts, &alerts.contextId, {&alerts.title, &alerts.id}, 1}, &kAlert},
            {{&providers, nullptr, {&providers.name, &providers.id}, 1}, &kProvider},
            {{&events, &events.contextId, {&events.eventType, &events.id}, 1}, &kEvent},
        };
        for (const auto &[scanned, route] : fallbacks) {
            for (const sql::SqlStatement &statement : rows(scanned)) {
                hits.read(statement, [&, route = route](const sql::SqlRowView &row) {
                    hits.checkCancelled();
                    const QByteArrayView title = row.text(1);
                    if (matcher.matches(title))
                        hits.append(route, {}, title, row.text(2));
                });
            }
        }
        found.hits = std::move(hits.list);
        // Recorded in the same job, so that the answer waits for nothing queued behind it.
        cancelled();
        const sql::SqlStatement record = SearchIndexService::recordQueryStatement(
            tables->searchIndex, uuid(), contextId.value_or(QStringLiteral("personal")), query,
            QString::number(found.hits.size()) + QStringLiteral(" results"));
        c.execute(record);
        c.markTableChanged(tables->searchIndex.actualTableName());
        return found;
    };
    // Ahead of the store's bulk work (a pull, a page's full read, the preparation's slices).
    Found found = co_await database->runInteractive(std::move(scan));
    // Indexes no one builds (another connection wrote the file since they were made): built
    // anew in the background, while searches read the tables.
    if (found.unprepared && *preparing == 0)
        detach(prepareIndexes(database, preparing));
    if (!found.fromIndex)
        cancelled();
    co_return found.hits;
}

} // namespace kestrune
