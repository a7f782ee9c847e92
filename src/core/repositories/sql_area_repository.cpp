/*
 * Stores areas and the links that put resources in them. Reads run a select and turn each row into
 * a model or an id; writes hand the database a record or a where clause. The plain list and both
 * watches share one helper, so they give the same rows in the same order. Each method copies the
 * database pointer before it suspends, so a call under way doesn't depend on this object still
 * being there.
 */
#include "core/repositories/sql_area_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

namespace {

// Takes the pointer by value: the copy lives in the coroutine's frame and keeps the table
// reference below valid across the co_await.
QCoro::Task<QList<AreaModel>> selectAreas(std::shared_ptr<AppDatabase> database)
{
    const auto &table = database->areas();
    const sql::SelectOptions byName{.orderBy = {table.name.asc()}};
    const QList<db::Area> rows = co_await database->select(table, byName);
    QList<AreaModel> areas;
    areas.reserve(rows.size());
    for (const db::Area &row : rows)
        areas.append(ModelMappers::toArea(row));
    co_return areas;
}

} // namespace

SqlAreaRepository::SqlAreaRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<AreaModel>> SqlAreaRepository::getAll()
{
    return selectAreas(m_db);
}

WatchPtr<QList<AreaModel>> SqlAreaRepository::watchAll()
{
    auto database = m_db;
    return std::make_shared<Watch<QList<AreaModel>>>(
        database, QSet<QString>{database->areas().actualTableName()},
        [database] { return selectAreas(database); });
}

// Runs the same query as watchAll() but names the link and resource tables too: what is derived
// per area can change while no area row does, as when a resource moves between areas.
WatchPtr<QList<AreaModel>> SqlAreaRepository::watchAllForRollups()
{
    auto database = m_db;
    const QSet<QString> tables{database->areas().actualTableName(),
                               database->resourceAreas().actualTableName(),
                               database->resources().actualTableName()};
    return std::make_shared<Watch<QList<AreaModel>>>(database, tables,
                                                     [database] { return selectAreas(database); });
}

QCoro::Task<std::optional<AreaModel>> SqlAreaRepository::getById(QString id)
{
    const auto database = m_db;
    const auto &table = database->areas();
    const sql::SelectOptions options{.where = table.id.equals(id)};
    const std::optional<db::Area> row = co_await database->selectOne(table, options);
    if (!row)
        co_return std::nullopt;
    std::optional<AreaModel> area = ModelMappers::toArea(*row);
    co_return area;
}

QCoro::Task<> SqlAreaRepository::upsert(AreaModel area)
{
    const auto database = m_db;
    const db::AreasCompanion record = ModelMappers::fromArea(area);
    co_await database->upsert(database->areas(), record);
}

// Links go before the area, so a failure between the two deletes leaves an area without resources
// rather than links to an area that is gone. The resource rows stay.
QCoro::Task<> SqlAreaRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &resourceAreas = database->resourceAreas();
    const std::optional<sql::SqlExpr> inArea = resourceAreas.areaId.equals(id);
    co_await database->deleteWhere(resourceAreas, inArea);
    const auto &areas = database->areas();
    const std::optional<sql::SqlExpr> byId = areas.id.equals(id);
    co_await database->deleteWhere(areas, byId);
}

QCoro::Task<QStringList> SqlAreaRepository::getResourceIdsForArea(QString areaId)
{
    const auto database = m_db;
    const auto &table = database->resourceAreas();
    const sql::SelectOptions options{.where = table.areaId.equals(areaId)};
    const QList<db::ResourceArea> rows = co_await database->select(table, options);
    QStringList ids;
    ids.reserve(rows.size());
    for (const db::ResourceArea &row : rows)
        ids.append(row.resourceId);
    co_return ids;
}

QCoro::Task<QStringList> SqlAreaRepository::getAreaIdsForResource(QString resourceId)
{
    const auto database = m_db;
    const auto &table = database->resourceAreas();
    const sql::SelectOptions options{.where = table.resourceId.equals(resourceId)};
    const QList<db::ResourceArea> rows = co_await database->select(table, options);
    QStringList ids;
    ids.reserve(rows.size());
    for (const db::ResourceArea &row : rows)
        ids.append(row.areaId);
    co_return ids;
}

QCoro::Task<> SqlAreaRepository::assignResource(QString areaId, QString resourceId)
{
    const auto database = m_db;
    // insert() takes the resource first, the reverse of this method's parameters; both are
    // QString, so a swap would still compile.
    const db::ResourceAreasCompanion record =
        db::ResourceAreasCompanion::insert(std::move(resourceId), std::move(areaId));
    co_await database->upsert(database->resourceAreas(), record);
}

QCoro::Task<> SqlAreaRepository::unassignResource(QString areaId, QString resourceId)
{
    const auto database = m_db;
    const auto &table = database->resourceAreas();
    // Both columns must match: the area alone would empty the area, the resource alone would take
    // the resource out of all its areas.
    const std::optional<sql::SqlExpr> pair =
        table.resourceId.equals(resourceId) && table.areaId.equals(areaId);
    co_await database->deleteWhere(table, pair);
}

} // namespace kestrune
