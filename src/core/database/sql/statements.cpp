/*
 * Builds the SQL text and the argument list of single-table statements side by side: names are
 * quoted into the text, while values go into the list for a ? in the text. The parameters are
 * positional, so a clause and its arguments have to be added in the same order. The upsert extends
 * the insert's statement, and select, update and delete share one helper for the condition.
 * Nothing is executed here and no state is kept between calls.
 */
#include "core/database/sql/statements.h"

#include "core/common/errors.h"

namespace kestrune::sql {

namespace {

// Call this once the arguments of the earlier clauses are in place, since the condition's own
// arguments go behind them. Its text is taken over as it stands, so its parameters must already
// match its arguments.
void appendWhere(SqlStatement &statement, const std::optional<SqlExpr> &where)
{
    if (!where)
        return;
    statement.sql += QStringLiteral(" WHERE ") + where->sql;
    statement.args.append(where->args);
}

QString quotedColumns(const ColumnValues &values)
{
    QString text;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += quoteIdentifier(values.at(i).column);
    }
    return text;
}

} // namespace

QString placeholders(qsizetype count)
{
    QString text;
    // Three characters per value are slightly more than needed: a count of 3 gives "?, ?, ?", 7
    // characters of the 9 reserved.
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

SqlStatement selectStatement(const TableInfo &table, const SelectOptions &options)
{
    SqlStatement statement;
    QString columns;
    for (const ColumnInfo &column : table.columnList()) {
        if (!columns.isEmpty())
            columns += QStringLiteral(", ");
        columns += column.quotedName();
    }
    statement.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") +
                    quoteIdentifier(table.actualTableName());
    appendWhere(statement, options.where);
    if (!options.orderBy.isEmpty()) {
        statement.sql += QStringLiteral(" ORDER BY ");
        for (qsizetype i = 0; i < options.orderBy.size(); ++i) {
            const OrderingTerm &term = options.orderBy.at(i);
            if (i > 0)
                statement.sql += QStringLiteral(", ");
            statement.sql += quoteIdentifier(term.column) +
                             (term.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
    }
    if (options.limit || options.offset) {
        // SQLite wants a LIMIT before an OFFSET; -1 means no limit.
        statement.sql += QStringLiteral(" LIMIT ?");
        // An offset of 20 without a limit appends -1 and then 20, behind the condition's
        // arguments.
        statement.args.append(options.limit.value_or(-1));
        if (options.offset) {
            statement.sql += QStringLiteral(" OFFSET ?");
            statement.args.append(*options.offset);
        }
    }
    return statement;
}

SqlStatement insertStatement(const TableInfo &table, const ColumnValues &values)
{
    SqlStatement statement;
    statement.sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table.actualTableName());
    // SQLite has no INSERT with an empty column list, so a row made of defaults only needs this
    // form.
    if (values.isEmpty()) {
        statement.sql += QStringLiteral(" DEFAULT VALUES");
        return statement;
    }
    statement.sql += QStringLiteral(" (") + quotedColumns(values) + QStringLiteral(") VALUES (") +
                     placeholders(values.size()) + QLatin1Char(')');
    statement.args.reserve(values.size());
    // Table::cachedSql passes null values and keeps just the text, so the text may depend on the
    // columns but not on their values.
    for (const ColumnValue &value : values)
        statement.args.append(value.value);
    return statement;
}

SqlStatement upsertStatement(const TableInfo &table, const ColumnValues &values)
{
    if (table.primaryKey().isEmpty()) {
        throw ArgumentError(QStringLiteral("Table %1 has no primary key to upsert on")
                                .arg(table.actualTableName()));
    }
    // Without this check the insert would become DEFAULT VALUES and the SET list below would be
    // empty, which is a syntax error.
    if (values.isEmpty())
        throw ArgumentError(QStringLiteral("An upsert needs at least one column value"));
    SqlStatement statement = insertStatement(table, values);
    // SQLite's name for the row that could not be inserted. Reading the new values from it adds no
    // parameters: two columns still mean two arguments.
    const QString excluded = quoteIdentifier(QStringLiteral("excluded"));
    QString target;
    for (const QString &column : table.primaryKey()) {
        if (!target.isEmpty())
            target += QStringLiteral(", ");
        target += quoteIdentifier(column);
    }
    statement.sql += QStringLiteral(" ON CONFLICT(") + target + QStringLiteral(") DO UPDATE SET ");
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString column = quoteIdentifier(values.at(i).column);
        if (i > 0)
            statement.sql += QStringLiteral(", ");
        statement.sql += column + QStringLiteral(" = ") + excluded + QLatin1Char('.') + column;
    }
    // The text has to end with the SET list, because Table::upsertIfChangedStatementFor appends a
    // WHERE for the DO UPDATE to it.
    return statement;
}

SqlStatement updateStatement(const TableInfo &table, const ColumnValues &values,
                             const std::optional<SqlExpr> &where)
{
    if (values.isEmpty())
        throw ArgumentError(QStringLiteral("An update needs at least one column value"));
    SqlStatement statement;
    statement.sql = QStringLiteral("UPDATE ") + quoteIdentifier(table.actualTableName()) +
                    QStringLiteral(" SET ");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            statement.sql += QStringLiteral(", ");
        statement.sql += quoteIdentifier(values.at(i).column) + QStringLiteral(" = ?");
        statement.args.append(values.at(i).value);
    }
    // The SET arguments come first: two values and a condition with one argument bind as 1, 2 and
    // 3.
    appendWhere(statement, where);
    return statement;
}

SqlStatement deleteStatement(const TableInfo &table, const std::optional<SqlExpr> &where)
{
    SqlStatement statement;
    statement.sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table.actualTableName());
    appendWhere(statement, where);
    return statement;
}

} // namespace kestrune::sql
