#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "modules/alerts/alerts_page_backend.h"

#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <memory>

namespace kestrune::test {

/// The alerts page's production backend over a real user database in a temporary directory,
/// with the daemon's REST calls going to a fake server. Only the synchronisation is a
/// recording stand-in (it is tested with the connection state).
class AlertsHarness
{
public:
    AlertsHarness()
    {
        auto secure = storage;
        container.overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container.overrideWithValue(kioskModeStoreProvider,
                                    std::make_shared<KioskModeStore>(secure));
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        backend = AlertsPageBackend::fromContainer(container);
        auto count = syncs;
        backend.sync = [count](RuntimeConfig) -> QCoro::Task<> {
            ++*count;
            co_return;
        };
        server.setDefault(Route::prefix("POST", QStringLiteral("/api/v1/alerts/")),
                          FakeReply::json(Json::object({{"ok", true}})));
    }

    /// Stores a connection to the fake server, with a token (configured) or without one.
    void configure(bool withToken = true)
    {
        RuntimeConfig config;
        config.enabled = true;
        config.url = server.baseUrl().toString();
        if (withToken)
            config.authToken = QStringLiteral("token-1");
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    void seed(QList<AlertModel> alerts)
    {
        auto repository = container.read(alertRepositoryProvider);
        await(repository->upsertAll(alerts));
    }

    static AlertModel alert(const QString &id, const QString &context = QStringLiteral("personal"),
                            AlertStatus status = AlertStatus::open, int minutesAgo = 0)
    {
        AlertModel a;
        a.id = id;
        a.contextId = context;
        a.status = status;
        a.severity = AlertSeverity::high;
        a.title = QStringLiteral("Alert ") + id;
        a.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
        a.updatedAt = a.createdAt;
        return a;
    }

    /// Open personal alerts a1, a2, ... (a1 newest).
    static QList<AlertModel> openAlerts(int count)
    {
        QList<AlertModel> list;
        for (int i = 1; i <= count; ++i)
            list << alert(QStringLiteral("a%1").arg(i), QStringLiteral("personal"),
                          AlertStatus::open, i);
        return list;
    }

    QStringList requestPaths() const
    {
        QStringList paths;
        for (const RecordedRequest &request : server.requests())
            paths << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        return paths;
    }

    TempDataDir home;
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<int> syncs = std::make_shared<int>(0);
    // After the server and storage, so that it ends first.
    Container container;
    AlertsPageBackend backend;
};

} // namespace kestrune::test
