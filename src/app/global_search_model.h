#pragma once

#include "core/search/search_result.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestrune {

/// One hit of the local search index, as the search service returns it.
using SearchHit = SearchResult;

/// The hits the overlay lists: roles hitType, hitTitle, hitRoute and hitIcon.
class GlobalSearchResults : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { TypeRole = Qt::UserRole + 1, TitleRole, RouteRole, IconRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<SearchHit> &hits() const { return m_hits; }
    /// Shows these hits, by rows: the rows both lists have are changed in place (untouched when
    /// the new list begins with the hits shown, as the rest of the same search does) and only
    /// the difference in length is inserted or removed.
    void setHits(QList<SearchHit> hits);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<SearchHit> m_hits;
};

/// The global search overlay's state. Every change of the query starts a new search and
/// cancels the one before; only the newest search's outcome is shown (a generation counter
/// drops older ones), its first screen of hits as soon as the search has found them.
class GlobalSearchModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    /// "hint", "loading", "empty" or "results".
    Q_PROPERTY(QString status READ status NOTIFY resultsChanged)
    Q_PROPERTY(QAbstractItemModel *results READ resultModel CONSTANT)

public:
    /// Searches the query in the active context's part of the index; the ticket is the
    /// search service's (cancelled by the next query, first hits reported through it).
    using Search = std::function<QCoro::Task<QList<SearchHit>>(
        QString query, std::shared_ptr<SearchTicket> ticket)>;

    explicit GlobalSearchModel(Search search, QObject *parent = nullptr);
    ~GlobalSearchModel() override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    /// Empties the query; the overlay starts empty each time it opens.
    Q_INVOKABLE void reset() { setQuery(QString()); }

    QString status() const { return m_status; }
    /// The hits shown.
    const QList<SearchHit> &results() const { return m_results.hits(); }
    QAbstractItemModel *resultModel() { return &m_results; }

    /// While no query is typed, holds `count` blank rows and still shows the hint: a view makes
    /// their delegates ahead of the first query, keeps them once they go (0 removes them) and
    /// gives them to that query's rows. A query replaces them.
    Q_INVOKABLE void prepareRows(int count);

    /// The icon of a hit's type word.
    Q_INVOKABLE static QString iconFor(const QString &type);

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();

private:
    QCoro::Task<> run(QString query, quint64 generation, std::shared_ptr<SearchTicket> ticket);
    void setOutcome(const QString &status, QList<SearchHit> results);

    Search m_search;
    QString m_query;
    QString m_status = QStringLiteral("hint");
    GlobalSearchResults m_results;
    bool m_haveOutcome = false;
    // The current query's first hits as shown: the whole outcome keeps them on their rows.
    QList<SearchHit> m_shownFirst;
    quint64 m_generation = 0;
    std::shared_ptr<SearchTicket> m_ticket;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kestrune
