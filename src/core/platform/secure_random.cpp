/*
 * Fills an uninitialised buffer from OpenSSL's generator and returns it only when the whole
 * request succeeded.
 */
#include "core/platform/secure_random.h"

#include "core/common/errors.h"

#include <openssl/rand.h>

namespace kestrune {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // A count of zero skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw PlainException(QStringLiteral("The secure random source failed"));
    return bytes;
}

} // namespace kestrune
