#pragma once

#include "core/database/app_database.h"
#include "core/repositories/resource_repository.h"

#include <memory>

namespace kestrune {

/// ResourceRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlResourceRepository : public ResourceRepository
{
public:
    explicit SqlResourceRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<ResourceModel>>
    getAll(std::optional<QString> providerId = std::nullopt,
           std::optional<QString> contextId = std::nullopt) override;
    QCoro::Task<std::optional<ResourceModel>> getById(QString id) override;
    QCoro::Task<> upsert(ResourceModel resource) override;
    QCoro::Task<> upsertAll(QList<ResourceModel> resources) override;
    QCoro::Task<> remove(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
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
