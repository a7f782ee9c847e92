/*
 * Exposes two QML objects, one holding the input and state of the account form and one telling a
 * view whether the daemon is ready. Each keeps its state in plain members and announces it through
 * a single changed signal shared by its notifying properties, so one emit makes QML read them all
 * again. Input flows in through setters, work starts with an invokable method, and the coroutine
 * behind it reports back through the same members.
 */
#pragma once

#include "app/auth_submit.h"
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace kestrune {

/// The account-creation form: creates, registers and signs in a local account, with an
/// optional passkey.
class CreateAccountController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(bool pinMode READ pinMode WRITE setPinMode NOTIFY changed)
    Q_PROPERTY(bool biometrics READ biometrics WRITE setBiometrics NOTIFY changed)
    Q_PROPERTY(bool passkey READ passkey WRITE setPasskey NOTIFY changed)
    Q_PROPERTY(bool deviceBiometrics READ deviceBiometrics NOTIFY changed)
    Q_PROPERTY(bool passkeySupported READ passkeySupported NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString biometricsTitle READ biometricsTitle CONSTANT)
    Q_PROPERTY(QString biometricsSubtitle READ biometricsSubtitle CONSTANT)
    Q_PROPERTY(QString passkeySubtitle READ passkeySubtitle CONSTANT)

public:
    // Starts the device support query without waiting for it, so a new form first shows biometrics
    // and passkeys as unsupported.
    explicit CreateAccountController(QObject *parent = nullptr);

    QString username() const { return m_username; }
    void setUsername(const QString &v) { set(m_username, v); }
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &v) { set(m_displayName, v); }
    QString password() const { return m_password; }
    void setPassword(const QString &v) { set(m_password, v); }
    QString pin() const { return m_pin; }
    void setPin(const QString &v) { set(m_pin, v); }
    bool pinMode() const { return m_pinMode; }
    // Switching the mode clears neither secret: the password and the PIN have separate fields, and
    // submitTask reads only the one the mode selects.
    void setPinMode(bool v) { set(m_pinMode, v); }
    bool biometrics() const { return m_biometrics; }
    void setBiometrics(bool v) { set(m_biometrics, v); }
    bool passkey() const { return m_passkey; }
    void setPasskey(bool v) { set(m_passkey, v); }
    bool deviceBiometrics() const { return m_deviceBiometrics; }
    bool passkeySupported() const { return m_passkeySupported; }
    bool busy() const { return m_submit.busy; }
    QString errorText() const { return m_submit.errorText; }
    QString biometricsTitle() const;
    QString biometricsSubtitle() const;
    QString passkeySubtitle() const;

    Q_INVOKABLE void submit();
    // Ends at once while a submit is busy. A missing field sets errorText and stops before the
    // backend is called.
    QCoro::Task<> submitTask();
    QCoro::Task<> checkBiometrics();

Q_SIGNALS:
    void changed();
    // Carries "/" from both places that emit it: the queued sign-in callback and the success
    // callback given to submitAuthForm.
    void navigate(const QString &location);

private:
    // Stays silent when the value is unchanged, which keeps two-way QML bindings from looping:
    // setting the PIN to "12" twice emits changed once. Both arguments must have the same type,
    // since T is deduced from each.
    template<typename T> void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    QString m_username;
    QString m_displayName;
    QString m_password;
    QString m_pin;
    bool m_pinMode = false;
    bool m_biometrics = false;
    bool m_passkey = false;
    // What the device offers, as opposed to m_biometrics and m_passkey, which hold what the user
    // ticked. Only checkBiometrics writes these two, and QML can't set them.
    bool m_deviceBiometrics = false;
    bool m_passkeySupported = false;
    // Source of the busy and errorText properties; code that alters it must emit changed itself,
    // because set() isn't involved.
    AuthSubmitState m_submit;
};

/// The gate in front of a view that needs the hosted daemon: starts it (or joins the start
/// already running) and keeps the view back until it answers.
class RuntimeGateController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)

public:
    using QObject::QObject;

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }

    Q_INVOKABLE void ensureRuntime();
    // Clears an earlier failure before it starts, so calling it again serves as a retry. An
    // exception from the start isn't passed on but ends up in failed.
    QCoro::Task<> ensureRuntimeTask();

Q_SIGNALS:
    void changed();

private:
    // True from the beginning, so the view is held back even before ensureRuntime is called.
    bool m_loading = true;
    // Meaningful once loading is false: false then means the start succeeded, true that it threw.
    bool m_failed = false;
};

} // namespace kestrune
