#pragma once

#include "core/database/app_database.h"
#include "core/repositories/provider_repository.h"

#include <memory>

namespace kestrune {

/// ProviderRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlProviderRepository : public ProviderRepository
{
public:
    explicit SqlProviderRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<ProviderModel>> getAll() override;
    WatchPtr<QList<ProviderModel>> watchAll() override;
    QCoro::Task<> upsert(ProviderModel provider) override;
    QCoro::Task<> upsertAll(QList<ProviderModel> providers) override;
    QCoro::Task<> remove(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
