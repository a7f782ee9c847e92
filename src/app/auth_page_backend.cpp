/*
 * Connects the sign-in pages to the account services through one replaceable table of functions.
 * fromContainer() builds the table over a container, setAuthPageBackend() installs it in a
 * process-wide object, and callers reach it through authPageBackend(). Account lists, credentials
 * and migration come from their own providers, while sign-in, kiosk mode and account creation go
 * through the session's notifier; listenSignIn watches that same session provider.
 */
#include "app/auth_page_backend.h"

#include "core/auth/format_auth_error.h"
#include "core/auth/local_auth_service.h"
#include "core/auth/passkey_auth_service.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_migration_service.h"
#include "core/auth/user_registry.h"
#include "core/common/first_frame_gate.h"
#include "core/container/container.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/session/user_session.h"

namespace kestrune {

namespace {

// Built on first use with every function empty. Calling an empty std::function throws
// std::bad_function_call, so a backend has to be installed before a page uses it.
AuthPageBackend &storage()
{
    static AuthPageBackend backend;
    return backend;
}

} // namespace

AuthPageBackend AuthPageBackend::fromContainer(Container &container)
{
    // The lambdas keep this raw pointer, so the container must outlive the backend and its copies.
    Container *c = &container;
    AuthPageBackend b;
    // A QCoro::Task starts at once, so each coroutine below reads c before it first suspends. Keep
    // it so: captures live in the lambda, not in the coroutine frame, and would dangle if the
    // lambda were replaced during an await. Arguments come by value so that the frame holds its
    // own copies.
    b.migrateLegacyInstallIfNeeded = [c]() -> QCoro::Task<> {
        auto service = c->read(userMigrationServiceProvider);
        co_await service->migrateLegacyInstallIfNeeded();
    };
    b.syncWithRuntime = [c]() -> QCoro::Task<> {
        auto service = c->read(userMigrationServiceProvider);
        co_await service->syncWithRuntime();
    };
    b.listUsers = [c]() -> QCoro::Task<QList<LocalUserAccount>> {
        auto registry = c->read(userRegistryProvider);
        QList<LocalUserAccount> users = co_await registry->listUsers();
        co_return users;
    };
    b.hasPassword = [c](QString userId) -> QCoro::Task<bool> {
        auto store = c->read(userCredentialStoreProvider);
        co_return co_await store->hasPassword(userId);
    };
    b.hasPin = [c](QString userId) -> QCoro::Task<bool> {
        auto store = c->read(userCredentialStoreProvider);
        co_return co_await store->hasPin(userId);
    };
    b.findByUsername = [c](QString username) -> QCoro::Task<std::optional<LocalUserAccount>> {
        auto registry = c->read(userRegistryProvider);
        std::optional<LocalUserAccount> found = co_await registry->findByUsername(username);
        co_return found;
    };
    b.canUseBiometrics = [c]() -> QCoro::Task<bool> {
        auto service = c->read(localAuthServiceProvider);
        co_return co_await service->canUseBiometrics();
    };
    b.passkeySupported = []() -> QCoro::Task<bool> {
        co_return co_await PasskeyPlatform::isSupported();
    };
    b.userHasPasskey = [c](QString username) -> QCoro::Task<bool> {
        auto service = c->read(passkeyAuthServiceProvider);
        co_return co_await service->userHasPasskey(username);
    };
    b.login = [c](QString username, std::optional<QString> password, std::optional<QString> pin,
                  bool biometrics) -> QCoro::Task<bool> {
        auto session = c->notifier(userSessionProvider);
        co_return co_await session->login(username, password, pin, biometrics);
    };
    b.loginWithPasskey = [c](QString username) -> QCoro::Task<bool> {
        auto session = c->notifier(userSessionProvider);
        co_return co_await session->loginWithPasskey(username);
    };
    b.completeMigratedAccountSetup = [c](QString password, std::optional<QString> pin,
                                         LocalUserAccount account) -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->completeMigratedAccountSetup(password, pin, account);
    };
    b.enableKioskMode = [c]() -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->enableKioskMode();
    };
    // Three of these parameters are plain QString, so swapping them still compiles; keep the order
    // in step with the header and the notifier's method.
    b.createAccount = [c](QString displayName, bool biometrics, QString password,
                          std::optional<QString> pin, QString username) -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->createAccount(displayName, biometrics, password, pin, username);
    };
    b.listenSignIn = [c](std::function<void(QString)> signedIn) -> std::shared_ptr<void> {
        // Starts from the account the session already holds, so that one is not reported as a new
        // sign-in.
        auto last = std::make_shared<QString>(
            c->read(userSessionProvider).user.value_or(LocalUserAccount{}).id);
        return std::make_shared<Subscription>(
            c->listen(userSessionProvider, [signedIn, last](const UserSession &session) {
                const QString id = session.state == UserSessionState::authenticated && session.user
                                       ? session.user->id
                                       : QString();
                // An empty id means not authenticated or no user, and leaves last as it was. With
                // last at A, another notice for A is dropped, while one for B sets last to B and
                // calls signedIn with B.
                if (id.isEmpty() || id == *last)
                    return;
                *last = id;
                // last is already updated, so a session change made inside this callback is
                // compared with the new id.
                signedIn(id);
            }));
    };
    b.registerPasskeyForCurrentUser = [c]() -> QCoro::Task<> {
        auto session = c->notifier(userSessionProvider);
        co_await session->registerPasskeyForCurrentUser();
    };
    b.ensureRuntimeStarted = [c]() -> QCoro::Task<> {
        auto launcher = c->read(embeddedRuntimeLauncherProvider);
        co_await launcher->ensureStarted();
    };
    b.runtimeVersion = [c]() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> version = co_await c->future(embeddedRuntimeVersionProvider);
        co_return version;
    };
    return b;
}

QCoro::Task<DeviceSignInSupport> deviceSignInSupport(const AuthPageBackend &backend)
{
    DeviceSignInSupport support;
    // If either function is unset, both flags stay false and the first frame is not waited for.
    if (!backend.canUseBiometrics || !backend.passkeySupported)
        co_return support;
    // Copies: the backend may be replaced while they run.
    const auto biometrics = backend.canUseBiometrics;
    const auto passkeys = backend.passkeySupported;
    // Asking opens libfido2 (with libcrypto) and lists the USB devices: not before the window
    // has shown its first frame, which has no passkey choice yet either way.
    co_await FirstFrameGate::wait();
    support.biometrics = co_await biometrics();
    support.passkeys = co_await passkeys();
    co_return support;
}

void setAuthPageBackend(AuthPageBackend backend)
{
    // Replaces the whole table: a function left empty in the new one does not keep its earlier
    // value. References from authPageBackend() stay valid, as the same object is assigned to.
    storage() = std::move(backend);
}

const AuthPageBackend &authPageBackend()
{
    return storage();
}

QString authErrorText(std::exception_ptr error)
{
    return formatAuthError(error);
}

} // namespace kestrune
