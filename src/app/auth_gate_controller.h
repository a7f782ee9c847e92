#pragma once

#include "core/auth/local_user_account.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace kestrune {

/// A local account as the pages bind it.
QVariantMap accountToVariant(const LocalUserAccount &account);

/// The gate of "/login": migrates an older install, brings the daemon's owner account over,
/// then lists the local accounts and decides between setting up the first account that has
/// no credential and signing in.
class AuthGateController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    /// Set when preparing the accounts failed; the page shows it with a retry.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /// The account to set up (an empty map for none).
    Q_PROPERTY(QVariantMap setupAccount READ setupAccount NOTIFY changed)
    Q_PROPERTY(QVariantList users READ users NOTIFY changed)

public:
    using QObject::QObject;

    bool loaded() const { return m_loaded; }
    QString errorText() const { return m_errorText; }
    QVariantMap setupAccount() const;
    QVariantList users() const;

    const std::optional<LocalUserAccount> &accountToSetUp() const { return m_setup; }
    const QList<LocalUserAccount> &accounts() const { return m_users; }

    /// Runs once; later calls do nothing unless the last run failed.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> resolveEntry();

    bool m_started = false;
    bool m_loaded = false;
    QString m_errorText;
    std::optional<LocalUserAccount> m_setup;
    QList<LocalUserAccount> m_users;
};

} // namespace kestrune
