#pragma once

#include "core/auth/platform_passkey_authenticator.h"
#include "core/container/container.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

/// Whether passkeys can be used on this device, asked of the process-wide authenticator once.
class PasskeyPlatform
{
public:
    /// The cached answer, else the platform's (passkey support and a user-verifying
    /// authenticator). An error caches false for the rest of the process.
    static QCoro::Task<bool> isSupported();
    /// The one authenticator of the process, created on first use and never replaced.
    static std::shared_ptr<PlatformPasskeyAuthenticator> authenticator();

    /// Tests only: use this authenticator (none = the platform's) and forget the cached answer.
    static void resetForTesting(std::shared_ptr<PlatformPasskeyAuthenticator> authenticator);
};

/// Runs the passkey ceremonies between the hosted daemon (the WebAuthn relying party) and the
/// platform authenticator.
class PasskeyAuthService
{
public:
    PasskeyAuthService(std::shared_ptr<HttpClient> http,
                       std::shared_ptr<PlatformPasskeyAuthenticator> authenticator,
                       QString runtimeUrl = RuntimeConfig::loopbackDefaultUrl());

    /// Registers a new passkey for the account; fails with PasskeyAuthException. The daemon's
    /// association document is checked before any options are requested.
    QCoro::Task<> registerPasskey(QString runtimeToken, QString userId);
    /// The account's daemon token, or none when the ceremony did not complete (cancelled,
    /// nothing available, unsupported) or the daemon did not verify it.
    QCoro::Task<std::optional<QString>> authenticateWithPasskey(QString username);
    /// False for a blank user name, else whether the platform supports passkeys. The daemon
    /// is not asked.
    QCoro::Task<bool> userHasPasskey(QString username);

private:
    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<PlatformPasskeyAuthenticator> m_authenticator;
    QString m_runtimeUrl;
};

inline const Provider<std::shared_ptr<PasskeyAuthService>> passkeyAuthServiceProvider{
    "passkeyAuthServiceProvider", [](Ref &) {
        return std::make_shared<PasskeyAuthService>(createDaemonHttpClient(),
                                                    PasskeyPlatform::authenticator());
    }};

} // namespace kestrune
