#pragma once

#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrune {

/// Rebuilds the user's search index from the inventory tables; the synchronisation calls it
/// after each pull.
class SearchIndexService
{
public:
    explicit SearchIndexService(std::shared_ptr<AppDatabase> database);

    /// Empties the index (recorded queries included), then writes one entry per resource,
    /// alert, provider and event, in that order, all in one transaction: a failure leaves the
    /// index as it was before.
    QCoro::Task<> rebuild();

private:
    std::shared_ptr<AppDatabase> m_db;
};

/// Follows the active user's database.
inline const Provider<std::shared_ptr<SearchIndexService>> searchIndexServiceProvider{
    "searchIndexServiceProvider",
    [](Ref &ref) { return std::make_shared<SearchIndexService>(ref.watch(appDatabaseProvider)); }};

} // namespace kestrune
