/*
 * Keeps the state of the sign-in form and turns it into one call of the auth backend. The gate
 * supplies the accounts; picking one or typing a name looks up what that account supports, and the
 * answer may switch the sign-in method. Submitting copies the current fields into a task body,
 * which submitAuthForm runs against the shared submit state. The slots called from QML start their
 * coroutines detached, so the code that touches members after a lookup first checks through a
 * QPointer that the controller still exists.
 */
#include "app/login_controller.h"

#include "app/app_shell_model.h"
#include "app/auth_page_backend.h"
#include "core/auth/local_auth_service.h"
#include "core/common/async.h"

#include <QTimer>

#include <algorithm>

namespace kestrune {

// Takes a copy of the set-up account and the account list at the moment the gate is set. Setting
// the same gate again returns early and does not read them anew.
void LoginController::setGate(AuthGateController *gate)
{
    if (m_gate == gate)
        return;
    m_gate = gate;
    m_setup = gate ? gate->accountToSetUp() : std::nullopt;
    m_users = gate ? gate->accounts() : QList<LocalUserAccount>();
    emit changed();
    if (m_setup) {
        m_username = m_setup->username;
        emit changed();
    } else {
        // Skipped during set-up, where refreshBiometricsForUsername would return at once and the
        // biometric and passkey offers stay hidden.
        detach(checkBiometrics());
    }
    requestFocus();
}

// Typing a different name starts a new lookup, because the methods on offer depend on the account.
// During set-up the account is fixed and there is nothing to look up.
void LoginController::setUsername(const QString &username)
{
    if (m_username == username)
        return;
    m_username = username;
    emit changed();
    if (!setupMode())
        detach(refreshBiometricsForUsername());
}

void LoginController::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit changed();
}

void LoginController::setPin(const QString &pin)
{
    if (m_pin == pin)
        return;
    m_pin = pin;
    emit changed();
}

QVariantMap LoginController::setupAccount() const
{
    return m_setup ? accountToVariant(*m_setup) : QVariantMap();
}

QVariantMap LoginController::pickedUser() const
{
    return m_picked ? accountToVariant(*m_picked) : QVariantMap();
}

// Works on its own copy of the list. The sort is stable, so accounts with equal display names keep
// the gate's order; upper case sorts before lower case, so "Zoe" comes before "adam".
QList<LocalUserAccount> LoginController::sortUsers(QList<LocalUserAccount> users)
{
    std::stable_sort(
        users.begin(), users.end(), [](const LocalUserAccount &a, const LocalUserAccount &b) {
            return QString::compare(a.displayName, b.displayName, Qt::CaseSensitive) < 0;
        });
    return users;
}

// The positions in this list are the indexes selectUser takes, so both must go through sortUsers.
QVariantList LoginController::sortedUsers() const
{
    QVariantList list;
    for (const auto &user : sortUsers(m_users))
        list << accountToVariant(user);
    return list;
}

// Set-up knows just a password or a PIN, so a method other than Pin shows the password field
// there, matching how submitTask picks the credential.
bool LoginController::showPasswordField() const
{
    return setupMode() ? m_method != Pin : m_method == Password;
}

bool LoginController::showUseBiometrics() const
{
    return !setupMode() && m_deviceBiometrics && m_accountBiometrics && m_method != Biometrics;
}

bool LoginController::showUsePasskey() const
{
    return !setupMode() && m_passkeySupported && m_accountPasskey && m_method != Passkey;
}

QString LoginController::title() const
{
    return setupMode() ? QStringLiteral("Complete account setup")
                       : QStringLiteral("Welcome to Kestrune");
}

QString LoginController::submitLabel() const
{
    if (setupMode())
        return QStringLiteral("Finish setup");
    return m_method == Passkey ? QStringLiteral("Sign in with passkey") : QStringLiteral("Sign in");
}

QString LoginController::methodHint() const
{
    if (setupMode())
        return {};
    if (m_method == Biometrics)
        return QStringLiteral("Use your fingerprint to unlock this account.");
    if (m_method == Passkey)
        return BiometricsPlatform::passkeySignInDescription();
    return {};
}

