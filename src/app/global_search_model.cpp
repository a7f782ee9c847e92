#include "app/global_search_model.h"

#include "core/common/async.h"

#include <QCoreApplication>
#include <QHash>
#include <QThreadPool>

#include <algorithm>

namespace kestrune {

namespace {

// A list this long takes milliseconds to free: the pool does it.
constexpr qsizetype kFreeElsewhere = 4096;

void release(QList<SearchHit> hits)
{
    if (hits.size() < kFreeElsewhere)
        return;
    QThreadPool::globalInstance()->start([gone = std::move(hits)]() mutable { gone.clear(); });
}

} // namespace

void GlobalSearchResults::setHits(QList<SearchHit> hits)
{
    const qsizetype shown = m_hits.size();
    const qsizetype next = hits.size();
    const qsizetype kept = std::min(shown, next);
    // Rows equal to those shown (the rest of the same search) stay as they are.
    const bool continues =
        kept > 0 && std::equal(m_hits.cbegin(), m_hits.cbegin() + kept, hits.cbegin());
    // The rows both lists have change in place, so the view keeps their delegates; only the
    // difference in length is inserted or removed.
    if (next > shown) {
        beginInsertRows({}, int(shown), int(next - 1));
        release(std::exchange(m_hits, std::move(hits)));
        endInsertRows();
    } else if (next < shown) {
        beginRemoveRows({}, int(next), int(shown - 1));
        release(std::exchange(m_hits, std::move(hits)));
        endRemoveRows();
    } else {
        release(std::exchange(m_hits, std::move(hits)));
    }
    if (kept > 0 && !continues)
        Q_EMIT dataChanged(index(0), index(int(kept - 1)));
}

int GlobalSearchResults::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant GlobalSearchResults::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchHit &hit = m_hits.at(index.row());
    switch (role) {
    case TypeRole:
        return hit.type;
    case TitleRole:
        return hit.title;
    case RouteRole:
        return hit.route;
    case IconRole:
        return GlobalSearchModel::iconFor(hit.type);
    default:
        return {};
    }
}

QHash<int, QByteArray> GlobalSearchResults::roleNames() const
{
    return {{TypeRole, "hitType"},
            {TitleRole, "hitTitle"},
            {RouteRole, "hitRoute"},
            {IconRole, "hitIcon"}};
}

namespace {

// The whole outcome with the hits already shown first, in their shown order. The outcome of
// 100,000 hits reaches the UI thread, so this stays linear: usually the shown hits are already
// its first rows, and otherwise they are found by route rather than compared with every hit.
QList<SearchHit> keepShownFirst(QList<SearchHit> hits, const QList<SearchHit> &shown)
{
    if (hits.size() >= shown.size() && std::equal(shown.cbegin(), shown.cend(), hits.cbegin()))
        return hits;
    QMultiHash<QString, qsizetype> shownByRoute;
    shownByRoute.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        shownByRoute.insert(shown.at(i).route, i);
    QList<bool> found(shown.size(), false);
    const auto markShown = [&](const SearchHit &hit) {
        bool any = false;
        for (auto it = shownByRoute.constFind(hit.route);
             it != shownByRoute.cend() && it.key() == hit.route; ++it) {
            if (shown.at(it.value()) == hit)
                any = found[it.value()] = true;
        }
        return any;
    };
    QList<SearchHit> rest;
    rest.reserve(hits.size());
    for (const SearchHit &hit : std::as_const(hits)) {
        if (!markShown(hit))
            rest << hit;
    }
    QList<SearchHit> ordered;
    ordered.reserve(rest.size() + shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (found.at(i))
            ordered << shown.at(i);
    }
    ordered << std::move(rest);
    return ordered;
}

} // namespace

GlobalSearchModel::GlobalSearchModel(Search search, QObject *parent)
    : QObject(parent)
    , m_search(std::move(search))
{}

GlobalSearchModel::~GlobalSearchModel()
{
    *m_alive = false;
    if (m_ticket)
        m_ticket->cancelled = true;
}

void GlobalSearchModel::setQuery(const QString &query)
{
    if (query == m_query && m_generation > 0)
        return;
    m_query = query;
    const quint64 generation = ++m_generation;
    m_shownFirst.clear();
    // The search before is of no use any more: its work stops where it stands.
    if (m_ticket)
        m_ticket->cancelled = true;
    m_ticket.reset();
    Q_EMIT queryChanged();
    if (query.isEmpty()) {
        m_haveOutcome = false;
        setOutcome(QStringLiteral("hint"), {});
        return;
    }
    // The previous results stay until the new outcome arrives.
    if (!m_haveOutcome)
        setOutcome(QStringLiteral("loading"), {});
    auto ticket = std::make_shared<SearchTicket>();
    // Called on the store's worker: the first screen of hits is shown on this thread.
    ticket->firstHits = [this, alive = m_alive, generation](const QList<SearchHit> &hits) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, generation, hits] {
                if (*alive && generation == m_generation && m_ticket) {
                    // Shown like a whole outcome: the next keystroke keeps them until its own.
                    m_haveOutcome = true;
                    m_shownFirst = hits;
                    setOutcome(QStringLiteral("results"), hits);
                }
            },
            Qt::QueuedConnection);
    };
    m_ticket = ticket;
    detach(run(query, generation, std::move(ticket)));
}

QCoro::Task<> GlobalSearchModel::run(QString query, quint64 generation,
                                     std::shared_ptr<SearchTicket> ticket)
{
    auto alive = m_alive;
    QList<SearchHit> hits;
    bool failed = false;
    try {
        hits = co_await m_search(query, ticket);
    } catch (...) {
        failed = true;
    }
    if (!*alive || generation != m_generation)
        co_return;
    // Done: first hits reported late are not shown over the whole list.
    m_ticket.reset();
    if (failed) {
        // No error text: the indicator stays until the query changes.
        m_haveOutcome = false;
        setOutcome(QStringLiteral("loading"), {});
        co_return;
    }
    // Rows already on screen stay where they are, under the user's pointer; the rest follow
    // in the search's own order.
    if (!m_shownFirst.isEmpty()) {
        hits = keepShownFirst(std::move(hits), std::exchange(m_shownFirst, {}));
    }
    m_haveOutcome = true;
    const QString status = hits.isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
    setOutcome(status, std::move(hits));
}

void GlobalSearchModel::setOutcome(const QString &status, QList<SearchHit> results)
{
    m_status = status;
    m_results.setHits(std::move(results));
    Q_EMIT resultsChanged();
}

void GlobalSearchModel::prepareRows(int count)
{
    if (!m_query.isEmpty())
        return;
    m_results.setHits(QList<SearchHit>(std::max(0, count)));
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
