#include "app/global_search_model.h"

#include "core/common/async.h"

namespace kestrune {

GlobalSearchModel::GlobalSearchModel(Search search, QObject *parent)
    : QObject(parent)
    , m_search(std::move(search))
{}

GlobalSearchModel::~GlobalSearchModel()
{
    *m_alive = false;
}

void GlobalSearchModel::setQuery(const QString &query)
{
    if (query == m_query && m_generation > 0)
        return;
    m_query = query;
    const quint64 generation = ++m_generation;
    Q_EMIT queryChanged();
    if (query.isEmpty()) {
        m_haveOutcome = false;
        setOutcome(QStringLiteral("hint"), {});
        return;
    }
    // The previous results stay until the new outcome arrives.
    if (!m_haveOutcome)
        setOutcome(QStringLiteral("loading"), {});
    detach(run(query, generation));
}

QCoro::Task<> GlobalSearchModel::run(QString query, quint64 generation)
{
    auto alive = m_alive;
    QList<SearchHit> hits;
    bool failed = false;
    try {
        hits = co_await m_search(query);
    } catch (...) {
        failed = true;
    }
    if (!*alive || generation != m_generation)
        co_return;
    if (failed) {
        // No error text: the indicator stays until the query changes.
        m_haveOutcome = false;
        setOutcome(QStringLiteral("loading"), {});
        co_return;
    }
    m_haveOutcome = true;
    QVariantList rows;
    for (const SearchHit &hit : hits) {
        rows << QVariantMap{{QStringLiteral("type"), hit.type},
                            {QStringLiteral("title"), hit.title},
                            {QStringLiteral("route"), hit.route},
                            {QStringLiteral("icon"), iconFor(hit.type)}};
    }
    setOutcome(rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("results"), rows);
}

void GlobalSearchModel::setOutcome(const QString &status, QVariantList results)
{
    m_status = status;
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

QString GlobalSearchModel::iconFor(const QString &type)
{
    if (type == QLatin1String("resource"))
        return QStringLiteral("devices");
    if (type == QLatin1String("alert"))
        return QStringLiteral("notifications_active");
    if (type == QLatin1String("event"))
        return QStringLiteral("timeline");
    if (type == QLatin1String("provider"))
        return QStringLiteral("hub");
    return QStringLiteral("search");
}

} // namespace kestrune
