/*
 * Binds the columns of the areas table to its row and companion types, and builds the companion
 * for an insert.
 */
#include "core/database/tables/areas_table.h"

namespace kestrune::db {

AreasTable::AreasTable(const QString &alias)
    : Table(QStringLiteral("areas"), QStringLiteral("Area"), QStringLiteral("AreasCompanion"),
            alias)
    , id(column("id", &Area::id, &AreasCompanion::id))
    , name(column("name", &Area::name, &AreasCompanion::name))
    , description(column("description", &Area::description, &AreasCompanion::description))
{
    setPrimaryKey({"id"});
}

AreasCompanion AreasCompanion::insert(QString id, QString name,
                                      sql::Value<std::optional<QString>> description)
{
    AreasCompanion record;
    record.id = std::move(id);
    record.name = std::move(name);
    // Passed on as received: an omitted description stays absent, which differs from one given as
    // nullopt. rowid is left unset.
    record.description = std::move(description);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Area, AreasCompanion, AreasTable)

} // namespace kestrune::db
