#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `settings`. Per-user settings, one row per key.
struct Setting
{
    QString key;
    QString value;

    KESTRUNE_SQL_ROW_RECORD(Setting)
};

/// Insert/update record of `settings`: each column absent, or present with a value.
struct SettingsCompanion
{
    sql::Value<QString> key;
    sql::Value<QString> value;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static SettingsCompanion insert(QString key, QString value);

    KESTRUNE_SQL_COMPANION(SettingsCompanion)
};

/// Description of `settings` with its columns by field name.
class SettingsTable : public sql::Table<Setting, SettingsCompanion>
{
public:
    explicit SettingsTable(const QString &alias = {});

    sql::Column<QString> key;
    sql::Column<QString> value;
};

size_t qHash(const Setting &row, size_t seed = 0);

} // namespace kestrune::db
