#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "core/common/errors.h"

namespace kestrune {

/// No Secret Service keyring can be reached (no session bus, or no keyring daemon on it).
/// Its message says so plainly and how to get one, for pages to show as it is; it replaces
/// the keychain library's own text, such as a failed "dbus-launch".
class SecretServiceUnavailableException : public PlatformException
{
public:
    /// `cause` is the keychain library's text, kept at the end for a bug report.
    explicit SecretServiceUnavailableException(const QString &cause);
    QString textForm() const override;

    /// Whether a keychain failure (its error name and text) means that no Secret Service is
    /// there to use.
    static bool matches(const QString &code, const QString &message);
};

/// The one store for secrets and a few device-wide settings: text values under text keys.
class KestruneSecureStorage
{
public:
    virtual ~KestruneSecureStorage();

    /// The stored text, or none when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    /// Stores the text under the key, replacing any earlier value.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    /// Removes the key; a key that holds nothing is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

/// True for the platform failures the console treats as "no keychain to use right now"
/// (a cancelled prompt, a missing entitlement) rather than as real errors.
bool isRecoverableSecureStorageError(const PlatformException &error);

/// Secure storage over the system keychain. Recoverable platform failures are softened:
/// a read gives none, a write is skipped with a diagnostic line, a delete is ignored; every
/// other failure reaches the caller unchanged.
class KeychainKestruneSecureStorage : public KestruneSecureStorage
{
public:
    /// Over the system keychain (QtKeychain, service "Kestrune", no plaintext fallback).
    KeychainKestruneSecureStorage();
    /// Over any raw store that reports its failures as PlatformException; lets the error
    /// rules run against a scripted store.
    explicit KeychainKestruneSecureStorage(std::shared_ptr<KestruneSecureStorage> platform);
    ~KeychainKestruneSecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::shared_ptr<KestruneSecureStorage> m_platform;
};

/// The raw system keychain: every QtKeychain failure becomes a PlatformException whose code
/// names the QtKeychain error (a SecretServiceUnavailableException when there is no keyring
/// to reach); a missing entry reads as none and deletes without error.
class QtKeychainStore : public KestruneSecureStorage
{
public:
    static const QString serviceName;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

/// A new secure storage over the system keychain; all instances see the same data.
std::shared_ptr<KestruneSecureStorage> createKestruneSecureStorage();

} // namespace kestrune
