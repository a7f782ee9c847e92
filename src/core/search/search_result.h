#pragma once

#include <QString>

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

} // namespace kestrune
