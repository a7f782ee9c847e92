#pragma once

#include "core/database/app_database.h"
#include "core/repositories/event_repository.h"

#include <memory>

namespace kestrune {

/// EventRepository over the user's database. Holds nothing but the database: every call
/// reads the store anew.
class SqlEventRepository : public EventRepository
{
public:
    explicit SqlEventRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<QList<EventModel>> getAll(int limit,
                                          std::optional<QString> resourceId = std::nullopt) override;
    QCoro::Task<> insert(EventModel event) override;
    QCoro::Task<> insertAll(QList<EventModel> events) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace kestrune
