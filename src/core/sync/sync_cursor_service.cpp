#include "core/sync/sync_cursor_service.h"

#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"

namespace kestrune {

SyncCursorService::SyncCursorService(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database))
{}

QCoro::Task<std::optional<QString>> SyncCursorService::getCursor() const
{
    auto database = m_database;
    const auto &table = database->syncCursors();
    const std::optional<db::SyncCursor> row =
        co_await database->selectOne(table, {.where = table.entityType.equals(entityType())});
    if (!row)
        co_return std::nullopt;
    std::optional<QString> value = row->cursorValue;
    co_return value;
}

QCoro::Task<> SyncCursorService::setCursor(QString cursor) const
{
    auto database = m_database;
    co_await database->upsert(
        database->syncCursors(),
        db::SyncCursorsCompanion::insert(entityType(), cursor, DateTime::nowUtc()));
}

const Provider<std::shared_ptr<SyncCursorService>> syncCursorServiceProvider{
    "syncCursorServiceProvider", [](Ref &ref) {
        return std::make_shared<SyncCursorService>(ref.watch(appDatabaseProvider));
    }};

} // namespace kestrune
