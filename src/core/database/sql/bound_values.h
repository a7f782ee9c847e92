#pragma once

#include "core/database/sql/sql_value.h"

#include <QByteArrayView>
#include <QStringView>

#include <vector>

namespace kestrune::sql {

/// The values of a run of statements in the form SQLite binds: numbers as they are, texts in
/// UTF-8 and blobs back to back in one buffer. A batch encodes each record's values as it is
/// built, on the caller's thread, so the worker binds them in place: no value per column, no
/// conversion and no reference count on the worker, and one allocation for thousands of rows.
class BoundValues
{
public:
    struct Slot
    {
        SqlValue::Type type;
        union {
            qint64 integer;
            double real;
            qsizetype offset; // of a text's or blob's bytes
        };
        qsizetype size = 0; // bytes of a text or blob
    };

    void appendNull() { m_slots.push_back(Slot{SqlValue::Type::null, {0}, 0}); }
    void appendInteger(qint64 value) { m_slots.push_back(Slot{SqlValue::Type::integer, {value}, 0}); }
    void appendReal(double value)
    {
        Slot slot{SqlValue::Type::real, {0}, 0};
        slot.real = value;
        m_slots.push_back(slot);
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
        if (m_used + size >= qsizetype(m_bytes.size())) // never a null pointer, even for ""
            grow(size);
        return m_bytes.data() + m_used;
    }
    void appendWritten(qsizetype size)
    {
        Slot slot{SqlValue::Type::text, {0}, size};
        slot.offset = m_used;
        m_slots.push_back(slot);
        m_used += size;
    }

    qsizetype size() const { return qsizetype(m_slots.size()); }
    const Slot &at(qsizetype index) const { return m_slots[size_t(index)]; }
    /// The bytes of a text or blob, valid while these values live and nothing is appended.
    const char *bytes(const Slot &slot) const { return m_bytes.data() + slot.offset; }
    /// The value as an SqlValue again, for messages and tests.
    SqlValue value(qsizetype index) const;

    /// Where the values end now; rollBack(mark) drops what came after, so that a record
    /// refused half-way leaves nothing behind.
    struct Mark
    {
        qsizetype values = 0;
        qsizetype bytes = 0;
    };
    Mark mark() const { return {size(), m_used}; }
    void rollBack(Mark mark);

private:
    void appendBytes(SqlValue::Type type, QByteArrayView bytes);
    void grow(qsizetype size);

    std::vector<Slot> m_slots;
    // Its size is the room; m_used of it is filled.
    std::vector<char> m_bytes;
    qsizetype m_used = 0;
};

} // namespace kestrune::sql
