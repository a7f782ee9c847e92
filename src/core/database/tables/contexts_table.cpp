/*
 * Ties the columns of the contexts table to its row and companion types, and builds the companion
 * for an insert. No column has a default, so only the optional parent can be left out of that
 * call.
 */
#include "core/database/tables/contexts_table.h"

namespace kestrune::db {

ContextsTable::ContextsTable(const QString &alias)
    : Table(QStringLiteral("contexts"), QStringLiteral("Context"),
            QStringLiteral("ContextsCompanion"), alias)
    , id(column("id", &Context::id, &ContextsCompanion::id))
    , parentId(column("parent_id", &Context::parentId, &ContextsCompanion::parentId))
    , type(column("type", &Context::type, &ContextsCompanion::type))
    , name(column("name", &Context::name, &ContextsCompanion::name))
    , metadataJson(
          column("metadata_json", &Context::metadataJson, &ContextsCompanion::metadataJson))
    , createdAt(column("created_at", &Context::createdAt, &ContextsCompanion::createdAt))
    , updatedAt(column("updated_at", &Context::updatedAt, &ContextsCompanion::updatedAt))
{
    setPrimaryKey({"id"});
}

// parentId is the second column but the last parameter, because it alone has a default argument.
// The three strings after id are type, name and metadataJson, in that order, and a mix-up among
// them would still compile.
ContextsCompanion ContextsCompanion::insert(QString id, QString type, QString name,
                                            QString metadataJson, DateTime createdAt,
                                            DateTime updatedAt,
                                            sql::Value<std::optional<QString>> parentId)
{
    ContextsCompanion record;
    record.id = std::move(id);
    // Leaving the argument out keeps the column absent; passing nullopt states explicitly that
    // there is no parent.
    record.parentId = std::move(parentId);
    record.type = std::move(type);
    record.name = std::move(name);
    record.metadataJson = std::move(metadataJson);
    record.createdAt = std::move(createdAt);
    record.updatedAt = std::move(updatedAt);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Context, ContextsCompanion, ContextsTable)

} // namespace kestrune::db
