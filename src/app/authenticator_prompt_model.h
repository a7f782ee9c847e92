#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kestrune {

/// The process's authenticator prompt for QML: what the security key or the fingerprint
/// reader waits for, and the user's answers.
class AuthenticatorPromptModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool asksPin READ asksPin NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)

public:
    static AuthenticatorPromptModel *create(QQmlEngine *, QJSEngine *);

    bool active() const;
    bool asksPin() const;
    QString title() const;
    QString message() const;
    QString error() const;
    QString iconName() const;

    /// Hands the PIN to the waiting ceremony; it is not kept here.
    Q_INVOKABLE void submitPin(const QString &pin);
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    explicit AuthenticatorPromptModel(QObject *parent = nullptr);
};

} // namespace kestrune
