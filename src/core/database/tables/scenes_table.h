#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `scenes`. The user's scenes.
struct Scene
{
    QString id;
    QString contextId;
    QString name;
    QString description;
    std::optional<QString> areaId;
    QString stepsJson;
    DateTime createdAt;
    DateTime updatedAt;

    KESTRUNE_SQL_ROW_RECORD(Scene)
};

/// Insert/update record of `scenes`: each column absent, or present with a value.
struct ScenesCompanion
{
    sql::Value<QString> id;
    sql::Value<QString> contextId;
    sql::Value<QString> name;
    sql::Value<QString> description;
    sql::Value<std::optional<QString>> areaId;
    sql::Value<QString> stepsJson;
    sql::Value<DateTime> createdAt;
    sql::Value<DateTime> updatedAt;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static ScenesCompanion insert(QString id, QString name, DateTime createdAt, DateTime updatedAt,
                                  sql::Value<QString> contextId = {},
                                  sql::Value<QString> description = {},
                                  sql::Value<std::optional<QString>> areaId = {},
                                  sql::Value<QString> stepsJson = {});

    KESTRUNE_SQL_COMPANION(ScenesCompanion)
};

/// Description of `scenes` with its columns by field name.
class ScenesTable : public sql::Table<Scene, ScenesCompanion>
{
public:
    explicit ScenesTable(const QString &alias = {});

    sql::Column<QString> id;
    sql::Column<QString> contextId;
    sql::Column<QString> name;
    sql::Column<QString> description;
    sql::Column<std::optional<QString>> areaId;
    sql::Column<QString> stepsJson;
    sql::Column<DateTime> createdAt;
    sql::Column<DateTime> updatedAt;
};

size_t qHash(const Scene &row, size_t seed = 0);

} // namespace kestrune::db
