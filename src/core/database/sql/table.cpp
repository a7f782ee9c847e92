/*
 * Raises the StateError for a non-null column whose value is NULL or missing, outside the
 * templates that read rows.
 */
#include "core/database/sql/table.h"

namespace kestrune::sql::detail {

void throwMissingValue(const ColumnInfo &column, const QString &label, bool isNull)
{
    throw StateError(QStringLiteral("%1 for the non-null column %2 of %3")
                         .arg(isNull ? QStringLiteral("NULL") : QStringLiteral("No value"), label,
                              column.tableName));
}

} // namespace kestrune::sql::detail
