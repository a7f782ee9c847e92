#include "core/auth/password_hasher.h"

#include "core/common/background.h"
#include "core/common/errors.h"
#include "core/platform/secure_random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <exception>
#include <optional>

namespace kestrune {

namespace {

constexpr auto base64Options = QByteArray::Base64UrlEncoding;

QByteArray decodePart(const QString &part)
{
    const QByteArray text = part.toLatin1();
    // Every part we write carries its padding, so a length that is not a multiple of four
    // is as malformed as a character outside the alphabet.
    auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || text.size() % 4 != 0)
        throw FormatException(QStringLiteral("Invalid URL-safe Base64 in stored hash"));
    return decoded.decoded;
}

QByteArray sha256(const QByteArray &data)
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &length, EVP_sha256(),
                   nullptr) != 1)
        throw PlainException(QStringLiteral("SHA-256 failed"));
    digest.truncate(int(length));
    return digest;
}

} // namespace

QByteArray PasswordHasher::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt,
                                        int iterations, int length)
{
    QByteArray key(length, Qt::Uninitialized);
    if (length == 0)
        return key;
    // OpenSSL wants a non-null salt pointer even for an empty salt.
    static const unsigned char emptySalt = 0;
    const auto *saltBytes =
        salt.isEmpty() ? &emptySalt : reinterpret_cast<const unsigned char *>(salt.constData());
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(), saltBytes, salt.size(), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw PlainException(QStringLiteral("PBKDF2 failed"));
    return key;
}

QByteArray PasswordHasher::legacyDigest(const QByteArray &secret, const QByteArray &salt)
{
    QByteArray digest = sha256(secret + salt);
    for (int i = 0; i < legacyIterations; ++i)
        digest = sha256(digest + salt + char(i % 256));
    return digest;
}

QString PasswordHasher::hash(const QString &secret)
{
    const QByteArray salt = secureRandomBytes(saltLength);
    const QByteArray key = pbkdf2Sha256(secret.toUtf8(), salt, iterations, keyLength);
    return QStringLiteral("v2:") + QString::fromLatin1(salt.toBase64(base64Options)) +
           QLatin1Char(':') + QString::fromLatin1(key.toBase64(base64Options));
}

bool PasswordHasher::verify(const QString &secret, const QString &storedHash)
{
    const QStringList parts = storedHash.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    const QByteArray salt = decodePart(parts[1]);
    const QByteArray expected = decodePart(parts[2]);

    QByteArray derived;
    if (parts[0] == QLatin1String("v2")) {
        // PBKDF2 pays the full iteration count again for every 32 bytes of key, so a stored
        // key longer than the one we write would turn one check into minutes of work.
        if (expected.size() > keyLength)
            return false;
        derived = pbkdf2Sha256(secret.toUtf8(), salt, iterations, int(expected.size()));
    } else if (parts[0] == QLatin1String("v1"))
        derived = legacyDigest(secret.toUtf8(), salt);
    else
        return false;

    // An empty key part would otherwise match every secret.
    if (expected.isEmpty() || derived.size() != expected.size())
        return false;
    return CRYPTO_memcmp(derived.constData(), expected.constData(), size_t(expected.size())) == 0;
}

QCoro::Task<QString> PasswordHasher::hashInBackground(QString secret)
{
    return runInBackground<QString>([secret] { return hash(secret); });
}

QCoro::Task<bool> PasswordHasher::verifyInBackground(QString secret, QString storedHash)
{
    return runInBackground<bool>([secret, storedHash] { return verify(secret, storedHash); });
}

} // namespace kestrune