// The zero timer runs from the event loop, after the handlers of the current change are done.
// Whether there is a field to focus is therefore decided when it fires, not when it is requested.
void LoginController::requestFocus()
{
    QPointer<LoginController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->showUserPicker() && !self->showNoUsersPrompt())
            emit self->focusCredentialField();
    });
}

QCoro::Task<> LoginController::checkBiometrics()
{
    QPointer<LoginController> self(this);
    const DeviceSignInSupport support = co_await deviceSignInSupport(authPageBackend());
    if (!self)
        co_return;
    m_deviceBiometrics = support.biometrics;
    m_passkeySupported = support.passkeys;
    emit changed();
    // The device flags must be set before this: the lookup asks for a passkey only when
    // m_passkeySupported is true, and prefers biometrics only when the device has them.
    co_await refreshBiometricsForUsername();
}

QCoro::Task<> LoginController::refreshBiometricsForUsername()
{
    if (setupMode())
        co_return;
    QPointer<LoginController> self(this);
    const AuthPageBackend &backend = authPageBackend();
    const QString name = m_username.trimmed();
    if (name.isEmpty()) {
        m_accountBiometrics = false;
        m_accountPasskey = false;
        emit changed();
        co_return;
    }
    const std::optional<LocalUserAccount> account = co_await backend.findByUsername(name);
    if (!self)
        co_return;
    // Stays false without asking the backend when the device has no passkey support, which also
    // moves a chosen Passkey method back to Password below.
    bool passkey = false;
    if (m_passkeySupported)
        passkey = co_await backend.userHasPasskey(name);
    if (!self)
        co_return;
    m_accountBiometrics = account && account->biometricsEnabled;
    m_accountPasskey = passkey;
    // A method the account lacks falls back to Password, and Password gives way to Biometrics when
    // both device and account have it. For example, Password turns into Biometrics for an enrolled
    // account and back again for a name without it. A chosen Pin is left alone.
    if ((m_method == Biometrics && !m_accountBiometrics) ||
        (m_method == Passkey && !m_accountPasskey)) {
        m_method = Password;
    } else if (m_accountBiometrics && m_deviceBiometrics && m_method == Password) {
        m_method = Biometrics;
    }
    emit changed();
}

QString LoginController::letterFor(const QString &name) const
{
    return AppShellModel::letterFor(name);
}

QUrl LoginController::avatarSource(const QString &imagePath) const
{
    return AppShellModel::avatarSource(imagePath);
}

void LoginController::selectUser(int index)
{
    detach(selectUserTask(index));
}

QCoro::Task<> LoginController::selectUserTask(int index)
{
    const QList<LocalUserAccount> sorted = sortUsers(m_users);
    if (m_submit.busy || index < 0 || index >= sorted.size())
        co_return;
    QPointer<LoginController> self(this);
    // Text typed for the account shown before is cleared along with the pick, so it cannot be
    // submitted under the new name.
    m_picked = sorted.at(index);
    m_username = m_picked->username;
    m_submit.errorText.clear();
    m_password.clear();
    m_pin.clear();
    emit changed();
    // Awaited before m_method is read, since it may turn Password into Biometrics and so decide
    // whether the PIN question is asked at all.
    co_await refreshBiometricsForUsername();
    if (!self)
        co_return;
    // An account made with a PIN is unlocked with it: its form opens on the PIN, not on a
    // password its owner never chose.
    if (m_method == Password && m_picked) {
        // Copied because the pick can change while hasPin runs; the answer is used only if the
        // same account is still picked and the method is still Password.
        const QString id = m_picked->id;
        const bool hasPin = co_await authPageBackend().hasPin(id);
        if (!self)
            co_return;
        if (hasPin && m_method == Password && m_picked && m_picked->id == id) {
            m_method = Pin;
            emit changed();
        }
    }
    // Biometrics needs no typed input, so the sign-in starts at once; the other methods wait for
    // the user in their field.
    if (m_accountBiometrics && m_deviceBiometrics && m_method == Biometrics)
        co_await submitTask();
    else
        requestFocus();
}

