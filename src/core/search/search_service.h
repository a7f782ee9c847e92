#pragma once

#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/search/search_result.h"
#include "core/search/uuid_v4.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestrune {

/// The global search over the user's index, with a scan of the inventory tables when the
/// index has no hit.
class SearchService
{
public:
    explicit SearchService(std::shared_ptr<AppDatabase> database, UuidGenerator uuid = uuidV4);

    /// The hits for the text (case ignored, not trimmed) in the context, or in every context
    /// without one. With no hit in the index the inventory tables are scanned, and the query
    /// is recorded in the index with the number of those hits. A cancelled ticket ends the
    /// search without a result and without recording anything.
    QCoro::Task<QList<SearchResult>> search(QString query,
                                            std::optional<QString> contextId = std::nullopt,
                                            std::shared_ptr<SearchTicket> ticket = {});

    /// Builds the connection's search indexes, a slice at a time so that other work on the
    /// store waits little behind it; a search meanwhile reads what they hold and the tables for
    /// the rest, and one that finds them neither built nor being built starts this. Once built,
    /// the store keeps them up to date after each write. Completes when they are ready; ends
    /// early, without an error, when the store closes.
    QCoro::Task<> prepare();

    /// How many hits `SearchTicket::firstHits` is given at most.
    static constexpr qsizetype kFirstHits = 64;

    /// Where a hit of this entity type goes.
    static QString routeFor(const QString &type, const QString &id);

private:
    std::shared_ptr<AppDatabase> m_db;
    UuidGenerator m_uuid;
    // How many preparations of this service are under way.
    std::shared_ptr<int> m_preparing = std::make_shared<int>(0);
};

/// Follows the active user's database.
inline const Provider<std::shared_ptr<SearchService>> searchServiceProvider{
    "searchServiceProvider",
    [](Ref &ref) { return std::make_shared<SearchService>(ref.watch(appDatabaseProvider)); }};

} // namespace kestrune
