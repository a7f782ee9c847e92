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

    QCoro::Task<QList<ResourceModel>> getAll(std::optional<QString> providerId = std::nullopt,
                                             std::optional<QString> contextId = std::nullopt) override;
    QCoro::Task<std::optional<ResourceModel>> getById(QString id) override;
    QCoro::Task<> upsert(ResourceModel resource) override;
    QCoro::Task<> upsertAll(QList<ResourceModel> resources) override;
    QCoro::Task<> remove(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
