/*
 * Reads, watches, writes and deletes scenes in the database, with ModelMappers converting between
 * rows and SceneModel. upsert() and remove() tell no watch themselves: a watch from watchAll()
 * runs its select again when the database's tablesChanged signal names the scenes table.
 */
#include "core/repositories/sql_scene_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

namespace {

// Takes the pointer by value so that the coroutine frame keeps the database, and the table
// reference taken from it, alive across the await.
QCoro::Task<QList<SceneModel>> selectScenes(std::shared_ptr<AppDatabase> database)
{
    const auto &table = database->scenes();
    const sql::SelectOptions byName{.orderBy = {table.name.asc()}};
    const QList<db::Scene> rows = co_await database->select(table, byName);
    QList<SceneModel> scenes;
    scenes.reserve(rows.size());
    for (const db::Scene &row : rows)
        scenes.append(ModelMappers::toScene(row));
    co_return scenes;
}

} // namespace

SqlSceneRepository::SqlSceneRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

WatchPtr<QList<SceneModel>> SqlSceneRepository::watchAll()
{
    // The query captures this copy rather than `this`, so a watch still works after the repository
    // is gone.
    auto database = m_db;
    return std::make_shared<Watch<QList<SceneModel>>>(
        database, QSet<QString>{database->scenes().actualTableName()},
        [database] { return selectScenes(database); });
}

QCoro::Task<> SqlSceneRepository::upsert(SceneModel scene)
{
    const auto database = m_db;
    const auto written = ModelMappers::fromScene(scene);
    co_await database->upsert(database->scenes(), written);
}

QCoro::Task<> SqlSceneRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &table = database->scenes();
    const std::optional<sql::SqlExpr> condition = table.id.equals(id);
    co_await database->deleteWhere(table, condition);
}

} // namespace kestrune
