/*
 * Declares the object the sign-in page binds to. All properties share the changed signal, so one
 * emission makes QML read them all again, and much of what the page shows is computed from a few
 * fields instead of being stored. Setters and invokables come in from QML; navigate and
 * focusCredentialField go back out to it. The set-up account, the picked account and the list
 * together decide which of the page's forms is visible.
 */
#pragma once

#include "app/auth_gate_controller.h"
#include "app/auth_submit.h"

#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace kestrune {

/// The sign-in page: an account picker, the credential form with its four methods, the
/// set-up form of an account without credentials, and the switch into kiosk mode.
class LoginController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthGateController *gate READ gate WRITE setGate NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(int method READ method NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool setupMode READ setupMode NOTIFY changed)
    Q_PROPERTY(QVariantMap setupAccount READ setupAccount NOTIFY changed)
    Q_PROPERTY(QVariantMap pickedUser READ pickedUser NOTIFY changed)
    Q_PROPERTY(QVariantList sortedUsers READ sortedUsers NOTIFY changed)
    Q_PROPERTY(bool showNoUsersPrompt READ showNoUsersPrompt NOTIFY changed)
    Q_PROPERTY(bool showUserPicker READ showUserPicker NOTIFY changed)
    Q_PROPERTY(bool showPasswordField READ showPasswordField NOTIFY changed)
    Q_PROPERTY(bool showPinField READ showPinField NOTIFY changed)
    Q_PROPERTY(bool showUsePassword READ showUsePassword NOTIFY changed)
    Q_PROPERTY(bool showUsePin READ showUsePin NOTIFY changed)
    Q_PROPERTY(bool showUseBiometrics READ showUseBiometrics NOTIFY changed)
    Q_PROPERTY(bool showUsePasskey READ showUsePasskey NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY changed)
    Q_PROPERTY(QString methodHint READ methodHint NOTIFY changed)

public:
    // The value travels to QML as an int, and setLoginMethod accepts the range from Password to
    // Passkey, so a new method belongs between the two or the check has to change.
    enum Method { Password, Pin, Biometrics, Passkey };
    Q_ENUM(Method)

    using QObject::QObject;

    AuthGateController *gate() const { return m_gate; }
    void setGate(AuthGateController *gate);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString pin() const { return m_pin; }
    void setPin(const QString &pin);
    int method() const { return m_method; }
    bool busy() const { return m_submit.busy; }
    QString errorText() const { return m_submit.errorText; }
    // Decided by the gate's answer in setGate; while it is true the picker and the method switches
    // stay hidden.
    bool setupMode() const { return m_setup.has_value(); }
    QVariantMap setupAccount() const;
    QVariantMap pickedUser() const;
    QVariantList sortedUsers() const;
    // Excludes showUserPicker, as one needs an empty list and the other a filled one. With neither
    // and no set-up, an account is picked and the form is shown.
    bool showNoUsersPrompt() const { return !setupMode() && m_users.isEmpty(); }
    bool showUserPicker() const { return !setupMode() && !m_users.isEmpty() && !m_picked; }
    bool showPasswordField() const;
    // Holds during set-up as well, where Pin is the one alternative to a password.
    bool showPinField() const { return m_method == Pin; }
    bool showUsePassword() const { return !setupMode() && m_method != Password; }
    bool showUsePin() const { return !setupMode() && m_method != Pin; }
    bool showUseBiometrics() const;
    bool showUsePasskey() const;
    QString title() const;
    QString submitLabel() const;
    QString methodHint() const;

    /// The accounts sorted by display name in plain code-unit order.
    static QList<LocalUserAccount> sortUsers(QList<LocalUserAccount> users);

    /// The avatar letter and image of an account, as the shell shows them.
    Q_INVOKABLE QString letterFor(const QString &name) const;
    Q_INVOKABLE QUrl avatarSource(const QString &imagePath) const;

    // The index counts in sortedUsers, not in the gate's own order; one out of range is ignored,
    // as is a pick while a submission is busy.
    Q_INVOKABLE void selectUser(int index);
    Q_INVOKABLE void clearSelectedUser();
    Q_INVOKABLE void setLoginMethod(int method);
    Q_INVOKABLE void submit();
    /// After the user confirmed the kiosk dialog.
    Q_INVOKABLE void enableKioskMode();

    /// The running operations, for tests that await them.
    QCoro::Task<> submitTask();
    // May go on to sign in by itself when the picked account ends up on Biometrics.
    QCoro::Task<> selectUserTask(int index);
    QCoro::Task<> checkBiometrics();
    // Reads the current username, so set that first. An empty name clears the account flags
    // without asking the backend.
    QCoro::Task<> refreshBiometricsForUsername();
    QCoro::Task<> enableKioskModeTask();

Q_SIGNALS:
    void changed();
    // Sent with "/" after a successful sign-in, set-up or switch to kiosk mode.
    void navigate(const QString &location);
    /// The credential field of the current method should take the focus.
    void focusCredentialField();

private:
    void requestFocus();

    // The gate is not owned here; the QPointer turns null by itself when the gate is destroyed.
    QPointer<AuthGateController> m_gate;
    std::optional<LocalUserAccount> m_setup;
    // A copy taken when the gate was set, in the gate's order; sorting happens on reading.
    QList<LocalUserAccount> m_users;
    std::optional<LocalUserAccount> m_picked;
    QString m_username;
    QString m_password;
    QString m_pin;
    int m_method = Password;
    // Shared by the credential form and the kiosk switch, so busy and errorText stand for
    // whichever ran last.
    AuthSubmitState m_submit;
    // The device flags come from checkBiometrics and the account flags from the username lookup. A
    // method is offered only when both of its flags are true.
    bool m_deviceBiometrics = false;
    bool m_accountBiometrics = false;
    bool m_passkeySupported = false;
    bool m_accountPasskey = false;
};

} // namespace kestrune
