/*
 * Registers a kiosk account with the daemon and keeps the stored configuration in step with it.
 * First registration and re-linking share registerTenant, which posts the account and turns the
 * reply into a KioskConfig; both then save that result through the store. The sync check asks the
 * daemon about the token first and re-links only when it is not accepted, so an accepted token
 * leaves the store untouched.
 */
#include "core/auth/kiosk_runtime_service.h"

#include "core/common/errors.h"
#include "core/common/json.h"

namespace kestrune {

KioskRuntimeService::KioskRuntimeService(std::shared_ptr<HttpClient> http,
                                         std::shared_ptr<KioskModeStore> store,
                                         std::shared_ptr<KestruneSecureStorage> storage,
                                         QString runtimeUrl, UuidGenerator uuid)
    : m_http(std::move(http))
    , m_store(store ? std::move(store)
                    : std::make_shared<KioskModeStore>(createKestruneSecureStorage()))
    , m_storage(storage ? std::move(storage) : createKestruneSecureStorage())
    , m_apiBase(runtimeAccountApiBase(runtimeUrl))
    , m_uuid(std::move(uuid))
{}

QCoro::Task<KioskConfig> KioskRuntimeService::registerKioskTenant()
{
    const QString userId = m_uuid();
    const QString token = m_uuid();
    const KioskConfig config = co_await registerTenant(userId, token);
    // Saved only after the daemon has answered: a failed registration throws above and leaves the
    // stored configuration as it was.
    co_await m_store->save(config);
    co_return config;
}

QCoro::Task<KioskConfig> KioskRuntimeService::ensureKioskSyncedWithRuntime(KioskConfig config)
{
    const std::shared_ptr<const HttpClient> http = m_http;
    const QString apiBase = m_apiBase;
    const QString token = config.authToken;
    const bool accepted = co_await isRuntimeTokenAccepted(http, apiBase, token);
    if (accepted)
        co_return config;
    co_return co_await relinkKioskToken(std::move(config));
}

QCoro::Task<KioskConfig> KioskRuntimeService::relinkKioskToken(KioskConfig config)
{
    // Only the token is new. The id is sent again, so the registration concerns the same tenant.
    const QString token = m_uuid();
    const KioskConfig relinked = co_await registerTenant(config.userId, token);
    co_await m_store->save(relinked);
    co_return relinked;
}

QCoro::Task<KioskConfig> KioskRuntimeService::registerTenant(QString userId, QString token)
{
    const QString bearer = co_await registrationBearerToken(m_storage);
    Json body = Json::object();
    body["id"] = json::ss(userId);
    body["username"] = "kiosk";
    body["display_name"] = "Kiosk";
    body["auth_token"] = json::ss(token);

    // Failures of the HTTP client are left as they are; the pages word them.
    const HttpResponse response =
        co_await postRuntimeRegistration(m_http, m_apiBase, bearer, std::move(body));
    // Stays null on a status other than 200, a body that is not an object, or a missing or
    // non-object "user", so one check below covers them all.
    const Json *user = nullptr;
    if (response.statusCode == 200 && response.body.is_object()) {
        const auto it = response.body.find("user");
        if (it != response.body.end() && it->is_object())
            user = &*it;
    }
    if (!user)
        throw KioskModeException(
            QStringLiteral("Unable to initialize kiosk mode in Kestrune runtime."));
    KioskConfig config;
    // The id is taken from the reply, so the daemon's value wins over the one sent; the token is
    // the one sent.
    config.userId = json::requiredString(*user, "id");
    config.authToken = token;
    co_return config;
}

} // namespace kestrune
