#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace kestrune::sql {

/// One value that goes into or comes out of SQLite: NULL, a 64-bit integer, a real, text or a
/// blob.
class SqlValue
{
public:
    enum class Type { null, integer, real, text, blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(qint64 value)
        : m_value(value)
    {}
    SqlValue(int value)
        : m_value(qint64(value))
    {}
    SqlValue(double value)
        : m_value(value)
    {}
    SqlValue(QString value)
        : m_value(std::move(value))
    {}
    SqlValue(const char *value)
        : m_value(QString::fromUtf8(value))
    {}
    SqlValue(QByteArray value)
        : m_value(std::move(value))
    {}

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isText() const { return type() == Type::text; }
    bool isBlob() const { return type() == Type::blob; }

    /// The value of the given type; the caller checks the type first.
    qint64 integer() const { return std::get<qint64>(m_value); }
    double real() const { return std::get<double>(m_value); }
    const QString &text() const { return std::get<QString>(m_value); }
    const QByteArray &blob() const { return std::get<QByteArray>(m_value); }

    /// The value as an SQL literal ('text' with quotes doubled, digits, NULL); used only for
    /// the constant defaults of a table definition.
    QString toSqlLiteral() const;
    /// A short text for messages and test output.
    QString toDebugText() const;

    bool operator==(const SqlValue &other) const = default;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};

/// One result row: the values of a statement's result columns, found by their labels.
class SqlRow
{
public:
    SqlRow() = default;
    SqlRow(QStringList labels, QList<SqlValue> values)
        : m_labels(std::move(labels))
        , m_values(std::move(values))
    {}

    const QStringList &labels() const { return m_labels; }
    const QList<SqlValue> &values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    const SqlValue &at(qsizetype index) const { return m_values.at(index); }

    /// The value under a label, or null when the row has no such label. `hint` is the
    /// position where the label is expected; it is tried first.
    const SqlValue *find(const QString &label, qsizetype hint = -1) const;
    /// The value under a label; a missing label gives NULL.
    SqlValue value(const QString &label) const;

private:
    QStringList m_labels;
    QList<SqlValue> m_values;
};

/// One statement: SQL text whose every outside value is a bound parameter ("?").
struct SqlStatement
{
    QString sql;
    QList<SqlValue> args;
};

/// Quotes a table or column name for SQL ("name", inner quotes doubled).
QString quoteIdentifier(const QString &name);

} // namespace kestrune::sql
