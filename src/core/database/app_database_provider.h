#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "core/database/app_database.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

/// The id of the signed-in account, or of the kiosk tenant in a kiosk session; none while
/// nobody is signed in. The session is its only writer.
class ActiveUserIdNotifier : public StateNotifier<std::optional<QString>>
{
public:
    ActiveUserIdNotifier()
        : StateNotifier(std::nullopt)
    {}

    void set(std::optional<QString> userId) { setState(std::move(userId)); }
};

/// Where one account's database lives: "users/<id>/kestrune_<id>.sqlite" in the data
/// directory. The folder is made when the database is first used, not here. An id that is
/// not one plain path segment throws ArgumentError.
sql::DatabaseLocation openUserDatabaseExecutor(const QString &userId);

/// The database of one account, not opened yet.
std::shared_ptr<AppDatabase> appDatabaseForUser(const QString &userId);

/// Closes the database; statements issued before still run, later ones fail as closed.
void closeAppDatabase(std::shared_ptr<AppDatabase> database);

/// The version text of this build.
QString clientVersion();

inline const NotifierProvider<ActiveUserIdNotifier> activeUserIdProvider{
    "activeUserIdProvider", [](Ref &) { return std::make_shared<ActiveUserIdNotifier>(); }};

/// The active user's database. A change of user closes the old one at once; with nobody
/// signed in the entry holds "No active user", and every entry over it fails in turn.
inline const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider{
    "appDatabaseProvider", [](Ref &ref) {
        const std::optional<QString> userId = ref.watch(activeUserIdProvider);
        if (!userId)
            throw StateError(QStringLiteral("No active user"));
        auto database = appDatabaseForUser(*userId);
        ref.onDispose([database] { closeAppDatabase(database); });
        return database;
    }};

inline const FutureProvider<QString> clientVersionProvider{
    "clientVersionProvider", [](Ref &) -> QCoro::Task<QString> {
        const QString version = clientVersion();
        co_return version;
    }};

} // namespace kestrune
