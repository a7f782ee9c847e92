/*
 * Lists favorites by their stored sort order, for one context or for all, and upserts them one at
 * a time.
 */
#include "core/repositories/sql_favorite_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

SqlFavoriteRepository::SqlFavoriteRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<FavoriteModel>> SqlFavoriteRepository::getAll(std::optional<QString> contextId)
{
    const auto database = m_db;
    const auto &table = database->favorites();
    sql::SelectOptions options{.orderBy = {table.sortOrder.asc()}};
    // Without a context the order runs across contexts: orders 0 and 1 in one and 0 in another
    // give both 0s before the 1, so the contexts come out mixed.
    if (contextId)
        options.where = table.contextId.equals(*contextId);
    const QList<db::Favorite> rows = co_await database->select(table, options);
    QList<FavoriteModel> favorites;
    favorites.reserve(rows.size());
    for (const db::Favorite &row : rows)
        favorites.append(ModelMappers::toFavorite(row));
    co_return favorites;
}

QCoro::Task<> SqlFavoriteRepository::upsert(FavoriteModel favorite)
{
    const auto database = m_db;
    const auto written = ModelMappers::fromFavorite(favorite);
    co_await database->upsert(database->favorites(), written);
}

} // namespace kestrune
