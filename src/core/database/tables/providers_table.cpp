/*
 * Binds the `providers` columns to the row and companion fields and builds insert records for
 * them. Two columns may be left out of an insert: plugin_id, which has a declared default, and
 * last_sync, which is nullable in the row type.
 */
#include "core/database/tables/providers_table.h"

namespace kestrune::db {

// lastSync is bound to std::optional<DateTime> in both structs, so a provider without a sync time
// reads as an empty optional rather than a made-up date.
ProvidersTable::ProvidersTable(const QString &alias)
    : Table(QStringLiteral("providers"), QStringLiteral("Provider"),
            QStringLiteral("ProvidersCompanion"), alias)
    , id(column("id", &Provider::id, &ProvidersCompanion::id))
    , pluginId(column("plugin_id", &Provider::pluginId, &ProvidersCompanion::pluginId,
                      sql::withDefault(QStringLiteral(""))))
    , name(column("name", &Provider::name, &ProvidersCompanion::name))
    , type(column("type", &Provider::type, &ProvidersCompanion::type))
    , status(column("status", &Provider::status, &ProvidersCompanion::status))
    , lastSync(column("last_sync", &Provider::lastSync, &ProvidersCompanion::lastSync))
    , createdAt(column("created_at", &Provider::createdAt, &ProvidersCompanion::createdAt))
    , updatedAt(column("updated_at", &Provider::updatedAt, &ProvidersCompanion::updatedAt))
{
    setPrimaryKey({"id"});
}

// The order follows required first, then optional, not the column order; pluginId is second in the
// table but seventh here.
ProvidersCompanion ProvidersCompanion::insert(QString id, QString name, QString type,
                                              QString status, DateTime createdAt,
                                              DateTime updatedAt, sql::Value<QString> pluginId,
                                              sql::Value<std::optional<DateTime>> lastSync)
{
    ProvidersCompanion record;
    record.id = std::move(id);
    record.pluginId = std::move(pluginId);
    record.name = std::move(name);
    record.type = std::move(type);
    record.status = std::move(status);
    // Two layers of absence meet here. An absent Value means the column is not given at all, while
    // a present Value holding an empty optional gives it explicitly as null.
    record.lastSync = std::move(lastSync);
    record.createdAt = std::move(createdAt);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Provider, ProvidersCompanion, ProvidersTable)

} // namespace kestrune::db
