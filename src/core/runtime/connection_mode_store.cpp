/*
 * Saves the connection mode as the text from name() and turns it back into a mode with
 * parseConnectionMode() on load.
 */
#include "core/runtime/connection_mode_store.h"

namespace kestrune {

const QString ConnectionModeStore::modeKey = QStringLiteral("connection.mode");

ConnectionModeStore::ConnectionModeStore(std::shared_ptr<SettingsRepository> settings)
    : m_settings(std::move(settings))
{}

QCoro::Task<ConnectionMode> ConnectionModeStore::load() const
{
    // Holds the repository for the whole await, so the store itself may be released before the
    // load ends.
    auto settings = m_settings;
    const QString key = modeKey;
    const std::optional<QString> stored = co_await settings->get(key);
    co_return parseConnectionMode(stored);
}

QCoro::Task<> ConnectionModeStore::save(ConnectionMode mode) const
{
    auto settings = m_settings;
    const QString key = modeKey;
    const QString value = name(mode);
    co_await settings->set(key, value);
}

} // namespace kestrune
