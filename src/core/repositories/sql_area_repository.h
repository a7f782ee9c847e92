/*
 * Declares the database-backed store of areas and of their links to resources, offering one-off
 * reads, watches that give the area list, and writes that finish when their task does.
 */
#pragma once

#include "core/database/app_database.h"
#include "core/repositories/area_repository.h"

#include <memory>

namespace kestrune {

/// AreaRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlAreaRepository : public AreaRepository
{
public:
    explicit SqlAreaRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<AreaModel>> getAll() override;
    WatchPtr<QList<AreaModel>> watchAll() override;
    WatchPtr<QList<AreaModel>> watchAllForRollups() override;
    QCoro::Task<std::optional<AreaModel>> getById(QString id) override;
    QCoro::Task<> upsert(AreaModel area) override;
    QCoro::Task<> remove(QString id) override;
    QCoro::Task<QStringList> getResourceIdsForArea(QString areaId) override;
    QCoro::Task<QStringList> getAreaIdsForResource(QString resourceId) override;
    QCoro::Task<> assignResource(QString areaId, QString resourceId) override;
    QCoro::Task<> unassignResource(QString areaId, QString resourceId) override;

private:
    // Shared ownership: running calls and the watches handed out hold copies of their own, so the
    // database stays open for them after this object is destroyed.
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
