#pragma once

#include "core/database/sql/table_info.h"

namespace kestrune::sql {

/// One column value of a write: the column's SQL name and the value bound for it.
struct ColumnValue
{
    QString column;
    SqlValue value;
};
using ColumnValues = QList<ColumnValue>;

/// Statement builders. Table and column names come from table descriptions; every value is a
/// bound parameter.

/// "?, ?, ?": the parameters of `count` values.
QString placeholders(qsizetype count);

/// SELECT of all columns, named one by one, with the options' condition, ordering and limit.
SqlStatement selectStatement(const TableInfo &table, const SelectOptions &options = {});
/// INSERT of the given column values (DEFAULT VALUES when there are none).
SqlStatement insertStatement(const TableInfo &table, const ColumnValues &values);
/// INSERT ... ON CONFLICT(<primary key>) DO UPDATE SET c = excluded.c for every given column.
/// A conflict on another unique key still fails. Throws ArgumentError for a table without
/// primary key or for no values.
SqlStatement upsertStatement(const TableInfo &table, const ColumnValues &values);
/// UPDATE ... SET of the given values where the condition holds (every row without one).
/// Throws ArgumentError for no values: callers skip such updates.
SqlStatement updateStatement(const TableInfo &table, const ColumnValues &values,
                             const std::optional<SqlExpr> &where);
/// DELETE of the rows where the condition holds (every row without one).
SqlStatement deleteStatement(const TableInfo &table, const std::optional<SqlExpr> &where);

} // namespace kestrune::sql
