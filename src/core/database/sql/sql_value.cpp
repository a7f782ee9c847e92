/*
 * Turns SQL values into text, either as literals for SQL or as plain text for messages, and looks
 * up row values by column label. The two text forms differ for text, blobs and the spelling of
 * null.
 */
#include "core/database/sql/sql_value.h"

namespace kestrune::sql {

QString SqlValue::toSqlLiteral() const
{
    switch (type()) {
    case Type::null:
        return QStringLiteral("NULL");
    case Type::integer:
        return QString::number(integer());
    case Type::real:
        return QString::number(real(), 'g', 17);
    case Type::text: {
        QString quoted = text();
        // Doubling keeps an inner quote from ending the literal: it's becomes 'it''s'.
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    case Type::blob:
        return QStringLiteral("X'") + QString::fromLatin1(blob().toHex()) + QLatin1Char('\'');
    }
    return {};
}

QString SqlValue::toDebugText() const
{
    switch (type()) {
    case Type::null:
        return QStringLiteral("null");
    case Type::integer:
        return QString::number(integer());
    case Type::real:
        return QString::number(real(), 'g', 17);
    case Type::text:
        return text();
    case Type::blob:
        return QStringLiteral("<%1 bytes>").arg(blob().size());
    }
    return {};
}

// A right hint saves the search through the labels; a wrong or negative one only costs that
// search, which gives the first of equal labels. The pointer refers into this row, so it must not
// outlive it.
const SqlValue *SqlRow::find(const QString &label, qsizetype hint) const
{
    if (hint >= 0 && hint < m_labels.size() && m_labels.at(hint) == label)
        return &m_values.at(hint);
    const qsizetype index = m_labels.indexOf(label);
    return index < 0 ? nullptr : &m_values.at(index);
}

SqlValue SqlRow::value(const QString &label) const
{
    const SqlValue *found = find(label);
    return found ? *found : SqlValue();
}

QString quoteIdentifier(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace kestrune::sql
