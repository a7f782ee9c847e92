#pragma once

#include "core/database/app_database.h"
#include "core/repositories/scene_repository.h"

#include <memory>

namespace kestrune {

/// SceneRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlSceneRepository : public SceneRepository
{
public:
    explicit SqlSceneRepository(std::shared_ptr<AppDatabase> database);

    WatchPtr<QList<SceneModel>> watchAll() override;
    QCoro::Task<> upsert(SceneModel scene) override;
    QCoro::Task<> remove(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
