/*
 * Restores, starts, switches and ends console sessions, for local accounts and for the kiosk
 * tenant. The start-up restore and the sign-in operations both lead to setSession(), which
 * publishes the session and then the active user id; after that the runtime token is copied into
 * the user's connection configuration and a synchronisation runs. Sign-ins and kiosk activation
 * first check the identity with the daemon and end the previous session, so a refusal leaves the
 * current session as it was. The operations are coroutines that may resume after the container has
 * ended, which is why requireMounted() recurs between the awaits.
 */
#include "core/session/user_session.h"

#include "core/auth/kiosk_runtime_service.h"
#include "core/auth/local_auth_service.h"
#include "core/auth/passkey_auth_service.h"
#include "core/auth/runtime_auth_service.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_migration_service.h"
#include "core/auth/user_registry.h"
#include "core/common/errors.h"
#include "core/common/first_frame_gate.h"
#include "core/database/app_database_provider.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/runtime_websocket_client.h"
#include "core/session/runtime_connection_notifier.h"

namespace kestrune {

namespace {

QCoro::Task<> waitForHostedRuntime(Container &container)
{
    auto launcher = container.read(embeddedRuntimeLauncherProvider);
    // The mode is read when the launcher asks for it; with nobody signed in the store entry
    // fails with "No active user", which counts as connected.
    ConnectionModeLoader loadMode = [&container]() -> QCoro::Task<ConnectionMode> {
        // The inner lambda captures nothing and takes the store as a parameter: parameters are
        // copied into the coroutine frame, while captures would die with the closure and leave a
        // suspended load() with a dangling store.
        return [](std::shared_ptr<ConnectionModeStore> store) -> QCoro::Task<ConnectionMode> {
            co_return co_await store->load();
        }(container.read(connectionModeStoreProvider));
    };
    co_await ensureEmbeddedRuntime(std::move(launcher), std::move(loadMode));
}

// Failures raised before the synchronisation itself come out of here; syncQuietly() is the caller
// that absorbs them.
QCoro::Task<> syncThroughConnection(Container &container, QString userId)
{
    auto connection = container.notifier(runtimeConnectionProvider);
    co_await connection->syncIfConfigured(userId);
}

// A missing value and an empty string both count as absent, so an empty PIN field or an empty
// stored token is treated like none at all.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

} // namespace

QString toString(UserSessionState state)
{
    switch (state) {
    case UserSessionState::unknown:
        return QStringLiteral("UserSessionState.unknown");
    case UserSessionState::unauthenticated:
        return QStringLiteral("UserSessionState.unauthenticated");
    case UserSessionState::authenticated:
        return QStringLiteral("UserSessionState.authenticated");
    case UserSessionState::kiosk:
        return QStringLiteral("UserSessionState.kiosk");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can point out an enumerator added without a text.
    return {};
}

const Provider<SessionRuntimeHooks> sessionRuntimeHooksProvider{
    "sessionRuntimeHooksProvider", [](Ref &) {
        return SessionRuntimeHooks{waitForHostedRuntime, syncThroughConnection};
    }};

const NotifierProvider<UserSessionNotifier> userSessionProvider{
    "userSessionProvider", [](Ref &ref) {
        auto notifier = std::make_shared<UserSessionNotifier>(ref.container());
        // Called here and not in the constructor because it uses shared_from_this(), which throws
        // until a shared_ptr owns the object.
        notifier->startRestore();
        return notifier;
    }};

// The completion exists from the start, so ready() can be awaited before startRestore() has been
// called.
UserSessionNotifier::UserSessionNotifier(Container &container)
    : StateNotifier(UserSession::unknown())
    , m_container(container)
    , m_ready(std::make_shared<detail::SharedCompletion>())
{}

UserSessionNotifier::~UserSessionNotifier() = default;

QCoro::Task<> UserSessionNotifier::ready() const
{
    // A local owner keeps the completion alive for this waiter even if the notifier is destroyed
    // while it waits.
    auto ready = m_ready;
    co_await ready->wait();
}

void UserSessionNotifier::startRestore()
{
    if (m_restoreStarted)
        return;
    m_restoreStarted = true;
    // Failures are logged by detach: the restore never stops the start-up. It reads the
    // keyring (a library, a session-bus connection and a key exchange), which the first
    // screen, the same until the session is known, does not need: it waits for that frame.
    detach([](std::shared_ptr<UserSessionNotifier> self) -> QCoro::Task<> {
        // `self` is a parameter and not a capture, so the coroutine frame owns the notifier until
        // the restore has ended.
        co_await nextTick();
        co_await FirstFrameGate::wait();
        co_await self->restore();
    }(shared_from_this()));
}

QCoro::Task<> UserSessionNotifier::restore()
{
    // Both ways out complete m_ready; without the one in the catch block, a failed migration would
    // leave those waiting in ready() suspended for good. The exception still travels on to detach.
    try {
        co_await restoreSteps();
    } catch (...) {
        if (!m_ready->isDone())
            m_ready->complete();
        throw;
    }
    if (!m_ready->isDone())
        m_ready->complete();
}

QCoro::Task<> UserSessionNotifier::restoreSteps()
{
    // Migration comes first because the kiosk configuration and the accounts are read only after
    // it; a failure here ends the restore before either is looked at.
    requireMounted();
    auto migration = m_container.read(userMigrationServiceProvider);
    co_await migration->migrateLegacyInstallIfNeeded();
    co_await migration->syncWithRuntime();

    requireMounted();
    auto kioskStore = m_container.read(kioskModeStoreProvider);
    const std::optional<KioskConfig> kiosk = co_await kioskStore->load();
    // A stored kiosk configuration decides the restore alone: whether its activation works or not,
    // the accounts below are not considered.
    if (kiosk) {
        // The outcome is kept in a flag because C++ does not allow co_await inside a catch
        // handler, and clearing the store has to be awaited.
        bool activated = true;
        try {
            // The daemon may still be starting: verifying the token before it answers would
            // count as a refusal and drop the kiosk configuration.
            try {
                co_await waitForRuntime();
            } catch (...) {
            }
            co_await activateKiosk(*kiosk);
        } catch (...) {
            activated = false;
        }
        // A failed synchronisation does not lead here, since activateKiosk() runs it through
        // syncQuietly(). What does is a failed tenant check, a failed end of the previous session
        // or a failed copy of the token.
        if (!activated) {
            co_await kioskStore->clear();
            requireMounted();
            setSession(UserSession::unauthenticated());
        }
        co_return;
    }

    requireMounted();
    auto registry = m_container.read(userRegistryProvider);
    auto credentials = m_container.read(userCredentialStoreProvider);
    const QList<LocalUserAccount> accounts = co_await registry->listUsers();
    QList<LocalUserAccount> unlocked;
    for (const LocalUserAccount &account : accounts) {
        // An account is restored only with both an unlock mark and a stored runtime token. With
        // three accounts, two of them unlocked and only one of those holding a token, the list
        // ends with one entry and that user is signed in.
        if (!co_await credentials->isSessionUnlocked(account.id))
            continue;
        if (!hasText(co_await credentials->readRuntimeToken(account.id)))
            continue;
        unlocked.append(account);
    }
    if (unlocked.size() == 1) {
        requireMounted();
        // The session is set before the daemon is contacted, so the user is signed in from local
        // data even when it cannot be reached; persistAndConnect() corrects the account afterwards
        // if the daemon knows it under another id.
        setSession(UserSession::authenticated(unlocked.first()));
        co_await persistAndConnect(unlocked.first());
        co_return;
    }
    // Several open sessions are left from a switch that kept the previous user's unlock: which
    // user came last is not known, so nobody is restored and each must sign in again.
    for (const LocalUserAccount &account : std::as_const(unlocked))
        co_await credentials->clearSessionUnlock(account.id);
    requireMounted();
    setSession(UserSession::unauthenticated());
}

void UserSessionNotifier::setSession(UserSession session)
{
    // Stays empty for the unknown and unauthenticated states, so leaving a session also clears the
    // active user id.
    std::optional<QString> activeUserId;
    if (session.state == UserSessionState::kiosk)
        activeUserId = session.kioskUserId;
    else if (session.state == UserSessionState::authenticated && session.user)
        activeUserId = session.user->id;
    // Listeners of the session see the new session before the active user id moves.
    setState(std::move(session));
    m_container.notifier(activeUserIdProvider)->set(activeUserId);
}

void UserSessionNotifier::requireMounted() const
{
    // Call this after a co_await and before using m_container: it is a plain reference, and
    // holding the notifier by shared_ptr does not keep the container alive.
    if (!mounted())
        throw StateError(QStringLiteral("The session has ended"));
}

QCoro::Task<> UserSessionNotifier::waitForRuntime()
{
    requireMounted();
    // The hooks are copied into this frame, so the function being awaited stays valid until it
    // finishes.
    const SessionRuntimeHooks hooks = m_container.read(sessionRuntimeHooksProvider);
    co_await hooks.waitForRuntime(m_container);
}

QCoro::Task<> UserSessionNotifier::syncQuietly(QString userId)
{
    // Covers the wait for the daemon and the mounted check as well as the synchronisation, so
    // callers complete normally in each case and cannot learn the outcome from here.
    try {
        co_await waitForRuntime();
        requireMounted();
        const SessionRuntimeHooks hooks = m_container.read(sessionRuntimeHooksProvider);
        co_await hooks.syncIfConfigured(m_container, userId);
    } catch (...) {
        // A failed synchronisation shows in the connection state, not here.
    }
}

QCoro::Task<> UserSessionNotifier::copyTokenIntoConfig(QString userId, QString token)
{
    requireMounted();
    auto store = m_container.read(runtimeConfigStoreProvider);
    // Starts from the user's stored configuration and not from a new one, so that the other
    // connection settings are carried along with the new token.
    const RuntimeConfig config = co_await store->loadForUser(userId);
    co_await store->saveForUser(userId, config.withAuthToken(token));
}

QCoro::Task<> UserSessionNotifier::activateAccount(LocalUserAccount account)
{
    // Everything that can refuse the account comes before endSessionBefore(). If the daemon cannot
    // be reached, the account is rejected or no token is stored, the exception leaves the previous
    // user signed in.
    co_await waitForRuntime();
    requireMounted();
    auto auth = m_container.read(runtimeAuthServiceProvider);
    auto credentials = m_container.read(userCredentialStoreProvider);
    // From here on only the synced account counts, as the daemon may know it under another id:
    // token, unlock mark and session must all use the same one.
    const LocalUserAccount synced = co_await auth->ensureUserSyncedWithRuntime(account);
    if (!hasText(co_await credentials->readRuntimeToken(synced.id)))
        throw StateError(QStringLiteral("Missing runtime token for ") + synced.username);
    co_await endSessionBefore(synced.id);
    requireMounted();
    setSession(UserSession::authenticated(synced));
    // This mark is what restoreSteps() looks for at the next start; without it the user would have
    // to sign in again.
    co_await credentials->markSessionUnlocked(synced.id);
    co_await persistAndConnect(synced);
}

QCoro::Task<> UserSessionNotifier::endSessionBefore(QString nextUserId)
{
    // Must run before setSession(). Afterwards state() would already name the next user, the ids
    // below would match and the previous session would not be ended.
    requireMounted();
    const UserSession current = state();
    std::optional<QString> previousId;
    if (current.state == UserSessionState::kiosk)
        previousId = current.kioskUserId;
    else if (current.state == UserSessionState::authenticated && current.user)
        previousId = current.user->id;
    // Nothing to end when nobody is signed in or the same user signs in again. With A active, a
    // sign-in of A returns here, while one of B goes on to clear A's unlock mark and close the
    // event stream. A kiosk session has no unlock mark, so only its stream is closed.
    if (!previousId || *previousId == nextUserId)
        co_return;
    // The previous user leaves as by Sign out: a restart must not reopen their account, and
    // their event stream (opened with their token) must not feed the next user's session.
    if (current.state == UserSessionState::authenticated) {
        auto credentials = m_container.read(userCredentialStoreProvider);
        co_await credentials->clearSessionUnlock(*previousId);
    }
    requireMounted();
    auto socket = m_container.read(runtimeWebSocketClientProvider);
    co_await socket->disconnect();
}

QCoro::Task<> UserSessionNotifier::persistAndConnect(LocalUserAccount account)
{
    // Falls back to the given account when the daemon cannot be asked, so a restore without a
    // daemon still goes on with the locally stored token.
    LocalUserAccount current = account;
    try {
        co_await waitForRuntime();
        requireMounted();
        auto auth = m_container.read(runtimeAuthServiceProvider);
        const LocalUserAccount synced = co_await auth->ensureUserSyncedWithRuntime(account);
        requireMounted();
        // The user may have signed out during the awaits, so the state is checked again before the
        // session is replaced. An unchanged id leaves the session as it is.
        if (synced.id != account.id && state().state == UserSessionState::authenticated)
            setSession(UserSession::authenticated(synced));
        current = synced;
    } catch (...) {
        current = account;
    }

    requireMounted();
    auto credentials = m_container.read(userCredentialStoreProvider);
    const std::optional<QString> token = co_await credentials->readRuntimeToken(current.id);
    // Without a token the session stays signed in, but the configuration is not touched and no
    // synchronisation runs.
    if (!hasText(token))
        co_return;
    co_await copyTokenIntoConfig(current.id, *token);
    co_await syncQuietly(current.id);
}

QCoro::Task<> UserSessionNotifier::activateKiosk(KioskConfig config)
{
    requireMounted();
    auto service = m_container.read(kioskRuntimeServiceProvider);
    // The service may return a re-linked configuration, so the id and token used below come from
    // its result and not from the argument. It runs before the previous session is ended, so a
    // refusal changes nothing.
    const KioskConfig synced = co_await service->ensureKioskSyncedWithRuntime(config);
    co_await endSessionBefore(synced.userId);
    requireMounted();
    setSession(UserSession::kiosk(synced.userId));
    // Comes after setSession() because the configuration belongs to the tenant's own store, which
    // needs the tenant to be the active user.
    co_await copyTokenIntoConfig(synced.userId, synced.authToken);
    co_await syncQuietly(synced.userId);
}

QCoro::Task<std::optional<LocalUserAccount>> UserSessionNotifier::accountNamed(QString username)
{
    requireMounted();
    auto registry = m_container.read(userRegistryProvider);
    std::optional<LocalUserAccount> found = co_await registry->findByUsername(username);
    co_return found;
}

QCoro::Task<bool> UserSessionNotifier::login(QString username, std::optional<QString> password,
                                             std::optional<QString> pin, bool useBiometrics)
{
    const auto self = shared_from_this(); // alive until the operation ends
    const std::optional<LocalUserAccount> found = co_await accountNamed(username);
    // An unknown name gives the same false as a wrong PIN or password. Failures after the check,
    // such as a missing runtime token, are raised as exceptions by activateAccount() instead.
    if (!found)
        co_return false;
    const LocalUserAccount account = *found;
    auto credentials = m_container.read(userCredentialStoreProvider);

    bool biometricsAvailable = false;
    // Biometrics need both the account's own setting and a device that supports them; the device
    // is not asked when the account has them off.
    if (account.biometricsEnabled) {
        requireMounted();
        auto localAuth = m_container.read(localAuthServiceProvider);
        biometricsAvailable = co_await localAuth->canUseBiometrics();
    }

    if (useBiometrics) {
        // The biometric check replaces the password and the PIN; they are not tried.
        if (!biometricsAvailable)
            co_return false;
        requireMounted();
        auto localAuth = m_container.read(localAuthServiceProvider);
        const QString reason = QStringLiteral("Unlock Kestrune as ") + account.displayName;
        if (!co_await localAuth->authenticate(reason))
            co_return false;
    } else {
        // The PIN is tried first and the password is the fallback. A correct PIN means the
        // password is not looked at, a wrong PIN with a correct password still signs in, and a
        // wrong PIN without a password returns false.
        bool passed = false;
        if (hasText(pin))
            passed = co_await credentials->verifyPin(account.id, *pin);
        if (!passed) {
            if (!hasText(password))
                co_return false;
            if (!co_await credentials->verifyPassword(account.id, *password))
                co_return false;
        }
    }

    co_await activateAccount(account);
    co_return true;
}

QCoro::Task<bool> UserSessionNotifier::loginWithPasskey(QString username)
{
    const auto self = shared_from_this(); // alive until the operation ends
    // The passkey is checked through the daemon, so the wait has to come before the
    // authentication.
    co_await waitForRuntime();
    requireMounted();
    auto passkeys = m_container.read(passkeyAuthServiceProvider);
    const std::optional<QString> token = co_await passkeys->authenticateWithPasskey(username);
    if (!token)
        co_return false;

    const std::optional<LocalUserAccount> found = co_await accountNamed(username);
    // The passkey alone is not enough: the name must also belong to an account on this device, or
    // the token is discarded.
    if (!found)
        co_return false;
    const LocalUserAccount account = *found;
    auto credentials = m_container.read(userCredentialStoreProvider);
    // Has to precede activateAccount(), which refuses an account that has no stored runtime token.
    co_await credentials->storeRuntimeToken(account.id, *token);
    // The token reaches the account's connection configuration once the account is active:
    // that configuration lives in the account's own store, which is open only then.
    co_await activateAccount(account);
    co_return true;
}

QCoro::Task<LocalUserAccount>
UserSessionNotifier::createAccount(QString displayName, bool biometricsEnabled, QString password,
                                   std::optional<QString> pin, QString username)
{
    const auto self = shared_from_this(); // alive until the operation ends
    co_await waitForRuntime();
    requireMounted();
    auto registry = m_container.read(userRegistryProvider);
    auto credentials = m_container.read(userCredentialStoreProvider);
    auto kioskStore = m_container.read(kioskModeStoreProvider);

    // Kiosk mode blocks new accounts only when accounts already exist. On an install without any,
    // creating the first account ends kiosk mode by clearing its configuration.
    if (co_await kioskStore->isEnabled()) {
        if (co_await registry->hasUsers())
            throw KioskModeException(QStringLiteral("This device is in kiosk mode."));
        co_await kioskStore->clear();
    }

    QList<LocalUserAccount> accounts = co_await registry->listUsers();
    // A copy taken before the awaits below, so the whole operation judges by, and registers on
    // behalf of, the same signed-in user.
    const UserSession current = state();
    const bool signedIn = current.state == UserSessionState::authenticated && current.user;
    if (!accounts.isEmpty() && !signedIn) {
        // Accounts nobody can sign in to (a migrated owner never completed) are dropped.
        bool anyCredential = false;
        for (const LocalUserAccount &account : accounts) {
            const bool hasPassword = co_await credentials->hasPassword(account.id);
            const bool hasPin = co_await credentials->hasPin(account.id);
            // One password or PIN on any account is enough to keep the whole list, so the search
            // stops at the first.
            if (hasPassword || hasPin) {
                anyCredential = true;
                break;
            }
        }
        if (!anyCredential) {
            const QList<LocalUserAccount> none;
            co_await registry->saveUsers(none);
            // The local list must be emptied along with the registry: it makes the checks below
            // pass and selects the registration of a first user.
            accounts.clear();
        }
    }
    if (!accounts.isEmpty() && !signedIn) {
        // Both branches refuse; the lookup only picks the message, so someone retyping an existing
        // name is told to sign in with it.
        if (co_await registry->findByUsername(username)) {
            throw RuntimeAuthException(QStringLiteral("Username \"") + username +
                                       QStringLiteral("\" already exists on this device. Sign "
                                                      "in instead."));
        }
        throw RuntimeAuthException(
            QStringLiteral("Sign in with an existing account before adding another user."));
    }

    requireMounted();
    auto auth = m_container.read(runtimeAuthServiceProvider);
    LocalUserAccount created;
    // A list that is not empty implies a signed-in user here, since the checks above threw
    // otherwise. That is what makes dereferencing current.user in the other branch valid.
    if (accounts.isEmpty()) {
        created = co_await auth->registerFirstUser(displayName, biometricsEnabled, password, pin,
                                                   username);
    } else {
        created = co_await auth->registerAdditionalUser(*current.user, displayName,
                                                        biometricsEnabled, password, pin, username);
    }
    // The new account takes over the session: when A adds B, B ends up signed in and A's session
    // is ended by endSessionBefore().
    co_await activateAccount(created);
    co_return created;
}

QCoro::Task<> UserSessionNotifier::completeMigratedAccountSetup(QString password,
                                                                std::optional<QString> pin,
                                                                LocalUserAccount account)
{
    const auto self = shared_from_this(); // alive until the operation ends
    co_await waitForRuntime();
    requireMounted();
    auto auth = m_container.read(runtimeAuthServiceProvider);
    auto registry = m_container.read(userRegistryProvider);
    auto credentials = m_container.read(userCredentialStoreProvider);
    // Setting a password signs in without one: only an account that has none may be
    // completed, so this never becomes a way around the sign-in.
    const bool hasPassword = co_await credentials->hasPassword(account.id);
    const bool hasPin = co_await credentials->hasPin(account.id);
    if (hasPassword || hasPin)
        throw StateError(QStringLiteral("This account is already set up. Sign in instead."));

    // The daemon is asked before any credential is written, so a refusal leaves the account
    // without a password and the setup can be repeated.
    const LocalUserAccount synced = co_await auth->ensureUserSyncedWithRuntime(account);
    // Credentials are stored under the synced id, the one the account is registered and activated
    // with below; under the old id a later sign-in might not find them.
    co_await credentials->storePasswordHash(synced.id, password);
    if (hasText(pin))
        co_await credentials->storePinHash(synced.id, *pin);
    const LocalUserAccount completed = synced.withBiometricsEnabled(false);
    co_await registry->upsertUser(completed);
    co_await activateAccount(completed);
}

QCoro::Task<> UserSessionNotifier::enableKioskMode()
{
    const auto self = shared_from_this(); // alive until the operation ends
    requireMounted();
    auto registry = m_container.read(userRegistryProvider);
    auto kioskStore = m_container.read(kioskModeStoreProvider);
    if (co_await registry->hasUsers()) {
        throw KioskModeException(
            QStringLiteral("Kiosk mode is only available before the first account is "
                           "created."));
    }
    // A configuration already stored is used again, so no second tenant is registered. Only a new
    // registration waits for the daemon here.
    std::optional<KioskConfig> config = co_await kioskStore->load();
    if (!config) {
        co_await waitForRuntime();
        requireMounted();
        auto service = m_container.read(kioskRuntimeServiceProvider);
        config = co_await service->registerKioskTenant();
    }
    const KioskConfig chosen = *config;
    // A failed activation reaches the caller and, unlike in the restore, leaves the stored
    // configuration in place.
    co_await activateKiosk(chosen);
}

QCoro::Task<> UserSessionNotifier::registerPasskeyForCurrentUser()
{
    const auto self = shared_from_this(); // alive until the operation ends
    const UserSession current = state();
    // A kiosk session is refused too, as it has no account to attach a passkey to.
    if (current.state != UserSessionState::authenticated || !current.user)
        throw PasskeyAuthException(QStringLiteral("Sign in before registering a passkey."));
    // Copied before the first await, so the token and the id passed on belong to the user who
    // asked, even if the session changes meanwhile.
    const LocalUserAccount user = *current.user;

    co_await waitForRuntime();
    requireMounted();
    auto credentials = m_container.read(userCredentialStoreProvider);
    auto passkeys = m_container.read(passkeyAuthServiceProvider);
    const std::optional<QString> token = co_await credentials->readRuntimeToken(user.id);
    if (!hasText(token))
        throw PasskeyAuthException(
            QStringLiteral("Missing runtime token for passkey registration."));
    co_await passkeys->registerPasskey(*token, user.id);
}

QCoro::Task<> UserSessionNotifier::signOut()
{
    const auto self = shared_from_this(); // alive until the operation ends
    requireMounted();
    const UserSession current = state();
    // Holds the first failure until the session has been closed; a later one is recorded only when
    // nothing failed before it.
    std::exception_ptr failure;
    try {
        if (current.state == UserSessionState::kiosk) {
            // Signing out of the kiosk leaves kiosk mode for good.
            auto kioskStore = m_container.read(kioskModeStoreProvider);
            // With the configuration gone, the next restore goes on to the accounts instead of
            // reopening the kiosk.
            co_await kioskStore->clear();
        } else if (current.state == UserSessionState::authenticated && current.user) {
            auto credentials = m_container.read(userCredentialStoreProvider);
            // Only the unlock mark is removed here, which is enough to keep the account out of the
            // next restore, since that asks for the mark before the token.
            co_await credentials->clearSessionUnlock(current.user->id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The event stream carries the old user's token: close it even when the step above
    // failed.
    try {
        requireMounted();
        auto socket = m_container.read(runtimeWebSocketClientProvider);
        co_await socket->disconnect();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    requireMounted();
    // Comes after the steps above, which still need the old user's session, and before the
    // rethrow, so a failed step cannot leave the user signed in.
    setSession(UserSession::unauthenticated());
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kestrune
