/*
 * Keeps the connection mode as one text setting and offers both the store and the loaded mode
 * through providers. connectionModeProvider watches the store's provider, which in turn watches
 * the settings repository's.
 */
#pragma once

#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/repositories/settings_repository.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrune {

/// The connection mode in the open user's settings.
class ConnectionModeStore
{
public:
    static const QString modeKey;

    explicit ConnectionModeStore(std::shared_ptr<SettingsRepository> settings);

    /// Unknown or missing text reads as connected.
    QCoro::Task<ConnectionMode> load() const;
    // Writes the setting and nothing more: it does not itself refresh connectionModeProvider.
    QCoro::Task<> save(ConnectionMode mode) const;

private:
    std::shared_ptr<SettingsRepository> m_settings;
};

inline const Provider<std::shared_ptr<ConnectionModeStore>> connectionModeStoreProvider{
    "connectionModeStoreProvider", [](Ref &ref) {
        return std::make_shared<ConnectionModeStore>(ref.watch(settingsRepositoryProvider));
    }};

inline const FutureProvider<ConnectionMode> connectionModeProvider{
    "connectionModeProvider", [](Ref &ref) -> QCoro::Task<ConnectionMode> {
        auto store = ref.watch(connectionModeStoreProvider);
        // The outer lambda is no coroutine, so `ref` is used only before the load begins. The
        // store is passed as a parameter, not captured, because parameters live in the coroutine
        // frame while captures would die with this temporary lambda.
        return [](std::shared_ptr<ConnectionModeStore> store) -> QCoro::Task<ConnectionMode> {
            co_return co_await store->load();
        }(std::move(store));
    }};

} // namespace kestrune
