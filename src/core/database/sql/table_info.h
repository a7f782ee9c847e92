#pragma once

#include "core/database/sql/expression.h"
#include "core/database/sql/sql_types.h"

#include <initializer_list>
#include <optional>

namespace kestrune::sql {

/// Description of one column.
struct ColumnInfo
{
    /// SQL name (lower case with underscores).
    QString name;
    /// The program's name for it (the same words in lower camel case).
    QString fieldName;
    /// The table it belongs to: the alias when the table info has one.
    QString tableName;
    ColumnKind kind = ColumnKind::text;
    bool nullable = false;
    /// The SQL default, written into the creation statement as a literal.
    std::optional<SqlValue> defaultValue;
    bool autoIncrement = false;

    /// Whether an insert must give this column: NOT NULL, no default, not auto-incrementing.
    bool isRequired() const { return !nullable && !defaultValue && !autoIncrement; }
    /// The column's definition inside a creation statement.
    QString definition() const;
    /// The quoted column name.
    QString quotedName() const { return quoteIdentifier(name); }
};

/// Options of a column beyond its name and type.
struct ColumnOptions
{
    std::optional<SqlValue> defaultValue;
    bool autoIncrement = false;
};

inline ColumnOptions withDefault(SqlValue value)
{
    return {std::move(value), false};
}
inline ColumnOptions autoIncrementing()
{
    return {std::nullopt, true};
}

/// A column seen with its field type T (QString, qint64, DateTime, or an optional of one), so
/// that conditions on it take values of the right type.
template<typename T> class Column : public ColumnInfo
{
    template<typename U> struct Unwrap
    {
        using type = U;
    };
    template<typename U> struct Unwrap<std::optional<U>>
    {
        using type = U;
    };

public:
    using FieldType = T;
    using ValueType = typename Unwrap<T>::type;

    Column() = default;
    explicit Column(ColumnInfo info)
        : ColumnInfo(std::move(info))
    {}

    SqlExpr equals(const ValueType &value) const { return compare("=", value); }
    SqlExpr notEquals(const ValueType &value) const { return compare("<>", value); }
    SqlExpr isSmallerThan(const ValueType &value) const { return compare("<", value); }
    SqlExpr isSmallerOrEqual(const ValueType &value) const { return compare("<=", value); }
    SqlExpr isBiggerThan(const ValueType &value) const { return compare(">", value); }
    SqlExpr isBiggerOrEqual(const ValueType &value) const { return compare(">=", value); }
    SqlExpr isIn(const QList<ValueType> &values) const
    {
        if (values.isEmpty())
            return {QStringLiteral("0"), {}};
        SqlExpr expr{quotedName() + QStringLiteral(" IN ("), {}};
        for (qsizetype i = 0; i < values.size(); ++i) {
            expr.sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
            expr.args.append(toSqlValue(values.at(i)));
        }
        expr.sql += QLatin1Char(')');
        return expr;
    }
    SqlExpr isNull() const { return {quotedName() + QStringLiteral(" IS NULL"), {}}; }
    SqlExpr isNotNull() const { return {quotedName() + QStringLiteral(" IS NOT NULL"), {}}; }

    OrderingTerm asc() const { return {name, false}; }
    OrderingTerm desc() const { return {name, true}; }

private:
    SqlExpr compare(const char *op, const ValueType &value) const
    {
        return {quotedName() + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?"),
                {toSqlValue(value)}};
    }
};

/// Description of one table: name, columns in order, primary key and unique keys, and the
/// statement that creates it.
class TableInfo
{
public:
    /// The table's own name.
    const QString &actualTableName() const { return m_name; }
    /// The name in use: the alias when there is one, else the table's own name.
    QString aliasedName() const { return m_alias.isEmpty() ? m_name : m_alias; }
    const QString &alias() const { return m_alias; }

    const QList<ColumnInfo> &columnList() const { return m_columns; }
    /// The column with this SQL name, or null.
    const ColumnInfo *columnByName(const QString &name) const;
    /// The column with this field name (lower camel case), or null.
    const ColumnInfo *columnByField(const QString &fieldName) const;

    /// SQL names of the primary key's columns; empty for a table without key.
    const QStringList &primaryKey() const { return m_primaryKey; }
    /// SQL names of the columns of each unique key.
    const QList<QStringList> &uniqueKeys() const { return m_uniqueKeys; }

    /// "CREATE TABLE IF NOT EXISTS ..." with the columns, keys and defaults.
    QString createStatement() const;

    /// A copy under another name, as used for "excluded" in an upsert's conflict clause.
    TableInfo withAlias(const QString &alias) const;

protected:
    TableInfo(QString name, QString alias);

    /// Appends a column; kind, nullability and options as given.
    ColumnInfo addColumn(const QString &name, ColumnKind kind, bool nullable,
                         ColumnOptions options = {});
    void setPrimaryKey(std::initializer_list<const char *> columns);
    void addUniqueKey(std::initializer_list<const char *> columns);

private:
    QString m_name;
    QString m_alias;
    QList<ColumnInfo> m_columns;
    QStringList m_primaryKey;
    QList<QStringList> m_uniqueKeys;
};

/// "plugin_id" -> "pluginId".
QString fieldNameOf(const QString &columnName);

} // namespace kestrune::sql
