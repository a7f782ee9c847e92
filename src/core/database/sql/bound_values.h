#pragma once

#include "core/database/sql/sql_value.h"

#include <QByteArrayView>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::sql {

/// The values of a run of statements in the form SQLite binds: numbers as they are, texts in
/// UTF-8 and blobs in blocks of bytes. A batch encodes each record's values as it is built, on
/// the caller's thread, so the worker binds them in place: no value per column, no conversion
/// and no reference count on the worker, and a few allocations for thousands of rows. Blocks
/// are small and never move (nothing is copied as a batch grows, and freed blocks go back to
/// the heap rather than to the system, so the next batch or SQLite's own cache finds them).
class BoundValues
{
public:
    struct Slot
    {
        union {
            qint64 integer;
            double real;
            const char *bytes; // of a text or blob
        };
        quint32 size; // bytes of a text or blob
        SqlValue::Type type;
    };

    BoundValues() = default;
    // A moved-from object is empty and usable: its position must not point into blocks it no
    // longer owns.
    BoundValues(BoundValues &&other) noexcept
        : m_slotBlocks(std::move(other.m_slotBlocks))
        , m_count(std::exchange(other.m_count, 0))
        , m_byteBlocks(std::move(other.m_byteBlocks))
        , m_next(std::exchange(other.m_next, nullptr))
        , m_room(std::exchange(other.m_room, 0))
    {
        other.m_slotBlocks.clear();
        other.m_byteBlocks.clear();
    }
    BoundValues &operator=(BoundValues &&other) noexcept
    {
        if (this != &other) {
            m_slotBlocks = std::move(other.m_slotBlocks);
            m_count = std::exchange(other.m_count, 0);
            m_byteBlocks = std::move(other.m_byteBlocks);
            m_next = std::exchange(other.m_next, nullptr);
            m_room = std::exchange(other.m_room, 0);
            other.m_slotBlocks.clear();
            other.m_byteBlocks.clear();
        }
        return *this;
    }
    BoundValues(const BoundValues &other);
    BoundValues &operator=(const BoundValues &other);

    void appendNull()
    {
        Slot slot;
        slot.integer = 0;
        push(slot, 0, SqlValue::Type::null);
    }
    void appendInteger(qint64 value)
    {
        Slot slot;
        slot.integer = value;
        push(slot, 0, SqlValue::Type::integer);
    }
    void appendReal(double value)
    {
        Slot slot;
        slot.real = value;
        push(slot, 0, SqlValue::Type::real);
    }
    /// The text in UTF-8 (a lone surrogate written as QString::toUtf8 writes it).
    void appendText(QStringView text);
    /// A text that is UTF-8 already.
    void appendUtf8(QByteArrayView utf8) { appendBytes(SqlValue::Type::text, utf8); }
    void appendBlob(QByteArrayView bytes) { appendBytes(SqlValue::Type::blob, bytes); }
    void append(const SqlValue &value);
    /// Room for `size` more bytes; appendWritten then adds the text written there.
    char *reserveBytes(qsizetype size)
    {
        // Never a null pointer, even for "": SQLite would bind NULL.
        if (size > m_room || !m_next)
            startBlock(size);
        return m_next;
    }
    void appendWritten(qsizetype size, SqlValue::Type type = SqlValue::Type::text)
    {
        Slot slot;
        slot.bytes = m_next;
        push(slot, quint32(size), type);
        m_next += size;
        m_room -= size;
    }

    qsizetype size() const { return m_count; }
    const Slot &at(qsizetype index) const
    {
        return m_slotBlocks[size_t(index >> kSlotShift)][index & (kSlotsPerBlock - 1)];
    }
    /// The value as an SqlValue again, for messages and tests.
    SqlValue value(qsizetype index) const;

    /// Where the values end now; rollBack(mark) drops what came after, so that a record
    /// refused half-way leaves nothing behind.
    struct Mark
    {
        qsizetype values = 0;
        size_t blocks = 0;
        char *next = nullptr;
        qsizetype room = 0;
    };
    Mark mark() const { return {m_count, m_byteBlocks.size(), m_next, m_room}; }
    void rollBack(const Mark &mark);

private:
    static constexpr int kSlotShift = 11;
    static constexpr qsizetype kSlotsPerBlock = qsizetype(1) << kSlotShift;

    void push(Slot slot, quint32 size, SqlValue::Type type)
    {
        slot.size = size;
        slot.type = type;
        if ((m_count & (kSlotsPerBlock - 1)) == 0 &&
            size_t(m_count >> kSlotShift) == m_slotBlocks.size())
            m_slotBlocks.emplace_back(new Slot[kSlotsPerBlock]);
        m_slotBlocks[size_t(m_count >> kSlotShift)][m_count & (kSlotsPerBlock - 1)] = slot;
        ++m_count;
    }
    void appendBytes(SqlValue::Type type, QByteArrayView bytes);
    void startBlock(qsizetype size);

    std::vector<std::unique_ptr<Slot[]>> m_slotBlocks;
    qsizetype m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_byteBlocks;
    char *m_next = nullptr;
    qsizetype m_room = 0;
};

} // namespace kestrune::sql
