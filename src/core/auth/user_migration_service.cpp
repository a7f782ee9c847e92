/*
 * Registers one fixed owner account for an older single-user install and moves its database into
 * that account's folder. Both public entry points run their work through m_runs, so one run ends
 * before the next touches the same files. The full run tries the database step first and then
 * looks for data files of the daemon, which also lead to the owner account. Both steps begin by
 * asking the registry for accounts and stop if there is one, which makes repeated calls harmless
 * to an install that already has users.
 */
#include "core/auth/user_migration_service.h"

#include "core/auth/runtime_auth_service.h"
#include "core/common/date_time.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/runtime/installation_settings.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrune {

// The same id names the account, its folder and its database file, so a changed value would no
// longer lead to data that was already moved.
const QString UserMigrationService::legacyOwnerId =
    QStringLiteral("00000000-0000-4000-8000-000000000001");

namespace {

// The creation time is the moment of this call, not the age of the old install.
LocalUserAccount ownerAccount(QString id, QString username, QString displayName)
{
    LocalUserAccount account;
    account.id = std::move(id);
    account.username = std::move(username);
    account.displayName = std::move(displayName);
    account.createdAt = DateTime::nowUtc();
    return account;
}

} // namespace

UserMigrationService::UserMigrationService(std::shared_ptr<UserRegistry> registry,
                                           std::shared_ptr<UserCredentialStore> credentials,
                                           QString runtimeUrl)
    : m_registry(std::move(registry))
    , m_credentials(std::move(credentials))
    , m_runtimeUrl(std::move(runtimeUrl))
{}

// The result serves as a path and as the stem of the database names. On Linux it is usually
// ~/.local/share/kestrune, which makes the database ~/.local/share/kestrune.sqlite. An empty base
// means Qt found no such location; without the throw the path would become relative to the working
// directory.
QString UserMigrationService::legacyDatabaseBase()
{
    // The application-support directory itself, not the data directory inside it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw FileSystemException(QStringLiteral("No application-support directory"), QString());
    return QDir(base).filePath(QStringLiteral("kestrune"));
}

QCoro::Task<> UserMigrationService::migrateLegacyInstallIfNeeded()
{
    const auto migrate = [this]() { return migrateLegacyDatabase(); };
    co_await m_runs.run(migrate);
}

QCoro::Task<> UserMigrationService::syncWithRuntime()
{
    // This lambda is itself a coroutine and reaches `this` through its closure, so the closure
    // must not end before the run does. As a named local it stays in this frame until the co_await
    // below is over.
    const auto sync = [this]() -> QCoro::Task<> {
        const bool hasUsers = co_await m_registry->hasUsers();
        if (hasUsers)
            co_return;
        // Calls the private step directly: migrateLegacyInstallIfNeeded would queue a new run
        // behind this one, which in turn would be waiting for it.
        co_await migrateLegacyDatabase();
        // If the step before has stored the owner, this one finds an account and returns at once,
        // so the daemon's files matter only where no legacy database was found.
        co_await importRuntimeOwner();
    };
    co_await m_runs.run(sync);
}

// The registry replaces an account with the same id, so storing the owner again doesn't create a
// second one. The token goes under the same id, where readRuntimeToken looks for it.
QCoro::Task<> UserMigrationService::storeLegacyOwner()
{
    co_await m_registry->upsertUser(
        ownerAccount(legacyOwnerId, QStringLiteral("owner"), QStringLiteral("Owner")));
    co_await m_credentials->storeRuntimeToken(legacyOwnerId, installation::developmentToken());
}

