/*
 * Keeps a single text cursor in the sync_cursors table, looked up by a fixed entity type and
 * rewritten through an upsert, on the database that appDatabaseProvider supplies.
 */
#include "core/sync/sync_cursor_service.h"

#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"

namespace kestrune {

SyncCursorService::SyncCursorService(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database))
{}

QCoro::Task<std::optional<QString>> SyncCursorService::getCursor() const
{
    // The local copy of the pointer keeps the database alive while the coroutine is suspended,
    // even if the service is released meanwhile.
    auto database = m_database;
    const auto &table = database->syncCursors();
    const sql::SelectOptions options{.where = table.entityType.equals(entityType())};
    auto rowTask = database->selectOne(table, options);
    const std::optional<db::SyncCursor> row = co_await rowTask;
    std::optional<QString> value;
    if (row)
        value = row->cursorValue;
    co_return value;
}

QCoro::Task<> SyncCursorService::setCursor(QString cursor) const
{
    auto database = m_database;
    // The key is the same on every write, so the upsert replaces the earlier cursor and no history
    // builds up.
    const auto written = db::SyncCursorsCompanion::insert(entityType(), cursor, DateTime::nowUtc());
    auto upsertTask = database->upsert(database->syncCursors(), written);
    co_await upsertTask;
}

const Provider<std::shared_ptr<SyncCursorService>> syncCursorServiceProvider{
    "syncCursorServiceProvider",
    [](Ref &ref) { return std::make_shared<SyncCursorService>(ref.watch(appDatabaseProvider)); }};

} // namespace kestrune
