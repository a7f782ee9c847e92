/*
 * Keeps the server-mode settings in step between the store, the page's state and the hosted
 * daemon. build() loads them into the state; apply() saves new ones, reloads the daemon with them,
 * reads them back and then has the status entry refreshed. A failure in either ends in the error
 * state, and apply() also raises it again.
 */
#include "core/session/server_mode_config_notifier.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/launcher/embedded_runtime_launcher.h"

namespace kestrune {

ServerModeConfigNotifier::ServerModeConfigNotifier(std::shared_ptr<const ServerModeStore> store,
                                                   LauncherSource launcher,
                                                   std::function<void()> statusChanged)
    : m_store(std::move(store))
    , m_launcher(std::move(launcher))
    , m_statusChanged(std::move(statusChanged))
{}

QCoro::Task<> ServerModeConfigNotifier::build()
{
    // Owns the notifier across the suspension below, so dropping the entry meanwhile cannot
    // destroy it mid-load.
    auto self = shared_from_this();
    try {
        setValue(co_await m_store->load());
    } catch (...) {
        setError(std::current_exception());
    }
}

QCoro::Task<> ServerModeConfigNotifier::apply(ServerModeConfig config)
{
    auto self = shared_from_this();
    setLoading();
    try {
        co_await m_store->save(config);
        const std::shared_ptr<EmbeddedRuntimeLauncher> launcher = m_launcher();
        const EmbeddedRuntimeStatus status = co_await launcher->reloadWithServerMode(config);
        setValue(co_await m_store->load());
        // A reload can return normally with no daemon running. Throwing here makes the catch block
        // replace the value just set with the error, and skips the status refresh.
        if (!status.running)
            throw StateError(
                status.message.value_or(QStringLiteral("Embedded runtime is not running")));
        if (m_statusChanged)
            m_statusChanged();
    } catch (...) {
        setError(std::current_exception());
        throw;
    }
}

const NotifierProvider<ServerModeConfigNotifier> serverModeConfigProvider{
    "serverModeConfigProvider", [](Ref &ref) {
        Container *container = &ref.container();
        const std::shared_ptr<bool> alive = ref.aliveToken();
        auto notifier = std::make_shared<ServerModeConfigNotifier>(
            ref.read(serverModeStoreProvider),
            [container] { return container->read(embeddedRuntimeLauncherProvider); },
            [container, alive] {
                // A running apply() can outlive the entry, so the container is touched only while
                // the entry lives.
                if (*alive)
                    container->invalidate(embeddedRuntimeStatusProvider);
            });
        detach(notifier->build());
        return notifier;
    }};

} // namespace kestrune
