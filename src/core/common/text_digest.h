#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace kestrune {

/// A text's length and a 64-bit hash of its bytes: two texts with the same digest are taken to
/// be the same text. Not for secrets: anyone can make two texts collide on purpose.
struct TextDigest
{
    quint64 hash = 0;
    quint64 size = 0;

    /// The digest of `text` under `seed` (texts hashed under different seeds never compare
    /// equal in practice).
    static TextDigest of(QByteArrayView text, quint64 seed = 0);

    /// Sixteen bytes, as stored: the hash, then the length, each little-endian.
    QByteArray toBytes() const;
    /// The digest toBytes() gave; none for anything else.
    static std::optional<TextDigest> fromBytes(QByteArrayView bytes);

    bool operator==(const TextDigest &) const = default;
    // Found by argument lookup only, so that it hides no other qHash.
    friend size_t qHash(const TextDigest &digest, size_t seed = 0)
    {
        return size_t(digest.hash) ^ seed;
    }
};

} // namespace kestrune
