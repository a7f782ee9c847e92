#pragma once

#include "core/auth/local_user_account.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_registry.h"
#include "core/common/json.h"
#include "core/container/container.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// Makes a new random id or token.
using UuidGenerator = std::function<QString()>;

/// A random (version 4) UUID in its 36-character text form.
QString randomUuid();

/// The account, kiosk and passkey calls always go to the hosted daemon, never to the URL the
/// user configured: "http://127.0.0.1:7420/api/v1" unless a test points elsewhere.
QString runtimeAccountApiBase(const QString &runtimeUrl = RuntimeConfig::loopbackDefaultUrl());

/// The bearer for registrations without a creator: the stored bootstrap token, else the
/// installation's development token.
QCoro::Task<QString> registrationBearerToken(std::shared_ptr<KestruneSecureStorage> storage);

/// POST "/auth/register" with the JSON headers and the bearer; the reply as the client gave it.
QCoro::Task<HttpResponse> postRuntimeRegistration(std::shared_ptr<const HttpClient> http,
                                                  QString apiBase, QString bearer, Json body);

/// Whether the daemon accepts the token: GET "/auth/me" answers exactly 200. Any failure of
/// the HTTP client (refused, time-out, a status outside 2xx) counts as refused.
QCoro::Task<bool> isRuntimeTokenAccepted(std::shared_ptr<const HttpClient> http, QString apiBase,
                                         QString token);

/// Links local accounts with users of the hosted daemon: registers new accounts, checks that
/// the daemon still accepts an account's token and re-links the account when it does not.
/// The account id is always the one the daemon returns.
class RuntimeAuthService
{
public:
    /// `storage` holds the credentials and the bootstrap token; `runtimeUrl` is the hosted
    /// daemon's root URL.
    RuntimeAuthService(std::shared_ptr<HttpClient> http,
                       std::shared_ptr<KestruneSecureStorage> storage,
                       QString runtimeUrl = RuntimeConfig::loopbackDefaultUrl(),
                       UuidGenerator uuid = randomUuid);

    /// Fails with RuntimeAuthException when any account exists already.
    QCoro::Task<LocalUserAccount> registerFirstUser(QString displayName, bool biometricsEnabled,
                                                    QString password, std::optional<QString> pin,
                                                    QString username);
    /// Registered with the signed-in creator's daemon token as bearer; a creator without a
    /// stored token fails with StateError "Creator session is not available".
    QCoro::Task<LocalUserAccount>
    registerAdditionalUser(LocalUserAccount creator, QString displayName, bool biometricsEnabled,
                           QString password, std::optional<QString> pin, QString username);
    /// The same account while the daemon accepts its stored token, else the re-linked one.
    QCoro::Task<LocalUserAccount> ensureUserSyncedWithRuntime(LocalUserAccount account);
    /// Registers the account again under a new token and stores the result. When the daemon
    /// answers with another id, the account's secrets follow it to that id.
    QCoro::Task<LocalUserAccount> relinkUserRuntimeToken(LocalUserAccount account);

private:
    struct Registration
    {
        QString id;
        QString username;
        QString displayName;
    };

    QCoro::Task<LocalUserAccount> registerNewAccount(QString displayName, bool biometricsEnabled,
                                                     QString password, std::optional<QString> pin,
                                                     QString username,
                                                     std::optional<QString> creatorToken);
    QCoro::Task<Registration> registerWithRuntime(QString id, QString username, QString displayName,
                                                  QString token,
                                                  std::optional<QString> creatorToken);
    QCoro::Task<> moveSecrets(QString fromId, QString toId);

    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<KestruneSecureStorage> m_storage;
    std::shared_ptr<UserRegistry> m_registry;
    std::shared_ptr<UserCredentialStore> m_credentials;
    QString m_apiBase;
    UuidGenerator m_uuid;
};

inline const Provider<std::shared_ptr<RuntimeAuthService>> runtimeAuthServiceProvider{
    "runtimeAuthServiceProvider", [](Ref &) {
        return std::make_shared<RuntimeAuthService>(createDaemonHttpClient(),
                                                    createKestruneSecureStorage());
    }};

} // namespace kestrune
