#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `favorites`. Resources pinned by the user, per context.
struct Favorite
{
    QString resourceId;
    QString contextId;
    qint64 sortOrder = 0;

    KESTRUNE_SQL_ROW_RECORD(Favorite)
};

/// Insert/update record of `favorites`: each column absent, or present with a value.
struct FavoritesCompanion
{
    sql::Value<QString> resourceId;
    sql::Value<QString> contextId;
    sql::Value<qint64> sortOrder;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static FavoritesCompanion insert(QString resourceId, qint64 sortOrder,
                                     sql::Value<QString> contextId = {});

    KESTRUNE_SQL_COMPANION(FavoritesCompanion)
};

/// Description of `favorites` with its columns by field name.
class FavoritesTable : public sql::Table<Favorite, FavoritesCompanion>
{
public:
    explicit FavoritesTable(const QString &alias = {});

    sql::Column<QString> resourceId;
    sql::Column<QString> contextId;
    sql::Column<qint64> sortOrder;
};

size_t qHash(const Favorite &row, size_t seed = 0);

} // namespace kestrune::db
