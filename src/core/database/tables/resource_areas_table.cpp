/*
 * Binds the two `resource_areas` columns to the row and companion fields and builds insert records
 * in which both are required.
 */
#include "core/database/tables/resource_areas_table.h"

namespace kestrune::db {

ResourceAreasTable::ResourceAreasTable(const QString &alias)
    : Table(QStringLiteral("resource_areas"), QStringLiteral("ResourceArea"),
            QStringLiteral("ResourceAreasCompanion"), alias)
    , resourceId(
          column("resource_id", &ResourceArea::resourceId, &ResourceAreasCompanion::resourceId))
    , areaId(column("area_id", &ResourceArea::areaId, &ResourceAreasCompanion::areaId))
{
    // Both columns form the key: r1 can be in areas a1 and a2, and a1 can hold r1 and r2, but the
    // pair r1, a1 exists once.
    setPrimaryKey({"resource_id", "area_id"});
}

ResourceAreasCompanion ResourceAreasCompanion::insert(QString resourceId, QString areaId)
{
    ResourceAreasCompanion record;
    record.resourceId = std::move(resourceId);
    record.areaId = std::move(areaId);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(ResourceArea, ResourceAreasCompanion, ResourceAreasTable)

} // namespace kestrune::db
