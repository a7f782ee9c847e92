#include "core/database/sql/bound_values.h"

#include <QStringEncoder>

namespace kestrune::sql {

char *BoundValues::reserveBytes(qsizetype size)
{
    if (m_used + size > m_bytes.size()) {
        // Doubling: a batch of thousands of rows grows its buffer a few times, not per row.
        m_bytes.resize(std::max({m_bytes.size() * 2, m_used + size, qsizetype(4096)}));
    }
    return m_bytes.data() + m_used;
}

void BoundValues::appendWritten(qsizetype size)
{
    Slot slot{SqlValue::Type::text, {0}, size};
    slot.offset = m_used;
    m_slots.push_back(slot);
    m_used += size;
}

void BoundValues::appendBytes(SqlValue::Type type, QByteArrayView bytes)
{
    char *out = reserveBytes(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
    Slot slot{type, {0}, bytes.size()};
    slot.offset = m_used;
    m_slots.push_back(slot);
    m_used += bytes.size();
}

void BoundValues::appendText(QStringView text)
{
    // One encoder per thread: it keeps no state between texts (each starts afresh).
    thread_local QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char *const begin = reserveBytes(encoder.requiredSpace(text.size()));
    encoder.resetState();
    char *const end = encoder.appendToBuffer(begin, text);
    if (encoder.hasError()) {
        // A lone surrogate: written as QString::toUtf8 writes it.
        appendUtf8(text.toUtf8());
        return;
    }
    appendWritten(end - begin);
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
        return QString::fromUtf8(bytes(slot), slot.size);
    case SqlValue::Type::blob:
        return QByteArray(bytes(slot), slot.size);
    }
    return {};
}

void BoundValues::rollBack(Mark mark)
{
    m_slots.resize(size_t(mark.values));
    m_used = mark.bytes;
}

} // namespace kestrune::sql
