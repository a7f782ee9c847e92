/*
 * Maps `search_index` to its row and companion types and builds companions for new entries. Only
 * the body has a declared default, the empty string, so the factory takes every other column as a
 * plain value.
 */
#include "core/database/tables/search_index_table.h"

namespace kestrune::db {

SearchIndexTable::SearchIndexTable(const QString &alias)
    : Table(QStringLiteral("search_index"), QStringLiteral("SearchIndexData"),
            QStringLiteral("SearchIndexCompanion"), alias)
    , entityType(
          column("entity_type", &SearchIndexData::entityType, &SearchIndexCompanion::entityType))
    , entityId(column("entity_id", &SearchIndexData::entityId, &SearchIndexCompanion::entityId))
    , contextId(column("context_id", &SearchIndexData::contextId, &SearchIndexCompanion::contextId))
    , title(column("title", &SearchIndexData::title, &SearchIndexCompanion::title))
    , body(column("body", &SearchIndexData::body, &SearchIndexCompanion::body,
                  sql::withDefault(QStringLiteral(""))))
{
    // The key spans both columns because an id need only be unique within its entity type:
    // ("scene", "1") and ("resource", "1") can stand side by side, while a second ("scene", "1")
    // conflicts.
    setPrimaryKey({"entity_type", "entity_id"});
}

SearchIndexCompanion SearchIndexCompanion::insert(QString entityType, QString entityId,
                                                  QString contextId, QString title,
                                                  sql::Value<QString> body)
{
    SearchIndexCompanion record;
    record.entityType = std::move(entityType);
    record.entityId = std::move(entityId);
    record.contextId = std::move(contextId);
    record.title = std::move(title);
    record.body = std::move(body);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(SearchIndexData, SearchIndexCompanion, SearchIndexTable)

} // namespace kestrune::db
