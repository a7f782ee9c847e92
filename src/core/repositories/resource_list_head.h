#pragma once

#include "core/database/app_database.h"
#include "core/models/resource_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestrune {

/// The first resources of a list and how many each rank of the whole list holds.
struct ResourceListHead
{
    QList<ResourceModel> resources;
    QList<int> rankCounts;
};

/// The first `limit` resources of the context (every context for none) in list order: ranked by
/// type (0 for a type not in `rankedTypes`, i + 1 for rankedTypes[i]), then by name with ASCII
/// letters case-folded, then as stored; with how many resources of the context each rank holds.
/// For a page's first screen of a large home: only these few are read and decoded.
QCoro::Task<ResourceListHead> readResourceListHead(std::shared_ptr<AppDatabase> database,
                                                   std::optional<QString> contextId,
                                                   QStringList rankedTypes, int limit);

} // namespace kestrune
