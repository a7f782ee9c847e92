#pragma once

#include "core/models/favorite_model.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

class FavoriteRepository
{
public:
    virtual ~FavoriteRepository() = default;

    /// The favourites of the context (of every context for none), by sort order.
    virtual QCoro::Task<QList<FavoriteModel>> getAll(std::optional<QString> contextId) = 0;
    /// The same resource in the same context gets the new sort order.
    virtual QCoro::Task<> upsert(FavoriteModel favorite) = 0;
};

} // namespace kestrune
