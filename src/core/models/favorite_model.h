#pragma once

#include <QString>

namespace kestrune {

/// A resource that the user marked as favourite in one context.
struct FavoriteModel
{
    QString resourceId;
    /// Position among the favourites, ascending.
    qint64 sortOrder = 0;
    QString contextId;

    bool operator==(const FavoriteModel &) const = default;
};

} // namespace kestrune
