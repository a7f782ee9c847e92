#pragma once

#include "core/container/container.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrune {

/// Per-account secrets in secure storage under "user:<id>:<suffix>": the password and PIN
/// hashes, the daemon bearer token and the session unlock stamp. Holds no other state.
class UserCredentialStore
{
public:
    /// How long a sign-in is remembered across restarts.
    static constexpr std::chrono::seconds unlockWindow{12 * 60 * 60};

    explicit UserCredentialStore(std::shared_ptr<KestruneSecureStorage> storage);

    QCoro::Task<> storePasswordHash(QString userId, QString password);
    QCoro::Task<> storePinHash(QString userId, QString pin);
    /// False when nothing is stored. A matching older-form hash is replaced by a current-form
    /// one before the answer is given.
    QCoro::Task<bool> verifyPassword(QString userId, QString password);
    QCoro::Task<bool> verifyPin(QString userId, QString pin);
    /// Whether any value is stored (an empty text counts).
    QCoro::Task<bool> hasPassword(QString userId);
    QCoro::Task<bool> hasPin(QString userId);

    QCoro::Task<> storeRuntimeToken(QString userId, QString token);
    QCoro::Task<std::optional<QString>> readRuntimeToken(QString userId);

    /// Stamps now (UTC) as the last successful sign-in.
    QCoro::Task<> markSessionUnlocked(QString userId);
    /// True while the stamp is between 0 and 12 hours old (both ends included); the older
    /// value "1" is refreshed and counts. A stale, future or unreadable stamp is deleted.
    QCoro::Task<bool> isSessionUnlocked(QString userId);
    /// Deletes the stamp; a missing-entitlement failure of the keychain ("-34018") is ignored.
    QCoro::Task<> clearSessionUnlock(QString userId);

    static QString passwordHashKey(const QString &userId);
    static QString pinHashKey(const QString &userId);
    static QString runtimeTokenKey(const QString &userId);
    static QString sessionUnlockedKey(const QString &userId);

private:
    QCoro::Task<> storeHash(QString key, QString secret);
    QCoro::Task<bool> verifyHash(QString key, QString secret);
    QCoro::Task<bool> hasValue(QString key);
    static QCoro::Task<> clearStamp(std::shared_ptr<KestruneSecureStorage> storage, QString key);

    std::shared_ptr<KestruneSecureStorage> m_storage;
};

inline const Provider<std::shared_ptr<UserCredentialStore>> userCredentialStoreProvider{
    "userCredentialStoreProvider",
    [](Ref &) { return std::make_shared<UserCredentialStore>(createKestruneSecureStorage()); }};

} // namespace kestrune
