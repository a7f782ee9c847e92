/*
 * Keeps settings as rows of text found by key: get() selects the row for a key and set() upserts
 * it.
 */
#include "core/repositories/sql_settings_repository.h"

namespace kestrune {

SqlSettingsRepository::SqlSettingsRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<std::optional<QString>> SqlSettingsRepository::get(QString key)
{
    // The local copy keeps the database alive across the await, even if the repository is released
    // meanwhile.
    const auto database = m_db;
    const auto &table = database->settings();
    const sql::SelectOptions options{.where = table.key.equals(key)};
    const std::optional<db::Setting> row = co_await database->selectOne(table, options);
    // A key without a row gives nullopt, which callers can tell from a stored empty text.
    if (!row)
        co_return std::nullopt;
    const QString value = row->value;
    co_return value;
}

QCoro::Task<> SqlSettingsRepository::set(QString key, QString value)
{
    const auto database = m_db;
    const auto written = db::SettingsCompanion::insert(std::move(key), std::move(value));
    co_await database->upsert(database->settings(), written);
}

} // namespace kestrune
