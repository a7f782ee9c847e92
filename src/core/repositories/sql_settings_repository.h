#pragma once

#include "core/database/app_database.h"
#include "core/repositories/settings_repository.h"

#include <memory>

namespace kestrune {

/// SettingsRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlSettingsRepository : public SettingsRepository
{
public:
    explicit SqlSettingsRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<std::optional<QString>> get(QString key) override;
    QCoro::Task<> set(QString key, QString value) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
