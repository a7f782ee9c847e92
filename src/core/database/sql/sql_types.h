#pragma once

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/database/sql/bound_values.h"
#include "core/database/sql/sql_value.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace kestrune::sql {

/// The three kinds of column of the store.
enum class ColumnKind { text, integer, timestamp };

/// The SQL type a column of this kind is declared with.
QString sqlTypeName(ColumnKind kind);

/// The store's text form of a timestamp: "2024-01-02T03:04:05.123Z" for UTC (three more
/// digits when the microseconds are not zero); a local value without "Z" followed by a blank
/// and its offset ("... +05:30"). A local offset that is not a whole number of minutes cannot
/// be written and throws ArgumentError.
QString storeTimestampText(const DateTime &value);
/// Reads a stored timestamp: a text that ends in an offset gives that instant in local time;
/// any other text is read as UTC ("Z" appended unless it ends in "Z"). Unreadable text throws
/// FormatException.
DateTime readStoredTimestamp(const QString &text);

/// A column value of an insert/update record: absent, or present with a value (which is a
/// null for a nullable column when T is an empty std::optional).
template<typename T> class Value
{
public:
    using ValueType = T;

    /// Absent.
    Value() = default;
    Value(const T &value)
        : m_value(value)
    {}
    Value(T &&value)
        : m_value(std::move(value))
    {}
    template<typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Value> &&
             !std::is_same_v<std::remove_cvref_t<U>, T>) Value(U &&value)
        : m_value(std::in_place, std::forward<U>(value))
    {}

    static Value absent() { return {}; }

    bool present() const { return m_value.has_value(); }
    /// The present value; only valid when present().
    const T &value() const { return *m_value; }

    bool operator==(const Value &other) const = default;

private:
    std::optional<T> m_value;
};

template<typename T> struct IsOptional : std::false_type
{};
template<typename T> struct IsOptional<std::optional<T>> : std::true_type
{};

/// How a field type of a row record maps to a column: QString (text), qint64 (integer),
/// DateTime (timestamp), each optionally wrapped in std::optional for a nullable column.
template<typename T> struct FieldTraits;

template<> struct FieldTraits<QString>
{
    static constexpr ColumnKind kind = ColumnKind::text;
    static SqlValue toSql(const QString &value) { return SqlValue(value); }
    static void bind(const QString &value, BoundValues &out) { out.appendText(value); }
    static QString fromSql(const SqlValue &value);
    static QString text(const QString &value) { return value; }
    static Json json(const QString &value) { return value.toStdString(); }
};

template<> struct FieldTraits<qint64>
{
    static constexpr ColumnKind kind = ColumnKind::integer;
    static SqlValue toSql(qint64 value) { return SqlValue(value); }
    static void bind(qint64 value, BoundValues &out) { out.appendInteger(value); }
    static qint64 fromSql(const SqlValue &value);
    static QString text(qint64 value) { return QString::number(value); }
    static Json json(qint64 value) { return value; }
};

template<> struct FieldTraits<DateTime>
{
    static constexpr ColumnKind kind = ColumnKind::timestamp;
    static SqlValue toSql(const DateTime &value) { return SqlValue(storeTimestampText(value)); }
    /// The same text as toSql's, written in UTF-8 straight into the values.
    static void bind(const DateTime &value, BoundValues &out);
    static DateTime fromSql(const SqlValue &value);
    static QString text(const DateTime &value) { return value.toString(); }
    static Json json(const DateTime &value) { return value.millisecondsSinceEpoch(); }
};

/// Converts a typed value (QString, qint64, int, DateTime or an optional of one) to an SQL
/// value; an empty optional gives NULL.
template<typename T> SqlValue toSqlValue(const T &value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? toSqlValue(*value) : SqlValue();
    } else if constexpr (std::is_integral_v<T>) {
        return SqlValue(qint64(value));
    } else {
        return FieldTraits<T>::toSql(value);
    }
}

} // namespace kestrune::sql
