#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/local_user_account.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/container/state_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// Who is using the console. `unknown` lasts until the start-up restore has ended.
enum class UserSessionState {
    unknown,
    unauthenticated,
    authenticated,
    kiosk,
};

/// "UserSessionState." followed by the value's name.
QString toString(UserSessionState state);

/// The session: a signed-in account only in `authenticated`, a kiosk tenant id only in `kiosk`.
struct UserSession
{
    UserSessionState state = UserSessionState::unknown;
    std::optional<LocalUserAccount> user;
    std::optional<QString> kioskUserId;

    static UserSession unknown() { return {}; }
    static UserSession unauthenticated() { return {UserSessionState::unauthenticated, {}, {}}; }
    static UserSession authenticated(LocalUserAccount account)
    {
        return {UserSessionState::authenticated, std::move(account), {}};
    }
    static UserSession kiosk(QString kioskUserId)
    {
        return {UserSessionState::kiosk, {}, std::move(kioskUserId)};
    }

    bool operator==(const UserSession &) const = default;
};

/// How the session reaches the hosted daemon and the synchronisation after a sign-in. The
/// entry holds the product's wiring; tests replace it to start a test daemon of their own.
struct SessionRuntimeHooks
{
    /// Awaits the hosted daemon, which is started unless the connection mode is standalone.
    std::function<QCoro::Task<>(Container &)> waitForRuntime;
    /// The mode-aware synchronisation of the connection state holder for the user.
    std::function<QCoro::Task<>(Container &, QString userId)> syncIfConfigured;
};

extern const Provider<SessionRuntimeHooks> sessionRuntimeHooksProvider;

/// Owns the session and is the only writer of the active user id. The first build restores
/// the previous session once; the operations sign users in and out, create accounts and
/// switch an empty install into kiosk mode. Collaborators are read from the container when
/// an operation needs them, so they always belong to the current user.
class UserSessionNotifier : public StateNotifier<UserSession>,
                            public std::enable_shared_from_this<UserSessionNotifier>
{
public:
    explicit UserSessionNotifier(Container &container);
    ~UserSessionNotifier() override;

    /// Completes when the first restore has ended, whether it succeeded or not.
    QCoro::Task<> ready() const;

    QCoro::Task<bool> login(QString username, std::optional<QString> password,
                            std::optional<QString> pin, bool useBiometrics);
    QCoro::Task<bool> loginWithPasskey(QString username);
    QCoro::Task<LocalUserAccount> createAccount(QString displayName, bool biometricsEnabled,
                                                QString password, std::optional<QString> pin,
                                                QString username);
    QCoro::Task<> completeMigratedAccountSetup(QString password, std::optional<QString> pin,
                                               LocalUserAccount account);
    QCoro::Task<> enableKioskMode();
    QCoro::Task<> registerPasskeyForCurrentUser();
    /// Always ends signed out; a failure of an earlier step is raised afterwards.
    QCoro::Task<> signOut();

    /// Starts the restore on a later turn of the event loop; only the first call does.
    void startRestore();

protected:
    /// Sets the state, then the active user id (listeners see the session first).
    void setSession(UserSession session);

private:
    QCoro::Task<> restore();
    QCoro::Task<> restoreSteps();
    QCoro::Task<> waitForRuntime();
    QCoro::Task<> activateAccount(LocalUserAccount account);
    /// Ends the signed-in user's session as Sign out does when `nextUserId` takes over.
    QCoro::Task<> endSessionBefore(QString nextUserId);
    /// The local account signing in under `username`, once the session is still mounted.
    QCoro::Task<std::optional<LocalUserAccount>> accountNamed(QString username);
    QCoro::Task<> persistAndConnect(LocalUserAccount account);
    QCoro::Task<> activateKiosk(KioskConfig config);
    QCoro::Task<> syncQuietly(QString userId);
    QCoro::Task<> copyTokenIntoConfig(QString userId, QString token);
    /// Throws once the container has ended: nothing may be read from it any more.
    void requireMounted() const;

    Container &m_container;
    bool m_restoreStarted = false;
    std::shared_ptr<detail::SharedCompletion> m_ready;
};

/// The session entry; it watches nothing and lives as long as the container.
extern const NotifierProvider<UserSessionNotifier> userSessionProvider;

/// Runs `restore` for state held per user: on a later turn of the event loop right away when
/// a user is active, and again each time the active user id becomes present. A run is
/// skipped when the user is gone or the entry was rebuilt by then. Failures because no user
/// is active (or the store entry is in error) are silent; others are logged.
void scheduleUserScopedRestore(Ref &ref, std::function<QCoro::Task<>()> restore);

} // namespace kestrune
