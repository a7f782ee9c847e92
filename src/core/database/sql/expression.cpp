/*
 * Joins and negates conditions as SQL text, carrying their bound values along unchanged.
 */
#include "core/database/sql/expression.h"

namespace kestrune::sql {

namespace {

SqlExpr combine(const SqlExpr &left, const SqlExpr &right, QLatin1String op)
{
    SqlExpr result;
    // Each side keeps its own parentheses, so "a = ? OR b = ?" joined by AND still groups as
    // written.
    result.sql = QLatin1Char('(') + left.sql + QLatin1String(") ") + op + QLatin1String(" (") +
                 right.sql + QLatin1Char(')');
    // Placeholders bind by position, so the left values must come first.
    result.args = left.args;
    result.args.append(right.args);
    return result;
}

} // namespace

SqlExpr operator&&(const SqlExpr &left, const SqlExpr &right)
{
    return combine(left, right, QLatin1String("AND"));
}

SqlExpr operator||(const SqlExpr &left, const SqlExpr &right)
{
    return combine(left, right, QLatin1String("OR"));
}

SqlExpr operator!(const SqlExpr &condition)
{
    return {QStringLiteral("NOT (") + condition.sql + QLatin1Char(')'), condition.args};
}

} // namespace kestrune::sql
