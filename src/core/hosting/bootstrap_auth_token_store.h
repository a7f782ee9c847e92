#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class KestruneSecureStorage;

/// One byte from a random source; the product uses the process's secure source.
using RandomByteSource = std::function<std::uint8_t()>;

/// A byte from the process's cryptographically secure random source.
std::uint8_t secureRandomByte();

/// The hosted daemon's bootstrap token: the installation's development token while server
/// mode is off, else a strong token generated once and kept in secure storage under
/// "runtime:bootstrap_auth_token". Keeps nothing in memory.
class BootstrapAuthTokenStore
{
public:
    static const QString storageKey;
    /// Random characters after the prefix of a strong token.
    static constexpr int randomLength = 40;
    /// A stored token shorter than this is replaced by a new one.
    static constexpr int minimumStoredLength = 32;

    explicit BootstrapAuthTokenStore(std::shared_ptr<KestruneSecureStorage> storage,
                                     RandomByteSource random = secureRandomByte);

    /// The stored token trimmed; none when missing or blank.
    QCoro::Task<std::optional<QString>> read();
    /// The strong token when enabled, else the development token (no storage access).
    QCoro::Task<QString> tokenForServerMode(bool enabled);
    /// The stored strong token, or a new one generated and stored. Fails with a StateError
    /// when the secure storage does not keep it.
    QCoro::Task<QString> getOrCreateStrong();

private:
    QString generateToken() const;

    std::shared_ptr<KestruneSecureStorage> m_storage;
    RandomByteSource m_random;
};

} // namespace kestrune
