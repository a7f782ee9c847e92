#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace kestrune {

/// The start-up work the root runs once after its first frame, over the services it needs.
/// Stage one (migration, the session restore, the hosted daemon) reports its failure through
/// markBootstrapError and ends there; stage two (registration with the daemon and the first
/// synchronisation) drops its failures.
class AppBootstrap
{
public:
    enum class ConnectionMode { Standalone, Connected };
    struct Session
    {
        bool authenticated = false;
        /// The signed-in account's id, when there is one.
        std::optional<QString> userId;
    };
    struct Kiosk
    {
        QString userId;
        QString authToken;
    };

    struct Steps
    {
        std::function<QCoro::Task<>()> migrateLegacyInstallIfNeeded;
        std::function<QCoro::Task<>()> sessionReady;
        std::function<QCoro::Task<>()> embeddedRuntimeStatus;
        /// Fails when no user or kiosk tenant is active.
        std::function<QCoro::Task<ConnectionMode>()> loadConnectionMode;
        std::function<QCoro::Task<std::optional<Kiosk>>()> loadKioskConfig;
        std::function<QCoro::Task<Kiosk>(Kiosk)> ensureKioskSyncedWithRuntime;
        std::function<Session()> currentSession;
        /// Returns the account's id after a possible re-link.
        std::function<QCoro::Task<QString>(QString userId)> ensureUserSyncedWithRuntime;
        std::function<QCoro::Task<std::optional<QString>>(QString userId)> readRuntimeToken;
        /// Loads the user's connection configuration and saves it back enabled, same URL,
        /// with the token.
        std::function<QCoro::Task<>(QString userId, QString token)> saveTokenForUser;
        std::function<QCoro::Task<>()> syncIfConfigured;
        std::function<void(std::exception_ptr)> markBootstrapError;
    };

    explicit AppBootstrap(Steps steps);

    QCoro::Task<> run();

private:
    QCoro::Task<> ensureRuntimeAuthBeforeSync();

    Steps m_steps;
};

} // namespace kestrune