QCoro::Task<> UserMigrationService::migrateLegacyDatabase()
{
    const bool hasUsers = co_await m_registry->hasUsers();
    if (hasUsers)
        co_return;
    const QString legacyBase = legacyDatabaseBase();
    const bool legacyDatabase = co_await appfiles::exists(legacyBase + QStringLiteral(".sqlite"));
    const bool legacyFile = co_await appfiles::exists(legacyBase);
    if (!legacyDatabase && !legacyFile)
        co_return;

    co_await storeLegacyOwner();

    const QString folder =
        co_await AppFiles::kestruneSupportPath(QStringLiteral("users/") + legacyOwnerId);
    // The folder path has no trailing slash, so absolutePath() gives its parent, "users". The
    // parent is made first, so that both levels are created as private directories and not just
    // the inner one.
    co_await appfiles::ensurePrivateDirectory(QFileInfo(folder).absolutePath());
    co_await appfiles::ensurePrivateDirectory(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("kestrune_") + legacyOwnerId +
                                                 QStringLiteral(".sqlite"));
    // SQLite finds its side files by adding "-wal" and "-shm" to the full database name, so they
    // have to follow the new name: "kestrune.sqlite-wal" becomes "kestrune_<id>.sqlite-wal". A
    // write-ahead log left behind could hold committed changes that are not yet in the main file.
    // The main file itself gets no extra suffix.
    const QList<QPair<QString, QString>> moves{
        {QStringLiteral(".sqlite"), QString()},
        {QStringLiteral(".sqlite-wal"), QStringLiteral("-wal")},
        {QStringLiteral(".sqlite-shm"), QStringLiteral("-shm")},
    };
    for (const auto &[sourceSuffix, targetSuffix] : moves) {
        const QString source = legacyBase + sourceSuffix;
        const QString destination = target + targetSuffix;
        // Never overwrite: a database already in place is newer than the legacy one.
        const bool sourceExists = co_await appfiles::exists(source);
        const bool targetExists = co_await appfiles::exists(destination);
        if (sourceExists && !targetExists)
            co_await appfiles::rename(source, destination);
    }
}

QCoro::Task<> UserMigrationService::importRuntimeOwner()
{
    const bool hasUsers = co_await m_registry->hasUsers();
    if (hasUsers)
        co_return;
    const QString daemonData = co_await AppFiles::kestruneSupportPath(QStringLiteral("data"));
    const QString rootMarker = QDir(daemonData).filePath(QStringLiteral("kestrune.db"));
    const QString ownerMarker =
        QDir(daemonData)
            .filePath(QStringLiteral("users/") + legacyOwnerId + QStringLiteral("/kestrune.db"));
    // Takes both paths by value and captures nothing, so the strings live in the coroutine's own
    // frame across its suspensions.
    const auto markersExist = [](QString root, QString owner) -> QCoro::Task<bool> {
        const bool rootExists = co_await appfiles::exists(root);
        const bool ownerExists = co_await appfiles::exists(owner);
        co_return rootExists || ownerExists;
    };
    // One of the two files is enough: a database at the root of the daemon's data, or one already
    // in the owner's folder there. With neither, the registry stays empty and a later run looks
    // again.
    const bool markers = co_await markersExist(rootMarker, ownerMarker);
    if (!markers)
        co_return;
    co_await storeLegacyOwner();

    // The daemon's own word on its owner, asked only while no account exists yet.
    const bool storedOwner = co_await m_registry->hasUsers();
    const bool markersNow = co_await markersExist(rootMarker, ownerMarker);
    if (storedOwner || !markersNow)
        co_return;
    const QString token = installation::developmentToken();
    HttpRequest request;
    request.url = runtimeAccountApiBase(m_runtimeUrl) + QStringLiteral("/auth/me");
    request.headers = {{"Accept", "application/json"},
                       {"Authorization", "Bearer " + token.toUtf8()}};
    auto http = createDaemonHttpClient();
    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HttpClientException &) {
        co_return;
    }
    if (response.statusCode != 200 || !response.body.is_object())
        co_return;
    const QString id = json::requiredString(response.body, "id");
    const QString username = json::requiredString(response.body, "username");
    const QString displayName = json::requiredString(response.body, "display_name");
    if (id != legacyOwnerId || username != QLatin1String("owner"))
        co_return;
    co_await m_registry->upsertUser(ownerAccount(id, username, displayName));
    co_await m_credentials->storeRuntimeToken(id, token);
}

} // namespace kestrune
