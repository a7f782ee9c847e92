#include "core/search/search_service.h"

#include "core/search/trigram_index.h"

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

// Whether the lower case of the text contains the lower-case query. When both are ASCII a
// comparison without case says the same without building the lower case (a search with a common
// word decides thousands of rows).
bool contains(const QString &text, const QString &lowerQuery, bool asciiQuery)
{
    if (asciiQuery && isAscii(text))
        return QStringView(text).contains(lowerQuery, Qt::CaseInsensitive);
    return text.toLower().contains(lowerQuery);
}

// search_may_contain(needle, text...), the SQL side of the search: whether the lower case of a
// text can contain the lower-case needle. An ASCII text is decided here (its lower case is ASCII
// folding, whatever Qt's tables say for other characters); any other text passes, and every row
// that passes is decided by contains() with the needle as given, so the hits stay exactly those
// of contains() while most rows never leave SQLite.
const QString kMayContain = QStringLiteral("search_may_contain");

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool mayContain(QByteArrayView text, QByteArrayView needle)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    if (needle.isEmpty())
        return true;
    // A needle with other characters is never found below, as an ASCII text has no such byte.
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

bool mayContainAny(std::span<const QByteArrayView> arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (mayContain(arguments[i], arguments[0]))
            return true;
    }
    return false;
}

sql::SqlExpr mayContainExpr(const QString &needle,
                            std::initializer_list<const sql::ColumnInfo *> columns)
{
    QString sql = kMayContain + QStringLiteral("(?");
    for (const sql::ColumnInfo *column : columns)
        sql += QStringLiteral(", ") + column->quotedName();
    return {sql + QLatin1Char(')'), {needle}};
}

// The rows a select without ordering gives, in the same order.
const QList<sql::OrderingTerm> kScanOrder = {{QStringLiteral("rowid")}};

sql::SelectOptions candidates(sql::SqlExpr match, const std::optional<QString> &contextId,
                              const sql::Column<QString> *contextColumn)
{
    sql::SelectOptions options;
    options.where =
        contextId && contextColumn ? contextColumn->equals(*contextId) && match : std::move(match);
    options.orderBy = kScanOrder;
    return options;
}

struct Found
{
    QList<SearchResult> hits;
    bool fromIndex = false;
};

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
    const AppDatabaseTables *tables = &database->tables();
    const QString needle = query.toLower();

    // The index and, on a miss, the inventory tables in one job: the rows are filtered where
    // they are read instead of all crossing to this thread.
    auto scan = [tables, needle, contextId](sql::SqlConnection &c) {
        const bool ascii = isAscii(needle);
        const auto contains = [&needle, ascii](const QString &text) {
            return kestrune::contains(text, needle, ascii);
        };
        c.registerTextPredicate(kMayContain, -1, mayContainAny);
        // Which rows can hold the text: the indexes' candidates, or for a needle they cannot
        // answer, the rows the ASCII test lets through.
        const std::optional<trigram_index::Query> indexed = trigram_index::query(needle);
        if (indexed)
            trigram_index::ensure(c, *tables);
        const auto filter = [&](const sql::TableInfo &table,
                                std::initializer_list<const sql::ColumnInfo *> columns) {
            return indexed ? trigram_index::candidates(table, *indexed)
                           : mayContainExpr(needle, columns);
        };
        Found found;
        const auto &index = tables->searchIndex;
        // Only the four columns a hit needs: a common word brings thousands of rows.
        const sql::SelectOptions options =
            candidates(filter(index, {&index.title, &index.body}), contextId, &index.contextId);
        const sql::SqlStatement entriesStatement{
            QStringLiteral("SELECT ") + index.entityType.quotedName() + QStringLiteral(", ") +
                index.entityId.quotedName() + QStringLiteral(", ") + index.title.quotedName() +
                QStringLiteral(", ") + index.body.quotedName() + QStringLiteral(" FROM ") +
                sql::quoteIdentifier(index.actualTableName()) + QStringLiteral(" WHERE ") +
                options.where->sql + QStringLiteral(" ORDER BY rowid"),
            options.where->args};
        const QList<sql::SqlRow> entries = c.select(entriesStatement);
        for (const sql::SqlRow &row : entries) {
            const QString &type = row.at(0).text();
            const QString &title = row.at(2).text();
            if (contains(title) || contains(row.at(3).text()))
                found.hits.append({type, title, routeFor(type, row.at(1).text())});
        }
        found.fromIndex = !found.hits.isEmpty();
        if (found.fromIndex)
            return found;

        const auto &resources = tables->resources;
        const QList<db::Resource> resourceRows =
            c.select(resources, candidates(filter(resources, {&resources.name}), contextId,
                                           &resources.contextId));
        for (const db::Resource &row : resourceRows) {
            if (contains(row.name))
                found.hits.append({QStringLiteral("resource"), row.name,
                                   routeFor(QStringLiteral("resource"), row.id)});
        }
        const auto &alerts = tables->alerts;
        const QList<db::Alert> alertRows = c.select(
            alerts, candidates(filter(alerts, {&alerts.title}), contextId, &alerts.contextId));
        for (const db::Alert &row : alertRows) {
            if (contains(row.title))
                found.hits.append({QStringLiteral("alert"), row.title, QStringLiteral("/alerts")});
        }
        // Providers carry no context, so the context filter does not apply to them.
        const auto &providers = tables->providers;
        const QList<db::Provider> providerRows = c.select(
            providers, candidates(filter(providers, {&providers.name}), contextId, nullptr));
        for (const db::Provider &row : providerRows) {
            if (contains(row.name))
                found.hits.append(
                    {QStringLiteral("provider"), row.name, QStringLiteral("/settings/providers")});
        }
        const auto &events = tables->events;
        const QList<db::Event> eventRows = c.select(
            events, candidates(filter(events, {&events.eventType}), contextId, &events.contextId));
        for (const db::Event &row : eventRows) {
            if (contains(row.eventType))
                found.hits.append(
                    {QStringLiteral("event"), row.eventType, QStringLiteral("/settings/events")});
        }
        return found;
    };
    Found found = co_await database->run(std::move(scan));
    if (found.fromIndex)
        co_return found.hits;

    const auto written = db::SearchIndexCompanion::insert(
        QStringLiteral("query"), uuid(), contextId.value_or(QStringLiteral("personal")), query,
        QString::number(found.hits.size()) + QStringLiteral(" results"));
    co_await database->upsert(database->searchIndex(), written);
    co_return found.hits;
}

} // namespace kestrune
