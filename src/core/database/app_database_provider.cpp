#include "core/database/app_database_provider.h"

#include "core/common/async.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

#include <QDir>

namespace kestrune {

sql::DatabaseLocation openUserDatabaseExecutor(const QString &userId)
{
    const QString name = QStringLiteral("kestrune_") + userId;
    return sql::DatabaseLocation::named(name, [userId]() -> QCoro::Task<QString> {
        const QString base = co_await AppFiles::kestruneSupportPath();
        const QString folder = QDir(base).filePath(QStringLiteral("users/") + userId);
        co_await appfiles::ensureDirectory(folder);
        co_return folder;
    });
}

std::shared_ptr<AppDatabase> appDatabaseForUser(const QString &userId)
{
    return std::make_shared<AppDatabase>(openUserDatabaseExecutor(userId));
}

void closeAppDatabase(std::shared_ptr<AppDatabase> database)
{
    // The task keeps the database alive until its queued statements have run.
    detach([](std::shared_ptr<AppDatabase> db) -> QCoro::Task<> { co_await db->close(); }(
            std::move(database)));
}

QString clientVersion()
{
    return QStringLiteral(KESTRUNE_VERSION);
}

} // namespace kestrune
