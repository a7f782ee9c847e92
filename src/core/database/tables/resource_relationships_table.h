#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `resource_relationships`. Topology links between resources.
struct ResourceRelationship
{
    QString sourceId;
    QString targetId;
    QString relationshipType;

    KESTRUNE_SQL_ROW_RECORD(ResourceRelationship)
};

/// Insert/update record of `resource_relationships`: each column absent, or present with a value.
struct ResourceRelationshipsCompanion
{
    sql::Value<QString> sourceId;
    sql::Value<QString> targetId;
    sql::Value<QString> relationshipType;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ResourceRelationshipsCompanion insert(QString sourceId, QString targetId,
                                                 QString relationshipType);

    KESTRUNE_SQL_COMPANION(ResourceRelationshipsCompanion)
};

/// Description of `resource_relationships` with its columns by field name.
class ResourceRelationshipsTable
    : public sql::Table<ResourceRelationship, ResourceRelationshipsCompanion>
{
public:
    explicit ResourceRelationshipsTable(const QString &alias = {});

    sql::Column<QString> sourceId;
    sql::Column<QString> targetId;
    sql::Column<QString> relationshipType;
};

size_t qHash(const ResourceRelationship &row, size_t seed = 0);

} // namespace kestrune::db
