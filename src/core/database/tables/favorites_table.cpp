/*
 * Binds the `favorites` columns to the row and companion fields and builds insert records, with
 * the context optional.
 */
#include "core/database/tables/favorites_table.h"

namespace kestrune::db {

FavoritesTable::FavoritesTable(const QString &alias)
    : Table(QStringLiteral("favorites"), QStringLiteral("Favorite"),
            QStringLiteral("FavoritesCompanion"), alias)
    , resourceId(column("resource_id", &Favorite::resourceId, &FavoritesCompanion::resourceId))
    , contextId(column("context_id", &Favorite::contextId, &FavoritesCompanion::contextId,
                       sql::withDefault(QStringLiteral("personal"))))
    , sortOrder(column("sort_order", &Favorite::sortOrder, &FavoritesCompanion::sortOrder))
{
    // The key is the pair, given by SQL names rather than field names. Resource r1 can be a
    // favorite in both "personal" and "work", but a second r1 row in "personal" collides.
    setPrimaryKey({"resource_id", "context_id"});
}

FavoritesCompanion FavoritesCompanion::insert(QString resourceId, qint64 sortOrder,
                                              sql::Value<QString> contextId)
{
    FavoritesCompanion record;
    record.resourceId = std::move(resourceId);
    // Omitting the context leaves it to the "personal" default, and that value then counts in the
    // key.
    record.contextId = std::move(contextId);
    record.sortOrder = std::move(sortOrder);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Favorite, FavoritesCompanion, FavoritesTable)

} // namespace kestrune::db
