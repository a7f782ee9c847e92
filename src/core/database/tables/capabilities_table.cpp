/*
 * Binds the two columns of the capabilities table to its row and companion types, and builds the
 * companion for an insert.
 */
#include "core/database/tables/capabilities_table.h"

namespace kestrune::db {

CapabilitiesTable::CapabilitiesTable(const QString &alias)
    : Table(QStringLiteral("capabilities"), QStringLiteral("Capability"),
            QStringLiteral("CapabilitiesCompanion"), alias)
    , resourceId(column("resource_id", &Capability::resourceId, &CapabilitiesCompanion::resourceId))
    , capabilityName(column("capability_name", &Capability::capabilityName,
                            &CapabilitiesCompanion::capabilityName))
{
    // The key spans both columns: a resource can have many capabilities and a name can recur
    // across resources, but each pair is stored once.
    setPrimaryKey({"resource_id", "capability_name"});
}

CapabilitiesCompanion CapabilitiesCompanion::insert(QString resourceId, QString capabilityName)
{
    CapabilitiesCompanion record;
    record.resourceId = std::move(resourceId);
    record.capabilityName = std::move(capabilityName);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Capability, CapabilitiesCompanion, CapabilitiesTable)

} // namespace kestrune::db
