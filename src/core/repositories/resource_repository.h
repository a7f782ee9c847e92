#pragma once

#include "core/models/resource_model.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

/// Resources with their capability names and area assignments.
class ResourceRepository
{
public:
    virtual ~ResourceRepository() = default;

    /// The resources of the provider and/or context when given (both must match when both
    /// are); no promised order.
    virtual QCoro::Task<QList<ResourceModel>>
    getAll(std::optional<QString> providerId = std::nullopt,
           std::optional<QString> contextId = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<ResourceModel>> getById(QString id) = 0;
    /// The stored resources among `ids` (unknown ones are left out); no promised order. For
    /// pages that need a few resources of a large home by id.
    virtual QCoro::Task<QList<ResourceModel>> getByIds(QStringList ids) = 0;
    /// Writes the resource, then replaces its capability rows with its capability list.
    virtual QCoro::Task<> upsert(ResourceModel resource) = 0;
    /// Upserts the resources in order, in one transaction, with the outcome of upserting each
    /// in turn: when one fails, those before it stay written and its error is thrown. For the
    /// pull, whose resources carry its own clock as their times: a stored resource that would
    /// change in nothing but its created and updated times keeps its row, times included, and
    /// capability rows are rewritten only when the list differs from the stored one.
    virtual QCoro::Task<> upsertAll(QList<ResourceModel> resources) = 0;
    /// Removes the resource with its capabilities and area assignments; its events, alerts,
    /// relationships, favourites and scene steps stay.
    virtual QCoro::Task<> remove(QString id) = 0;
};

} // namespace kestrune
