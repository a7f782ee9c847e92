#pragma once

#include <QByteArray>

namespace kestrune {

/// Bytes from the process's cryptographically secure random source (OpenSSL). Throws
/// PlainException when the source cannot deliver, rather than handing out weak bytes.
QByteArray secureRandomBytes(int count);

} // namespace kestrune
