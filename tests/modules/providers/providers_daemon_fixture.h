#pragma once

#include "await.h"
#include "daemon_fixture.h"

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/common/async.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/hosting/plugin_config_store.h"
#include "core/hosting/plugin_constants.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/installation_settings.h"
#include "modules/providers/providers_backend.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace kestrune::test {

/// Spins the event loop until the condition holds or the time is up.
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// The first visible item of that name at or below `from`.
inline QQuickItem *findIn(QQuickItem *from, const QString &name)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

/// The product's container for one signed-in user, with the hosted daemon being the test
/// daemon (started and restarted by the real launcher on a free loopback port, its control
/// routes on), the user's store in a temporary home and the keychain in memory.
class ProvidersDaemon
{
public:
    ProvidersDaemon()
    {
        daemon.setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
        launcher = daemon.makeLauncher();
        container = std::make_unique<Container>();
        auto secure = daemon.storage;
        auto l = launcher;
        const EmbeddedRuntimeHost host = daemon.tree.host;
        container->overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container->overrideWithValue(kioskModeStoreProvider,
                                     std::make_shared<KioskModeStore>(secure));
        container->overrideWithValue(embeddedRuntimeLauncherProvider, l);
        container->overrideWithValue(embeddedRuntimeHostProvider, host);
        container->overrideWithValue(pluginConfigStoreProvider,
                                     std::shared_ptr<const PluginConfigStore>(
                                         std::make_shared<const PluginConfigStore>(host)));
        container->notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        config.enabled = true;
        config.url = QStringLiteral("http://127.0.0.1:%1").arg(daemon.port);
        config.authToken = installation::developmentToken();
        auto store = container->read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
        setProvidersBackend(ProvidersBackend::fromContainer(*container));
        // Snack bars are only sent while a host shows them.
        KestruneMessenger::instance()->attachHost();
    }

    ~ProvidersDaemon()
    {
        KestruneMessenger::instance()->detachHost();
        setProvidersBackend({});
        container.reset();
        for (int i = 0; i < 3; ++i)
            await(nextTick());
    }

    void start() { await(launcher->ensureStarted(), std::chrono::seconds(20)); }

    /// Daemon starts that reached listening.
    int starts() const { return int(daemon.listeningStarts().size()); }

    Json control(const QByteArray &method, const QString &path, Json body = nullptr)
    {
        HttpRequest request;
        request.method = method;
        request.url = config.url + path;
        if (!body.is_null())
            request.json = body;
        const HttpResponse response = await(createHttpClient()->send(request));
        return response.body;
    }

    /// Turns the shipped provider plugins on or off as the plugins page does (no restart):
    /// before the start, so that the daemon serves their providers; after a pull, so that
    /// stored providers belong to plugins that are off.
    void setShippedPluginsEnabled(bool enabled, const QString &except = {})
    {
        auto store = container->read(pluginEnabledStoreProvider);
        for (const QString &id : PluginConstants::bundledProviderPluginIds())
            await(store->setEnabled(id, id == except ? !enabled : enabled));
    }

    QStringList disabledPlugins()
    {
        return await(container->read(pluginEnabledStoreProvider)->loadDisabled());
    }

    DaemonFixture daemon;
    std::shared_ptr<EmbeddedRuntimeLauncher> launcher;
    std::unique_ptr<Container> container;
    RuntimeConfig config;
    QSignalSpy snacks{KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested};

    QStringList snackTexts() const
    {
        QStringList texts;
        for (const QList<QVariant> &args : snacks)
            texts << args.at(0).toString();
        return texts;
    }
};

} // namespace kestrune::test
