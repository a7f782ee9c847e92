/*
 * Maps the two columns of `settings` to their fields and builds complete companions for writing
 * them.
 */
#include "core/database/tables/settings_table.h"

namespace kestrune::db {

SettingsTable::SettingsTable(const QString &alias)
    : Table(QStringLiteral("settings"), QStringLiteral("Setting"),
            QStringLiteral("SettingsCompanion"), alias)
    , key(column("key", &Setting::key, &SettingsCompanion::key))
    , value(column("value", &Setting::value, &SettingsCompanion::value))
{
    // Keying on the setting's name allows one value per key, so storing an existing key again
    // conflicts unless the write replaces the row.
    setPrimaryKey({"key"});
}

SettingsCompanion SettingsCompanion::insert(QString key, QString value)
{
    SettingsCompanion record;
    record.key = std::move(key);
    record.value = std::move(value);
    return record;
}

KESTRUNE_SQL_RECORD_IMPL(Setting, SettingsCompanion, SettingsTable)

} // namespace kestrune::db
