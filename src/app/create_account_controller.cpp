/*
 * Runs the account form and the daemon start gate as coroutines, launched by plain methods that
 * detach the task and don't wait for its end. A submit checks the fields, packs the backend calls
 * into one task body and hands it to submitAuthForm with callbacks for change and success.
 * Outcomes reach the view as members set first and a changed signal after. The device support
 * flags, filled by a query begun in the constructor, decide which ticked options a submit passes
 * on.
 */
#include "app/create_account_controller.h"

#include "app/auth_page_backend.h"
#include "core/auth/local_auth_service.h"
#include "core/common/async.h"

#include <QPointer>

namespace kestrune {

CreateAccountController::CreateAccountController(QObject *parent)
    : QObject(parent)
{
    detach(checkBiometrics());
}

QString CreateAccountController::biometricsTitle() const
{
    return QStringLiteral("Enable ") + BiometricsPlatform::featureName();
}

QString CreateAccountController::biometricsSubtitle() const
{
    return QStringLiteral("Use ") + BiometricsPlatform::featureName() +
           QStringLiteral(" to unlock this account");
}

QString CreateAccountController::passkeySubtitle() const
{
    return BiometricsPlatform::passkeyUnlockDescription();
}

QCoro::Task<> CreateAccountController::checkBiometrics()
{
    // The form may be closed while the backend is being asked, so members are touched after the
    // co_await only if this pointer is still set.
    QPointer<CreateAccountController> self(this);
    const DeviceSignInSupport support = co_await deviceSignInSupport(authPageBackend());
    if (!self)
        co_return;
    m_deviceBiometrics = support.biometrics;
    m_passkeySupported = support.passkeys;
    emit changed();
}

void CreateAccountController::submit()
{
    detach(submitTask());
}

QCoro::Task<> CreateAccountController::submitTask()
{
    if (m_submit.busy)
        co_return;
    // Names lose their outer spaces: " ann " becomes "ann", and a name of spaces alone counts as
    // missing. The credential is kept exactly as typed.
    const QString username = m_username.trimmed();
    const QString displayName = m_displayName.trimmed();
    const QString credential = m_pinMode ? m_pin : m_password;
    if (username.isEmpty() || displayName.isEmpty() || credential.isEmpty()) {
        m_submit.errorText =
            m_pinMode ? QStringLiteral("Username, display name, and PIN are required.")
                      : QStringLiteral("Username, display name, and password are required.");
        emit changed();
        co_return;
    }
    const AuthPageBackend &backend = authPageBackend();
    // A tick counts only with device support. Until checkBiometrics has its answer the support
    // flags are false, so both values come out false whatever the user ticked.
    const bool biometrics = m_deviceBiometrics && m_biometrics;
    const bool passkey = m_passkeySupported && m_passkey;
    // Filled only in PIN mode: the PIN 1234 reaches createAccount both as credential and as pin,
    // while a password leaves pin unset.
    std::optional<QString> pin;
    if (m_pinMode)
        pin = credential;
    // The new account is signed in before its first pull ends: the dashboard comes at once
    // (with what the pull has stored so far) instead of after the whole pull.
    std::shared_ptr<void> signIn;
    if (backend.listenSignIn) {
        QPointer<CreateAccountController> self(this);
        // Queued: the session is still telling its listeners (the router among them).
        signIn = backend.listenSignIn([self](const QString &) {
            // Checked here so that invokeMethod isn't given a null context object.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        emit self->navigate(QStringLiteral("/"));
                },
                Qt::QueuedConnection);
        });
    }
    // This lambda is a coroutine, and its captures live in the closure rather than in the
    // coroutine's own frame. The closure must therefore outlast the task, which holds because body
    // stays in this frame while submitAuthForm is awaited.
    std::function<QCoro::Task<>()> body = [&backend, displayName, biometrics, credential, pin,
                                           username, passkey]() -> QCoro::Task<> {
        // The account must come first, as the passkey is registered for the current user; if
        // creation throws, no passkey is attempted.
        co_await backend.createAccount(displayName, biometrics, credential, pin, username);
        if (passkey)
            co_await backend.registerPasskeyForCurrentUser();
    };
    const std::function<void()> changedNow = [this] { emit changed(); };
    const std::function<void()> succeeded = [this] { emit navigate(QStringLiteral("/")); };
    co_await submitAuthForm(this, m_submit, changedNow, succeeded, body);
}

void RuntimeGateController::ensureRuntime()
{
    detach(ensureRuntimeTask());
}

QCoro::Task<> RuntimeGateController::ensureRuntimeTask()
{
    QPointer<RuntimeGateController> self(this);
    m_loading = true;
    m_failed = false;
    emit changed();
    // The outcome waits in a local because the gate may be gone when the start ends; members are
    // written only after the check of self.
    bool failed = false;
    try {
        co_await authPageBackend().ensureRuntimeStarted();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Both fields are set before the one signal, so a failed start appears as loading false and
    // failed true together.
    m_loading = false;
    m_failed = failed;
    emit changed();
}

} // namespace kestrune
