#pragma once

#include "core/database/app_database.h"
#include "core/repositories/resource_repository.h"

#include <memory>

namespace kestrune {

/// ResourceRepository over the user's database. getAll keeps its last lists until the
/// resources or their capabilities are written, so pages that open one after another share one
/// read of a large home; every other call reads the store anew.
class SqlResourceRepository : public ResourceRepository
{
public:
    explicit SqlResourceRepository(std::shared_ptr<AppDatabase> database);
    ~SqlResourceRepository() override;

    QCoro::Task<QList<ResourceModel>>
    getAll(std::optional<QString> providerId = std::nullopt,
           std::optional<QString> contextId = std::nullopt) override;
    QCoro::Task<std::optional<ResourceModel>> getById(QString id) override;
    QCoro::Task<QList<ResourceModel>> getByIds(QStringList ids) override;
    QCoro::Task<> upsert(ResourceModel resource) override;
    QCoro::Task<> upsertAll(QList<ResourceModel> resources) override;
    QCoro::Task<> remove(QString id) override;

private:
    struct Snapshots;

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<Snapshots> m_snapshots;
};

/// Writes a pull's resources one at a time inside the caller's transaction on the store's
/// worker, with the statements upsertAll gives each: a stored row that would change in nothing
/// but its times is left alone, and capability rows are rewritten only when the list differs.
class ResourcePullWriter
{
public:
    ResourcePullWriter(sql::SqlConnection &connection, const AppDatabaseTables &tables);

    void write(const ResourceModel &resource);
    /// Removes every stored resource this writer did not write, as remove() removes one.
    void removeOthers();

private:
    sql::SqlConnection &m_connection;
    const AppDatabaseTables &m_tables;
    QStringList m_pullTimes;
    QString m_storedCapabilitiesSql;
    bool m_anyStoredCapability = false;
    QSet<QString> m_written;
};

} // namespace kestrune
