#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace kestrune {

/// Salted, versioned hashes of passwords and PINs.
///
/// Current form "v2:<salt>:<key>": PBKDF2-HMAC-SHA-256, 210,000 iterations, 16-byte salt,
/// 32-byte key, both in URL-safe Base64 with padding (72 characters in all). The older "v1"
/// form is only verified, never written.
class PasswordHasher
{
public:
    static constexpr int iterations = 210000;
    static constexpr int saltLength = 16;
    static constexpr int keyLength = 32;
    static constexpr int legacyIterations = 12000;

    /// A new current-form hash with a fresh salt. Costly: call it off the UI thread
    /// (hashInBackground).
    static QString hash(const QString &secret);
    /// Whether the secret matches the stored hash, compared in constant time. A stored text
    /// that is not three ":"-separated parts, or of an unknown version, gives false; a salt or
    /// key part that is not URL-safe Base64 throws FormatException.
    static bool verify(const QString &secret, const QString &storedHash);

    /// hash and verify on a worker thread, awaited from the caller's thread.
    static QCoro::Task<QString> hashInBackground(QString secret);
    static QCoro::Task<bool> verifyInBackground(QString secret, QString storedHash);

    /// PBKDF2 (RFC 8018) with HMAC-SHA-256.
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                   int iterations, int length);
    /// The "v1" derivation: D = SHA-256(secret + salt), then 12,000 rounds of
    /// D = SHA-256(D + salt + byte(i mod 256)).
    static QByteArray legacyDigest(const QByteArray &secret, const QByteArray &salt);
};

} // namespace kestrune
