/*
 * Binds the columns of `scenes` to the fields of its row and companion types, so one description
 * serves both reading and writing. The constructor fixes SQL names, defaults and the primary key,
 * while the factory builds a companion for a new row.
 */
#include "core/database/tables/scenes_table.h"

namespace kestrune::db {

// Each column pairs its SQL name with two member pointers, so a renamed field has to change here
// as well. Three columns declare defaults: "personal", an empty description and "[]" for the
// steps.
ScenesTable::ScenesTable(const QString &alias)
    : Table(QStringLiteral("scenes"), QStringLiteral("Scene"), QStringLiteral("ScenesCompanion"),
            alias)
    , id(column("id", &Scene::id, &ScenesCompanion::id))
    , contextId(column("context_id", &Scene::contextId, &ScenesCompanion::contextId,
                       sql::withDefault(QStringLiteral("personal"))))
    , name(column("name", &Scene::name, &ScenesCompanion::name))
    , description(column("description", &Scene::description, &ScenesCompanion::description,
                         sql::withDefault(QStringLiteral(""))))
    , areaId(column("area_id", &Scene::areaId, &ScenesCompanion::areaId))
    , stepsJson(column("steps_json", &Scene::stepsJson, &ScenesCompanion::stepsJson,
                       sql::withDefault(QStringLiteral("[]"))))
    , createdAt(column("created_at", &Scene::createdAt, &ScenesCompanion::createdAt))
    , updatedAt(column("updated_at", &Scene::updatedAt, &ScenesCompanion::updatedAt))
{
    setPrimaryKey({"id"});
}

// Optional arguments left out stay absent rather than becoming empty strings. For areaId, absent
// differs from present but holding no value.
ScenesCompanion ScenesCompanion::insert(QString id, QString name, DateTime createdAt,
                                        DateTime updatedAt, sql::Value<QString> contextId,
                                        sql::Value<QString> description,
                                        sql::Value<std::optional<QString>> areaId,
                                        sql::Value<QString> stepsJson)
{
    ScenesCompanion record;
    record.id = std::move(id);
    record.contextId = std::move(contextId);
    record.name = std::move(name);
    record.description = std::move(description);
    record.areaId = std::move(areaId);
    record.stepsJson = std::move(stepsJson);
    record.createdAt = std::move(createdAt);
    record.updatedAt = std::move(updatedAt);
    // rowid is not set here, so it stays absent.
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Scene, ScenesCompanion, ScenesTable)

} // namespace kestrune::db
