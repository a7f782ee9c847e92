#include "core/database/app_database_provider.h"

#include "core/common/async.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

#include <QDir>

#include <algorithm>

namespace kestrune {

namespace {

/// The id names the account's folder, and it comes from the daemon: "../../x" or "a/b"
/// would place the database elsewhere, so only one plain path segment is accepted.
void requireSingleSegment(const QString &userId)
{
    const bool plain =
        !userId.isEmpty() && userId != QLatin1String(".") && userId != QLatin1String("..") &&
        std::none_of(userId.begin(), userId.end(), [](QChar c) {
            return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f;
        });
    if (!plain) {
        throw ArgumentError(
            QStringLiteral("The user id \"%1\" cannot name a folder: it must be one path "
                           "segment without \"/\", \"\\\" or control characters, and not "
                           "\".\" or \"..\".")
                .arg(userId));
    }
}

} // namespace

sql::DatabaseLocation openUserDatabaseExecutor(const QString &userId)
{
    requireSingleSegment(userId);
    const QString name = QStringLiteral("kestrune_") + userId;
    return sql::DatabaseLocation::named(name, [userId]() -> QCoro::Task<QString> {
        const QString base = co_await AppFiles::kestruneSupportPath();
        const QString users = QDir(base).filePath(QStringLiteral("users"));
        co_await appfiles::ensurePrivateDirectory(users);
        const QString folder = QDir(users).filePath(userId);
        co_await appfiles::ensurePrivateDirectory(folder);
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
    detach([](std::shared_ptr<AppDatabase> db) -> QCoro::Task<> {
        co_await db->close();
    }(std::move(database)));
}

QString clientVersion()
{
    return QStringLiteral(KESTRUNE_VERSION);
}

} // namespace kestrune
