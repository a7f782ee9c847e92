#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace kestrune {

/// One hit of the global search.
struct SearchResult
{
    /// The entity type ("resource", "alert", "provider", "event", "query", ...).
    QString type;
    QString title;
    /// Where the search overlay goes when the hit is chosen.
    QString route;

    bool operator==(const SearchResult &) const = default;
};

/// A caller's hold on one search. Setting `cancelled` stops the search's work where it stands
/// (it then fails with a StateError), as when a newer keystroke has made it useless. `firstHits`,
/// when set, is called at most once from the store's worker thread with the first hits as soon
/// as there are enough to fill a screen, or with the fewer found so far (one at least) when the
/// search is still reading `firstScreenDue` after it was asked for: they are always the first
/// hits of the full list the search gives.
struct SearchTicket
{
    std::atomic<bool> cancelled = false;
    std::function<void(const QList<SearchResult> &)> firstHits;
    std::chrono::milliseconds firstScreenDue{20};
};

} // namespace kestrune
