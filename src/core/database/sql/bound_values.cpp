/*
 * Encodes values into tagged slots and turns slots back into values. Numbers sit in the slot
 * itself, while a text or blob slot points into a byte block, so it is valid only while this
 * object owns that block. Text and blob appends first get room from reserveBytes, write at the
 * returned pointer, then commit with appendWritten, which records the slot and advances the
 * position; no other append may come between the two. rollBack relies on that same position to
 * undo everything after a mark.
 */
#include "core/database/sql/bound_values.h"

#include "core/common/errors.h"

#include <algorithm>
#include <limits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::sql {

namespace {

// Under the size from which malloc maps memory of its own and gives it back at free.
constexpr qsizetype kByteBlock = 32 * 1024;

} // namespace

BoundValues::BoundValues(const BoundValues &other)
{
    *this = other;
}

BoundValues &BoundValues::operator=(const BoundValues &other)
{
    if (this == &other)
        return *this;
    // Built aside and moved in at the end, so an allocation that throws leaves the target's old
    // values intact.
    BoundValues copy;
    for (qsizetype i = 0; i < other.size(); ++i) {
        const Slot &slot = other.at(i);
        // A text or blob slot points into the other object's blocks, so its bytes are copied into
        // blocks of this one; other slots can be taken whole.
        if (slot.type == SqlValue::Type::text || slot.type == SqlValue::Type::blob)
            copy.appendBytes(slot.type, QByteArrayView(slot.bytes, slot.size));
        else
            copy.push(slot, 0, slot.type);
    }
    return *this = std::move(copy);
}

void BoundValues::startBlock(qsizetype size)
{
    if (size > qsizetype(std::numeric_limits<qint32>::max()))
        throw ArgumentError(QStringLiteral("A text or blob of more than 2 GiB cannot be stored"));
    // A value larger than the usual block gets one of exactly its size. Whatever room the previous
    // block had left stays unused.
    const qsizetype room = std::max(size, kByteBlock);
    m_byteBlocks.emplace_back(new char[size_t(room)]);
    m_next = m_byteBlocks.back().get();
    m_room = room;
}

void BoundValues::appendBytes(SqlValue::Type type, QByteArrayView bytes)
{
    char *out = reserveBytes(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
    appendWritten(bytes.size(), type);
}

void BoundValues::appendText(QStringView text)
{
    // Written here rather than through QStringEncoder: most texts are short and ASCII, and the
    // encoder's set-up cost more than their conversion.
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    // Three bytes per UTF-16 unit is the worst case: a surrogate pair takes four bytes for two
    // units. Only the bytes really written are committed, but the size limit in startBlock applies
    // to this larger figure.
    char *const begin = reserveBytes(text.size() * 3);
    char *out = begin;
    while (in != end) {
#if defined(__SSE2__)
        // Eight ASCII characters at a time: a usual text is one or two such steps.
        if (end - in >= 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            // A unit is ASCII exactly when no bit above the low seven is set, so all eight masked
            // units must compare equal to zero.
            const __m128i high = _mm_and_si128(eight, _mm_set1_epi16(short(0xff80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xffff) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(eight, eight));
                out += 8;
                in += 8;
                continue;
            }
        }
#endif
        // Four ASCII characters at a time (the shifts below read them in little-endian order).
        if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && end - in >= 4) {
            quint64 four;
            std::memcpy(&four, in, sizeof four);
            if ((four & 0xff80ff80ff80ff80ull) == 0) {
                out[0] = char(four);
                out[1] = char(four >> 16);
                out[2] = char(four >> 32);
                out[3] = char(four >> 48);
                out += 4;
                in += 4;
                continue;
            }
        }
        const char16_t c = *in++;
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && in != end && QChar::isLowSurrogate(*in)) {
            // For example, D83D DE00 gives U+1F600, written as F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, *in++);
            *out++ = char(0xf0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3f));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else {
            // A lone surrogate: written as QString::toUtf8 writes it.
            appendUtf8(text.toUtf8());
            // The bytes written by the loop were never committed, so m_next still stood at begin
            // and the whole text was encoded afresh over them.
            return;
        }
    }
    appendWritten(out - begin);
}

void BoundValues::append(const SqlValue &value)
{
    switch (value.type()) {
    case SqlValue::Type::null:
        appendNull();
        break;
    case SqlValue::Type::integer:
        appendInteger(value.integer());
        break;
    case SqlValue::Type::real:
        appendReal(value.real());
        break;
    case SqlValue::Type::text:
        appendText(value.text());
        break;
    case SqlValue::Type::blob:
        appendBlob(value.blob());
        break;
    }
}

SqlValue BoundValues::value(qsizetype index) const
{
    const Slot &slot = at(index);
    switch (slot.type) {
    case SqlValue::Type::null:
        return {};
    case SqlValue::Type::integer:
        return slot.integer;
    case SqlValue::Type::real:
        return slot.real;
    case SqlValue::Type::text:
        return QString::fromUtf8(slot.bytes, slot.size);
    case SqlValue::Type::blob:
        return QByteArray(slot.bytes, slot.size);
    }
    return {};
}

void BoundValues::rollBack(const Mark &mark)
{
    // Slot blocks are kept, and push fills them again before allocating more. Byte blocks started
    // after the mark are freed, so the position must return to the older block.
    m_count = mark.values;
    m_byteBlocks.resize(mark.blocks);
    m_next = mark.next;
    m_room = mark.room;
}

} // namespace kestrune::sql
