#pragma once

#include "core/database/app_database.h"
#include "core/repositories/favorite_repository.h"

#include <memory>

namespace kestrune {

/// FavoriteRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlFavoriteRepository : public FavoriteRepository
{
public:
    explicit SqlFavoriteRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<FavoriteModel>> getAll(std::optional<QString> contextId) override;
    QCoro::Task<> upsert(FavoriteModel favorite) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
