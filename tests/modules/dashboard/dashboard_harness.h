/*
 * Builds a dashboard backend for a signed-in user out of a container whose configuration store,
 * kiosk store and session are overridden. The constructor installs the overrides, signs the user
 * in and only then creates the backend, so the backend sees that session. Tests then store a
 * configuration or switch the context through the same container, and pass the backend to a page
 * controller or to the QML side. The helpers block on asynchronous calls with await, so their
 * effect is in place when they return.
 */
#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "core/session/user_session.h"
#include "modules/dashboard/dashboard_page_controller.h"

#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

namespace kestrune::test {

/// A session signed in from the start. The real one restores on a later turn and, finding
/// no unlocked account in the temporary directory, signs out and closes the database the
/// harness seeded.
class SignedInSession : public UserSessionNotifier
{
public:
    using UserSessionNotifier::UserSessionNotifier;
    void signIn(LocalUserAccount account) { setSession(UserSession::authenticated(account)); }
};

/// The dashboard's production backend over a real user database in a temporary directory,
/// with the daemon's REST calls going to a fake server.
struct DashboardHarness
{
    DashboardHarness()
    {
        // A local copy of the pointer lets the lambda share ownership of the storage without
        // capturing this.
        auto secure = storage;
        container.overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container.overrideWithValue(kioskModeStoreProvider,
                                    std::make_shared<KioskModeStore>(secure));
        container.overrideWith(userSessionProvider, [](Ref &ref) {
            return std::static_pointer_cast<UserSessionNotifier>(
                std::make_shared<SignedInSession>(ref.container()));
        });
        LocalUserAccount user;
        user.id = user.username = QStringLiteral("u1");
        user.displayName = QStringLiteral("Ada Lovelace");
        // The downcast holds only because the override above makes the notifier a SignedInSession.
        std::static_pointer_cast<SignedInSession>(container.notifier(userSessionProvider))
            ->signIn(user);
        backend = DashboardPageBackend::fromContainer(container);
    }

    // Saves under "u1", the id signed in by the constructor. It does not invalidate
    // runtimeConfigProvider, so a test that has already read the configuration must do that
    // itself.
    void configure()
    {
        RuntimeConfig config;
        config.enabled = true;
        config.url = server.baseUrl().toString();
        config.authToken = QStringLiteral("token-1");
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    void setContext(const QString &context)
    {
        auto active = container.notifier(activeContextProvider);
        await(active->set(context));
    }

    // Asks the layout service and not a page, so a test can check the widgets independently of
    // what types() reports for a controller.
    QStringList storedTypes(const QString &context)
    {
        auto service = container.read(dashboardLayoutServiceProvider);
        QStringList types;
        for (const DashboardWidget &w : await(service->ensureWidgets(context)))
            types << w.widgetType;
        return types;
    }

    static QStringList types(const DashboardPageController &page)
    {
        QStringList out;
        for (const DashboardWidget &w : page.widgetRows())
            out << w.widgetType;
        return out;
    }

    static ResourceModel resource(const QString &id, const QString &context)
    {
        ResourceModel r;
        r.id = id;
        r.externalId = id;
        r.name = QStringLiteral("Resource ") + id;
        r.contextId = context;
        r.providerId = QStringLiteral("p1");
        r.type = QStringLiteral("sensor");
        r.createdAt = r.updatedAt = DateTime::nowUtc();
        return r;
    }

    // Members are built from top to bottom and destroyed in reverse: the directory exists before
    // the container and outlives it, and the backend goes before the container it was made from.
    TempDataDir home;
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    Container container;
    DashboardPageBackend backend;
};

} // namespace kestrune::test
