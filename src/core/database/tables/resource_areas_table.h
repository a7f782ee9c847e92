#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `resource_areas`. Assignments of resources to areas, one row per pair.
struct ResourceArea
{
    QString resourceId;
    QString areaId;

    KESTRUNE_SQL_ROW_RECORD(ResourceArea)
};

/// Insert/update record of `resource_areas`: each column absent, or present with a value.
struct ResourceAreasCompanion
{
    sql::Value<QString> resourceId;
    sql::Value<QString> areaId;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ResourceAreasCompanion insert(QString resourceId, QString areaId);

    KESTRUNE_SQL_COMPANION(ResourceAreasCompanion)
};

/// Description of `resource_areas` with its columns by field name.
class ResourceAreasTable : public sql::Table<ResourceArea, ResourceAreasCompanion>
{
public:
    explicit ResourceAreasTable(const QString &alias = {});

    sql::Column<QString> resourceId;
    sql::Column<QString> areaId;
};

size_t qHash(const ResourceArea &row, size_t seed = 0);

} // namespace kestrune::db
