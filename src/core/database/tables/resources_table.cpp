/*
 * Binds the typed `resources` columns to the row and companion fields and builds insert records
 * for them. Rows have two identities, their own id and the provider's pair of provider_id and
 * external_id, and the constructor declares a key for each. Columns with declared defaults are the
 * optional arguments of insert(); the rest must be supplied. The pull digest column is not bound
 * here, so neither Resource nor its companion carries it.
 */
#include "core/database/tables/resources_table.h"

namespace kestrune::db {

// A column with a default here needs an optional parameter in insert() to make use of it.
// metadata_json has no default, unlike state_json and health_summary_json, which fall back to
// "{}".
ResourcesTable::ResourcesTable(const QString &alias)
    : Table(QStringLiteral("resources"), QStringLiteral("Resource"),
            QStringLiteral("ResourcesCompanion"), alias)
    , id(column("id", &Resource::id, &ResourcesCompanion::id))
    , providerId(column("provider_id", &Resource::providerId, &ResourcesCompanion::providerId))
    , externalId(column("external_id", &Resource::externalId, &ResourcesCompanion::externalId))
    , contextId(column("context_id", &Resource::contextId, &ResourcesCompanion::contextId,
                       sql::withDefault(QStringLiteral("personal"))))
    , name(column("name", &Resource::name, &ResourcesCompanion::name))
    , resourceType(
          column("resource_type", &Resource::resourceType, &ResourcesCompanion::resourceType))
    , category(column("category", &Resource::category, &ResourcesCompanion::category,
                      sql::withDefault(QStringLiteral("device"))))
    , metadataJson(
          column("metadata_json", &Resource::metadataJson, &ResourcesCompanion::metadataJson))
    , stateJson(column("state_json", &Resource::stateJson, &ResourcesCompanion::stateJson,
                       sql::withDefault(QStringLiteral("{}"))))
    , healthStatus(column("health_status", &Resource::healthStatus,
                          &ResourcesCompanion::healthStatus,
                          sql::withDefault(QStringLiteral("unknown"))))
    , healthSummaryJson(column("health_summary_json", &Resource::healthSummaryJson,
                               &ResourcesCompanion::healthSummaryJson,
                               sql::withDefault(QStringLiteral("{}"))))
    , createdAt(column("created_at", &Resource::createdAt, &ResourcesCompanion::createdAt))
    , updatedAt(column("updated_at", &Resource::updatedAt, &ResourcesCompanion::updatedAt))
{
    setPrimaryKey({"id"});
    // An external id needs to be unique only within its provider: p1 with e1 and p2 with e1 can
    // coexist, but a second p1 with e1 conflicts even under a new id.
    addUniqueKey({"provider_id", "external_id"});
}

// Eight required values come first, then five optional ones. The first six are all QString, so
// their order is not checked by the compiler.
ResourcesCompanion
ResourcesCompanion::insert(QString id, QString providerId, QString externalId, QString name,
                           QString resourceType, QString metadataJson, DateTime createdAt,
                           DateTime updatedAt, sql::Value<QString> contextId,
                           sql::Value<QString> category, sql::Value<QString> stateJson,
                           sql::Value<QString> healthStatus, sql::Value<QString> healthSummaryJson)
{
    ResourcesCompanion record;
    record.id = std::move(id);
    record.providerId = std::move(providerId);
    record.externalId = std::move(externalId);
    // An absent context, category, state, health status or health summary stays absent in the
    // record. With all five omitted the declared defaults are "personal", "device", "{}",
    // "unknown" and "{}".
    record.contextId = std::move(contextId);
    record.name = std::move(name);
    record.resourceType = std::move(resourceType);
    record.category = std::move(category);
    record.metadataJson = std::move(metadataJson);
    record.stateJson = std::move(stateJson);
    record.healthStatus = std::move(healthStatus);
    record.healthSummaryJson = std::move(healthSummaryJson);
    // Both timestamps come from the caller; neither column has a default.
    record.createdAt = std::move(createdAt);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Resource, ResourcesCompanion, ResourcesTable)

} // namespace kestrune::db
