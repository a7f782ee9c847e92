/*
 * Fills 128 bits from the system's random generator, then overwrites the six bits that a version-4
 * UUID fixes, leaving 122 random.
 */
#include "core/search/uuid_v4.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>
#include <cstring>

namespace kestrune {

QString uuidV4()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<char, 16> bytes;
    static_assert(sizeof(words) == sizeof(bytes));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // Version 4 (random) and the RFC 4122 variant.
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10: 0xff turns into 0xbf, 0x00 into 0x80.
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()))
        .toString(QUuid::WithoutBraces);
}

} // namespace kestrune
