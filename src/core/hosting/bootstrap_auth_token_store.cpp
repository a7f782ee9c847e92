/*
 * Supplies the daemon's bootstrap token, either the fixed development token or a strong one held
 * in secure storage. The strong path reads the stored token, accepts it if it passes the checks,
 * and otherwise generates, writes and reads back a new one. Storage is consulted on each such
 * request, so a token changed there is picked up by the next call.
 */
#include "core/hosting/bootstrap_auth_token_store.h"

#include "core/common/errors.h"
#include "core/platform/secure_random.h"
#include "core/runtime/installation_settings.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

const QString BootstrapAuthTokenStore::storageKey = QStringLiteral("runtime:bootstrap_auth_token");

std::uint8_t secureRandomByte()
{
    return std::uint8_t(secureRandomBytes(1).at(0));
}

BootstrapAuthTokenStore::BootstrapAuthTokenStore(std::shared_ptr<KestruneSecureStorage> storage,
                                                 RandomByteSource random)
    : m_storage(std::move(storage))
    , m_random(std::move(random))
{}

QCoro::Task<std::optional<QString>> BootstrapAuthTokenStore::read()
{
    // The local shared pointer keeps the storage object alive while the coroutine is suspended.
    auto storage = m_storage;
    const std::optional<QString> stored = co_await storage->read(storageKey);
    if (!stored)
        co_return std::nullopt;
    const QString trimmed = stored->trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}

QCoro::Task<QString> BootstrapAuthTokenStore::tokenForServerMode(bool enabled)
{
    if (enabled)
        co_return co_await getOrCreateStrong();
    co_return installation::developmentToken();
}

QCoro::Task<QString> BootstrapAuthTokenStore::getOrCreateStrong()
{
    auto storage = m_storage;
    const std::optional<QString> existing = co_await read();
    // The development token is rejected even if it was stored, and so is anything under 32
    // characters after trimming; either one is overwritten below.
    if (existing && *existing != installation::developmentToken() &&
        existing->size() >= minimumStoredLength) {
        QString token = *existing;
        co_return token;
    }
    const QString token = generateToken();
    co_await storage->write(storageKey, token);
    // Reading back proves that the write took effect. A missing value also compares unequal to the
    // token, so it raises the same error.
    const std::optional<QString> stored = co_await read();
    if (stored != token)
        throw StateError(QStringLiteral(
            "Failed to persist bootstrap auth token in secure storage. Enable keychain access or "
            "set KESTRUNE_USE_KEYCHAIN=1 before Server Mode."));
    co_return token;
}

QString BootstrapAuthTokenStore::generateToken() const
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString token = installation::strongTokenPrefix();
    token.reserve(token.size() + randomLength);
    for (int i = 0; i < randomLength; ++i) {
        std::uint8_t byte = m_random();
        // 248 = 4 * 62: redrawing the bytes above it keeps every character equally likely.
        while (byte >= 248)
            byte = m_random();
        // The remainder picks one of 62 characters: byte 130 gives index 6, "g", and 247 gives
        // index 61, "9".
        token.append(alphabet.at(byte % alphabet.size()));
    }
    return token;
}

} // namespace kestrune
