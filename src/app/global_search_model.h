#pragma once

#include "core/search/search_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestrune {

/// One hit of the local search index, as the search service returns it.
using SearchHit = SearchResult;

/// The global search overlay's state. Every change of the query starts a new search; only
/// the newest search's outcome is shown (a generation counter drops older ones).
class GlobalSearchModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    /// "hint", "loading", "empty" or "results".
    Q_PROPERTY(QString status READ status NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)

public:
    /// Searches the query in the active context's part of the index.
    using Search = std::function<QCoro::Task<QList<SearchHit>>(QString query)>;

    explicit GlobalSearchModel(Search search, QObject *parent = nullptr);
    ~GlobalSearchModel() override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    /// Empties the query; the overlay starts empty each time it opens.
    Q_INVOKABLE void reset() { setQuery(QString()); }

    QString status() const { return m_status; }
    QVariantList results() const { return m_results; }

    /// The icon of a hit's type word.
    Q_INVOKABLE static QString iconFor(const QString &type);

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();

private:
    QCoro::Task<> run(QString query, quint64 generation);
    void setOutcome(const QString &status, QVariantList results);

    Search m_search;
    QString m_query;
    QString m_status = QStringLiteral("hint");
    QVariantList m_results;
    bool m_haveOutcome = false;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kestrune
