#pragma once

#include "core/auth/local_user_account.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the sign-in, account-creation and runtime-gate pages use of the session and the
/// account services. The product fills it from the state container; tests pass fakes.
struct AuthPageBackend
{
    std::function<QCoro::Task<>()> migrateLegacyInstallIfNeeded;
    std::function<QCoro::Task<>()> syncWithRuntime;
    std::function<QCoro::Task<QList<LocalUserAccount>>()> listUsers;
    std::function<QCoro::Task<bool>(QString userId)> hasPassword;
    std::function<QCoro::Task<bool>(QString userId)> hasPin;
    std::function<QCoro::Task<std::optional<LocalUserAccount>>(QString username)> findByUsername;
    std::function<QCoro::Task<bool>()> canUseBiometrics;
    std::function<QCoro::Task<bool>()> passkeySupported;
    std::function<QCoro::Task<bool>(QString username)> userHasPasskey;
    std::function<QCoro::Task<bool>(QString username, std::optional<QString> password,
                                    std::optional<QString> pin, bool biometrics)>
        login;
    std::function<QCoro::Task<bool>(QString username)> loginWithPasskey;
    std::function<QCoro::Task<>(QString password, std::optional<QString> pin,
                                LocalUserAccount account)>
        completeMigratedAccountSetup;
    std::function<QCoro::Task<>()> enableKioskMode;
    std::function<QCoro::Task<>(QString displayName, bool biometrics, QString password,
                                std::optional<QString> pin, QString username)>
        createAccount;
    /// Calls back with the account's id each time the session signs an account in, while the
    /// returned handle is held.
    std::function<std::shared_ptr<void>(std::function<void(QString userId)>)> listenSignIn;
    std::function<QCoro::Task<>()> registerPasskeyForCurrentUser;
    std::function<QCoro::Task<>()> ensureRuntimeStarted;
    /// The hosted daemon's version from its health reply (none when it reports none).
    std::function<QCoro::Task<std::optional<QString>>()> runtimeVersion;

    static AuthPageBackend fromContainer(Container &container);
};

/// What this device offers the sign-in pages besides a password.
struct DeviceSignInSupport
{
    bool biometrics = false;
    bool passkeys = false;
};

/// Asks `backend` whether the device can use biometrics, then passkeys; neither when it cannot
/// tell.
QCoro::Task<DeviceSignInSupport> deviceSignInSupport(const AuthPageBackend &backend);

/// The backend the pages use; set once by the application root (or a test).
void setAuthPageBackend(AuthPageBackend backend);
const AuthPageBackend &authPageBackend();

/// The text a page shows for a failure of an account operation.
QString authErrorText(std::exception_ptr error);

} // namespace kestrune
