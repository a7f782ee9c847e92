#pragma once

#include "core/database/sql/sql_value.h"

#include <optional>

namespace kestrune::sql {

/// A condition of a WHERE clause: SQL text built from constant column names and "?"
/// placeholders, with the values bound to them.
struct SqlExpr
{
    QString sql;
    QList<SqlValue> args;
};

/// Both conditions.
SqlExpr operator&&(const SqlExpr &left, const SqlExpr &right);
/// Either condition.
SqlExpr operator||(const SqlExpr &left, const SqlExpr &right);
/// The negation of a condition.
SqlExpr operator!(const SqlExpr &condition);

/// One term of an ORDER BY clause.
struct OrderingTerm
{
    QString column;
    bool descending = false;
};

/// What a select picks: an optional condition, an ordering, a limit and an offset.
struct SelectOptions
{
    // Initialised members keep designated initialisers ({.where = ...}) free of warnings.
    std::optional<SqlExpr> where = std::nullopt;
    QList<OrderingTerm> orderBy = {};
    std::optional<qint64> limit = std::nullopt;
    std::optional<qint64> offset = std::nullopt;
};

} // namespace kestrune::sql
