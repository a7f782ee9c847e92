#include "core/common/text_digest.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace kestrune {

namespace {

constexpr quint64 kDigestK0 = 0xa0761d6478bd642full;
constexpr quint64 kDigestK1 = 0xe7037ed1a0b428dbull;
constexpr quint64 kDigestK2 = 0x8ebc6af09c88c6e3ull;
constexpr quint64 kDigestK3 = 0x589965cc75374cc3ull;

// Both halves of the 128-bit product folded together: every input bit reaches every output bit.
quint64 digestFold(quint64 a, quint64 b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return quint64(product) ^ quint64(product >> 64);
}

// One 16-byte block. The words are added back so that neither can be cancelled by the other
// (the product alone is 0 for any second word once the first equals kDigestK0).
quint64 digestBlock(quint64 a, quint64 b)
{
    return digestFold(a ^ kDigestK0, b ^ kDigestK1) + a + std::rotl(b, 32);
}

quint64 readWord(const char *p)
{
    quint64 value;
    std::memcpy(&value, p, sizeof value);
    return qFromLittleEndian(value);
}

quint64 readPartialWord(const char *p, qsizetype n)
{
    quint64 value = 0;
    std::memcpy(&value, p, size_t(n));
    return qFromLittleEndian(value);
}

} // namespace

TextDigest TextDigest::of(QByteArrayView text, quint64 seed)
{
    // The state is multiplied by an odd constant between blocks (a bijection): a difference that
    // reached the state stays there until the last step.
    const char *p = text.data();
    qsizetype left = text.size();
    quint64 state = digestFold(seed ^ kDigestK0, kDigestK1);
    while (left >= 16) {
        state = (state * kDigestK3) ^ digestBlock(readWord(p), readWord(p + 8));
        p += 16;
        left -= 16;
    }
    if (left > 0) {
        const quint64 a = left >= 8 ? readWord(p) : readPartialWord(p, left);
        const quint64 b = left > 8 ? readPartialWord(p + 8, left - 8) : 0;
        state = (state * kDigestK3) ^ digestBlock(a ^ kDigestK2, b ^ quint64(left));
    }
    TextDigest digest;
    digest.hash = digestFold(state ^ kDigestK2, quint64(text.size()) ^ kDigestK3) ^ state;
    digest.size = quint64(text.size());
    return digest;
}

QByteArray TextDigest::toBytes() const
{
    QByteArray bytes(16, Qt::Uninitialized);
    qToLittleEndian(hash, bytes.data());
    qToLittleEndian(size, bytes.data() + 8);
    return bytes;
}

std::optional<TextDigest> TextDigest::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() != 16)
        return std::nullopt;
    TextDigest digest;
    digest.hash = readWord(bytes.data());
    digest.size = readWord(bytes.data() + 8);
    return digest;
}

} // namespace kestrune
