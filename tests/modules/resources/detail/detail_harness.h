#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_config_store.h"
#include "core/auth/user_registry.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "modules/resources/detail/resource_detail_backend.h"

#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <memory>

namespace kestrune::test {

/// A user's real store in a temporary directory, with the daemon's REST calls going to a fake
/// server (or to a real daemon at `url`), and the detail page's production backend over it.
class DetailHarness
{
public:
    DetailHarness()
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
        backend = ResourceDetailBackend::fromContainer(container);
        auto opened = openedUrls;
        backend.openUrl = [opened](QUrl url) {
            opened->append(url);
            return true;
        };
    }

    /// Stores a connection to `url` (the fake server by default), with a token or without.
    void configure(bool withToken = true, QString url = {}, QString token = QStringLiteral("t"))
    {
        RuntimeConfig config;
        config.enabled = true;
        config.url = url.isEmpty() ? server.baseUrl().toString() : url;
        if (withToken)
            config.authToken = token;
        auto store = container.read(runtimeConfigStoreProvider);
        await(store->saveForUser(QStringLiteral("u1"), config));
    }

    /// Replaces the synchronisation by a counter (the fake server cannot answer a pull).
    void countSyncs()
    {
        auto count = syncs;
        backend.sync = [count](RuntimeConfig) -> QCoro::Task<> {
            ++*count;
            co_return;
        };
    }

    void seed(const ResourceModel &resource)
    {
        auto repository = container.read(resourceRepositoryProvider);
        await(repository->upsert(resource));
    }

    static ResourceModel resource(const QString &id, const QString &type,
                                  QStringList capabilities = {})
    {
        ResourceModel r;
        r.id = id;
        r.providerId = QStringLiteral("prov-1");
        r.externalId = id;
        r.contextId = QStringLiteral("personal");
        r.name = QStringLiteral("Resource ") + id;
        r.type = type;
        r.capabilities = std::move(capabilities);
        r.healthStatus = ResourceHealthStatus::healthy;
        r.createdAt = DateTime::nowUtc();
        r.updatedAt = r.createdAt;
        return r;
    }

    TempDataDir home;
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<int> syncs = std::make_shared<int>(0);
    std::shared_ptr<QList<QUrl>> openedUrls = std::make_shared<QList<QUrl>>();
    // After the server and storage, so that it ends first.
    Container container;
    ResourceDetailBackend backend;
};

} // namespace kestrune::test