void LoginController::clearSelectedUser()
{
    m_picked.reset();
    m_username.clear();
    m_password.clear();
    m_pin.clear();
    m_submit.errorText.clear();
    // Back to the default, from which the lookup for the next account can again choose Biometrics
    // and selectUserTask can choose Pin.
    m_method = Password;
    m_accountBiometrics = false;
    emit changed();
}

void LoginController::setLoginMethod(int method)
{
    // QML passes a plain int. The check relies on Password being the first enumerator and Passkey
    // the last.
    if (method < Password || method > Passkey)
        return;
    m_method = method;
    emit changed();
    requestFocus();
}

void LoginController::submit()
{
    detach(submitTask());
}

// Copies the fields into body before the first suspension, so typing while the request runs does
// not change what is sent. A coroutine lambda reads its captures through the closure object, so
// body must outlive its task; as a local of this frame it stays alive across the co_await.
QCoro::Task<> LoginController::submitTask()
{
    const AuthPageBackend &backend = authPageBackend();
    std::function<QCoro::Task<>()> body;
    if (setupMode()) {
        // An empty credential would store a hash nobody can ever sign in with.
        const bool usePin = m_method == Pin;
        const bool empty = usePin ? m_pin.isEmpty() : m_password.isEmpty();
        const QString password = m_password;
        std::optional<QString> pin;
        if (usePin)
            pin = m_pin;
        const LocalUserAccount account = *m_setup;
        body = [&backend, empty, usePin, password, pin, account]() -> QCoro::Task<> {
            // Thrown inside the body rather than tested up front, so that the refusal goes through
            // submitAuthForm like a failed sign-in.
            if (empty) {
                throw AuthPageRefusal{usePin ? QStringLiteral("Enter a PIN to finish setup.")
                                             : QStringLiteral("Enter a password to finish setup.")};
            }
            co_await backend.completeMigratedAccountSetup(password, pin, account);
        };
    } else if (m_method == Passkey) {
        const QString username = m_username;
        body = [&backend, username]() -> QCoro::Task<> {
            const bool ok = co_await backend.loginWithPasskey(username);
            if (!ok)
                throw AuthPageRefusal{QStringLiteral("Passkey sign-in failed or was cancelled")};
        };
    } else {
        // Just the chosen credential is filled in: with Pin the password stays unset and the
        // biometric flag is false, with Biometrics both texts stay unset and the flag is true.
        const int method = m_method;
        const QString username = m_username;
        std::optional<QString> password;
        std::optional<QString> pin;
        if (method == Password)
            password = m_password;
        if (method == Pin)
            pin = m_pin;
        body = [&backend, method, username, password, pin]() -> QCoro::Task<> {
            const bool ok = co_await backend.login(username, password, pin, method == Biometrics);
            if (!ok) {
                throw AuthPageRefusal{method == Biometrics
                                          ? QStringLiteral("Biometric authentication failed")
                                          : QStringLiteral("Invalid credentials")};
            }
        };
    }
    const std::function<void()> changedNow = [this] { emit changed(); };
    const std::function<void()> succeeded = [this] { emit navigate(QStringLiteral("/")); };
    co_await submitAuthForm(this, m_submit, changedNow, succeeded, body);
}

void LoginController::enableKioskMode()
{
    detach(enableKioskModeTask());
}

// Shares m_submit with submitTask, so the page shows its progress and its error in the same place
// as those of a sign-in.
QCoro::Task<> LoginController::enableKioskModeTask()
{
    const AuthPageBackend &backend = authPageBackend();
    std::function<QCoro::Task<>()> body = [&backend]() -> QCoro::Task<> {
        co_await backend.enableKioskMode();
    };
    const std::function<void()> changedNow = [this] { emit changed(); };
    const std::function<void()> succeeded = [this] { emit navigate(QStringLiteral("/")); };
    co_await submitAuthForm(this, m_submit, changedNow, succeeded, body);
}

} // namespace kestrune
