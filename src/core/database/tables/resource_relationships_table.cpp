/*
 * Binds the `resource_relationships` columns to the row and companion fields and builds insert
 * records for them. The three columns are all required and together form the key, so a row has no
 * data beyond its own identity.
 */
#include "core/database/tables/resource_relationships_table.h"

namespace kestrune::db {

ResourceRelationshipsTable::ResourceRelationshipsTable(const QString &alias)
    : Table(QStringLiteral("resource_relationships"), QStringLiteral("ResourceRelationship"),
            QStringLiteral("ResourceRelationshipsCompanion"), alias)
    , sourceId(column("source_id", &ResourceRelationship::sourceId,
                      &ResourceRelationshipsCompanion::sourceId))
    , targetId(column("target_id", &ResourceRelationship::targetId,
                      &ResourceRelationshipsCompanion::targetId))
    , relationshipType(column("relationship_type", &ResourceRelationship::relationshipType,
                              &ResourceRelationshipsCompanion::relationshipType))
{
    // The type is part of the key, so one source and target may be linked several times with
    // different types. Direction counts too: a to b and b to a are separate rows.
    setPrimaryKey({"source_id", "target_id", "relationship_type"});
}

// All three arguments are QString, so swapping source and target compiles and reverses the link.
ResourceRelationshipsCompanion
ResourceRelationshipsCompanion::insert(QString sourceId, QString targetId, QString relationshipType)
{
    ResourceRelationshipsCompanion record;
    record.sourceId = std::move(sourceId);
    record.targetId = std::move(targetId);
    record.relationshipType = std::move(relationshipType);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(ResourceRelationship, ResourceRelationshipsCompanion,
                         ResourceRelationshipsTable)

} // namespace kestrune::db
