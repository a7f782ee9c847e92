#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace kestrune {

/// What the console shows while a security key or a fingerprint reader needs the user: a PIN
/// request, or a wait for a touch or a finger. One per process; the shell draws it and
/// answers through submitPin and cancel. The PIN only passes through: it is never kept.
class AuthenticatorPrompt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    enum Stage { Idle, Pin, Touch, Fingerprint };
    Q_ENUM(Stage)

    static AuthenticatorPrompt *instance();

    Stage stage() const { return m_stage; }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    /// Why the last answer was refused (a wrong PIN), shown with the next request.
    QString error() const { return m_error; }

    /// Asks for the security key's PIN; none when the user cancelled. A newer request
    /// cancels an older one.
    QCoro::Task<std::optional<QString>> askPin(QString message, QString error = {});
    /// Shows a wait for the user (Touch or Fingerprint) until clear().
    void showWaiting(Stage stage, QString title, QString message);
    void clear();

    Q_INVOKABLE void submitPin(const QString &pin);
    Q_INVOKABLE void cancel();

signals:
    void changed();
    /// The user gave up the current request.
    void cancelled();
    /// Internal: the answer to askPin.
    void pinAnswered(bool submitted, const QString &pin);

private:
    explicit AuthenticatorPrompt(QObject *parent = nullptr);
    void set(Stage stage, QString title, QString message, QString error);

    Stage m_stage = Idle;
    QString m_title;
    QString m_message;
    QString m_error;
};

} // namespace kestrune
