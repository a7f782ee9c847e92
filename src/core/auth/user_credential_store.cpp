/*
 * Keeps the secrets of each account as separate secure storage entries whose keys are built from
 * the user id. The public methods choose a key and pass it to storeHash, verifyHash or hasValue,
 * or go straight to the storage for the runtime token. Passwords and PINs are hashed before they
 * are written; the token is stored as given, since it has to be read back. The unlock entry holds
 * a time, and checking it can also rewrite or delete it.
 */
#include "core/auth/user_credential_store.h"

#include "core/auth/local_user_account.h"
#include "core/auth/password_hasher.h"
#include "core/common/date_time.h"
#include "core/common/errors.h"

namespace kestrune {

namespace {

// The suffix brings its own colon: id "42" with ":pin_hash" gives "user:42:pin_hash". Changing a
// suffix or the prefix would leave values already stored under the old key unfound.
QString userKey(const QString &userId, const char *suffix)
{
    return QStringLiteral("user:") + userId + QLatin1String(suffix);
}

// The code is searched for as a substring in both texts, because it may stand inside a longer
// message; the platform message is optional and is tested before use.
bool isMissingEntitlement(const PlatformException &error)
{
    static const QString code = QStringLiteral("-34018");
    return error.code().contains(code) ||
           (error.platformMessage() && error.platformMessage()->contains(code));
}

} // namespace

UserCredentialStore::UserCredentialStore(std::shared_ptr<KestruneSecureStorage> storage)
    : m_storage(std::move(storage))
{}

QString UserCredentialStore::passwordHashKey(const QString &userId)
{
    return userKey(userId, ":password_hash");
}

QString UserCredentialStore::pinHashKey(const QString &userId)
{
    return userKey(userId, ":pin_hash");
}

QString UserCredentialStore::runtimeTokenKey(const QString &userId)
{
    return userKey(userId, ":runtime_token");
}

QString UserCredentialStore::sessionUnlockedKey(const QString &userId)
{
    return userKey(userId, ":session_unlocked");
}

QCoro::Task<> UserCredentialStore::storeHash(QString key, QString secret)
{
    // The coroutine holds its own share of the storage, so it needs nothing from this object once
    // it has been suspended.
    auto storage = m_storage;
    // Hashing ends before the write starts, so a failure in it leaves the earlier entry in place.
    const QString hash = co_await PasswordHasher::hashInBackground(std::move(secret));
    co_await storage->write(key, hash);
}

QCoro::Task<bool> UserCredentialStore::verifyHash(QString key, QString secret)
{
    auto storage = m_storage;
    const std::optional<QString> stored = co_await storage->read(key);
    if (!stored)
        co_return false;
    // The secret is passed on without std::move because the upgrade below hashes it again.
    const bool matches = co_await PasswordHasher::verifyInBackground(secret, *stored);
    // Only a match allows the upgrade: a new hash needs the plain secret, and only now is it known
    // to be the right one.
    if (matches && stored->startsWith(QLatin1String("v1:"))) {
        const QString upgraded = co_await PasswordHasher::hashInBackground(secret);
        co_await storage->write(key, upgraded);
    }
    co_return matches;
}

QCoro::Task<bool> UserCredentialStore::hasValue(QString key)
{
    auto storage = m_storage;
    const std::optional<QString> stored = co_await storage->read(key);
    co_return stored.has_value();
}

QCoro::Task<> UserCredentialStore::storePasswordHash(QString userId, QString password)
{
    return storeHash(passwordHashKey(userId), std::move(password));
}

QCoro::Task<> UserCredentialStore::storePinHash(QString userId, QString pin)
{
    return storeHash(pinHashKey(userId), std::move(pin));
}

QCoro::Task<bool> UserCredentialStore::verifyPassword(QString userId, QString password)
{
    return verifyHash(passwordHashKey(userId), std::move(password));
}

QCoro::Task<bool> UserCredentialStore::verifyPin(QString userId, QString pin)
{
    return verifyHash(pinHashKey(userId), std::move(pin));
}

QCoro::Task<bool> UserCredentialStore::hasPassword(QString userId)
{
    return hasValue(passwordHashKey(userId));
}

QCoro::Task<bool> UserCredentialStore::hasPin(QString userId)
{
    return hasValue(pinHashKey(userId));
}

QCoro::Task<> UserCredentialStore::storeRuntimeToken(QString userId, QString token)
{
    return m_storage->write(runtimeTokenKey(userId), std::move(token));
}

QCoro::Task<std::optional<QString>> UserCredentialStore::readRuntimeToken(QString userId)
{
    return m_storage->read(runtimeTokenKey(userId));
}

QCoro::Task<> UserCredentialStore::markSessionUnlocked(QString userId)
{
    return m_storage->write(sessionUnlockedKey(userId), utcStamp(DateTime::nowUtc()));
}

QCoro::Task<bool> UserCredentialStore::isSessionUnlocked(QString userId)
{
    auto storage = m_storage;
    const QString key = sessionUnlockedKey(userId);
    const std::optional<QString> stamp = co_await storage->read(key);
    if (!stamp || stamp->isEmpty())
        co_return false;
    // A "1" holds no time to measure from, so the window starts at this check: first seen at
    // 09:00, it lasts until 21:00.
    if (*stamp == QLatin1String("1")) {
        co_await storage->write(key, utcStamp(DateTime::nowUtc()));
        co_return true;
    }
    if (const std::optional<DateTime> at = DateTime::tryParse(*stamp)) {
        // A stamp from 08:00 still counts at exactly 20:00 but not a second later. A negative age
        // means the stamp lies in the future, for example after the clock was set back.
        const auto age = DateTime::nowUtc().difference(at->toUtc());
        if (age >= Micros::zero() && age <= unlockWindow)
            co_return true;
    }
    co_await clearStamp(storage, key);
    co_return false;
}

QCoro::Task<> UserCredentialStore::clearSessionUnlock(QString userId)
{
    return clearStamp(m_storage, sessionUnlockedKey(userId));
}

// Static, with the storage passed in, so that the removal doesn't depend on the life of the store
// that began it.
QCoro::Task<> UserCredentialStore::clearStamp(std::shared_ptr<KestruneSecureStorage> storage,
                                              QString key)
{
    try {
        co_await storage->remove(key);
    } catch (const PlatformException &error) {
        if (!isMissingEntitlement(error))
            throw;
    }
}

} // namespace kestrune
