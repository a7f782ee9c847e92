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

    /// Gives the index one entry per resource, alert, provider and event, in that order, and
    /// no recorded query, all in one transaction: a failure leaves the index as it was before.
    /// Only the entries of rows written since the last rebuild are written again, unless the
    /// index or the file was written by anything else.
    QCoro::Task<> rebuild();

    /// The upsert of a recorded query (its id, context, text and body), placed after every
    /// entry of the index.
    static sql::SqlStatement recordQueryStatement(const db::SearchIndexTable &index,
                                                  const QString &id, const QString &contextId,
                                                  const QString &query, const QString &body);

private:
    std::shared_ptr<AppDatabase> m_db;
};

/// Follows the active user's database.
inline const Provider<std::shared_ptr<SearchIndexService>> searchIndexServiceProvider{
    "searchIndexServiceProvider",
    [](Ref &ref) { return std::make_shared<SearchIndexService>(ref.watch(appDatabaseProvider)); }};

} // namespace kestrune
