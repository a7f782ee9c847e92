#pragma once

#include "core/auth/kiosk_mode.h"
#include "core/auth/runtime_auth_service.h"
#include "core/container/container.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace kestrune {

/// Registers the kiosk tenant (user name "kiosk") with the hosted daemon and re-links its
/// token when the daemon no longer accepts it. Failures of the HTTP client reach the caller
/// unchanged.
class KioskRuntimeService
{
public:
    /// Without a store it keeps its own over the system keychain. `storage` is where the
    /// bootstrap token is read; `runtimeUrl` is the hosted daemon's root URL.
    explicit KioskRuntimeService(std::shared_ptr<HttpClient> http,
                                 std::shared_ptr<KioskModeStore> store = nullptr,
                                 std::shared_ptr<KestruneSecureStorage> storage = nullptr,
                                 QString runtimeUrl = RuntimeConfig::loopbackDefaultUrl(),
                                 UuidGenerator uuid = randomUuid);

    /// Registers a new tenant and stores its configuration.
    QCoro::Task<KioskConfig> registerKioskTenant();
    /// The same configuration while the daemon accepts its token, else the re-linked one.
    QCoro::Task<KioskConfig> ensureKioskSyncedWithRuntime(KioskConfig config);
    /// Registers the tenant's id again with a new token and stores the result.
    QCoro::Task<KioskConfig> relinkKioskToken(KioskConfig config);

private:
    QCoro::Task<KioskConfig> registerTenant(QString userId, QString token);

    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<KioskModeStore> m_store;
    std::shared_ptr<KestruneSecureStorage> m_storage;
    QString m_apiBase;
    UuidGenerator m_uuid;
};

inline const Provider<std::shared_ptr<KioskRuntimeService>> kioskRuntimeServiceProvider{
    "kioskRuntimeServiceProvider", [](Ref &ref) {
        return std::make_shared<KioskRuntimeService>(
            createDaemonHttpClient(), ref.watch(kioskModeStoreProvider), createKestruneSecureStorage());
    }};

} // namespace kestrune
