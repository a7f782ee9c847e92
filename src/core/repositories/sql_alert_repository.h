#pragma once

#include "core/database/app_database.h"
#include "core/repositories/alert_repository.h"

#include <memory>

namespace kestrune {

/// AlertRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlAlertRepository : public AlertRepository
{
public:
    explicit SqlAlertRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<AlertModel>> getAll(std::optional<QString> contextId = std::nullopt) override;
    WatchPtr<QList<AlertModel>> watchAll() override;
    WatchPtr<int> watchOpenCount(QStringList contextIds) override;
    QCoro::Task<OpenAlerts> getOpen(std::optional<QString> contextId, int limit) override;
    QCoro::Task<> upsert(AlertModel alert) override;
    QCoro::Task<> upsertAll(QList<AlertModel> alerts) override;
    QCoro::Task<> remove(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
