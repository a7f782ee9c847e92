#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `areas`. The user's areas.
struct Area
{
    QString id;
    QString name;
    std::optional<QString> description;

    KESTRUNE_SQL_ROW_RECORD(Area)
};

/// Insert/update record of `areas`: each column absent, or present with a value.
struct AreasCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> name;
    sql::Value<std::optional<QString>> description;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static AreasCompanion insert(QString id, QString name,
                                 sql::Value<std::optional<QString>> description = {});

    KESTRUNE_SQL_COMPANION(AreasCompanion)
};

/// Description of `areas` with its columns by field name.
class AreasTable : public sql::Table<Area, AreasCompanion>
{
public:
    explicit AreasTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> name;
    sql::Column<std::optional<QString>> description;
};

size_t qHash(const Area &row, size_t seed = 0);

} // namespace kestrune::db
