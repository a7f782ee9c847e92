#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/auth/runtime_config_store.h"
#include "core/common/json.h"
#include "core/container/container.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

class RuntimeApiClient;

/// The daemon's link to a Tuya account.
struct TuyaAuthStatus
{
    bool connected = false;
    bool configured = false;
    QString providerState = QStringLiteral("unconfigured");
    std::optional<QString> authMode;
    std::optional<QString> userCode;
    std::optional<QString> uid;
    std::optional<QString> baseUrl;
    bool secretKeyConfigured = false;
    std::optional<bool> streamAuthOk;
    std::optional<QString> streamAuthMessage;

    bool operator==(const TuyaAuthStatus &) const = default;

    bool usesOpenApi() const { return authMode == QStringLiteral("openapi"); }

    /// A present member of the wrong type throws TypeError.
    static TuyaAuthStatus fromJson(const Json &json);
};

/// A QR sign-in started on the daemon.
struct TuyaQrSession
{
    QString sessionId;
    /// The text the screen renders as the QR code.
    QString qrPayload;

    bool operator==(const TuyaQrSession &) const = default;

    static TuyaQrSession fromJson(const Json &json);
};

/// One poll of a QR sign-in.
struct TuyaLoginPollResult
{
    bool success = false;
    /// The daemon's progress text while the sign-in is pending.
    std::optional<QString> message;

    bool operator==(const TuyaLoginPollResult &) const = default;

    /// The daemon is completing the link (the QR dialog can close; polling goes on).
    bool isDiscovering() const;
};

/// Whether camera streams are still authorised.
struct TuyaStreamHealth
{
    bool ok = false;
    std::optional<QString> message;
    bool skipped = false;

    bool operator==(const TuyaStreamHealth &) const = default;

    static TuyaStreamHealth fromJson(const Json &json);
};

/// Tuya Open API credentials.
struct TuyaOpenApiCredentials
{
    QString accessKey;
    QString secretKey;
    QString uid;
    /// Sent trimmed, and only when not blank.
    QString baseUrl;
};

/// Links the daemon's Tuya provider to an account. Each service has a client of its own
/// with a long receive limit: the daemon answers a sign-in poll only when it has news.
class TuyaAuthService
{
public:
    TuyaAuthService();

    QCoro::Task<TuyaAuthStatus> getStatus(RuntimeConfig config) const;
    QCoro::Task<TuyaQrSession> requestQrCode(RuntimeConfig config, QString userCode) const;
    QCoro::Task<TuyaLoginPollResult> pollLogin(RuntimeConfig config, QString sessionId) const;
    QCoro::Task<> connectOpenApi(RuntimeConfig config, TuyaOpenApiCredentials credentials) const;
    QCoro::Task<TuyaStreamHealth> checkStreamHealth(RuntimeConfig config) const;
    QCoro::Task<> disconnect(RuntimeConfig config) const;

private:
    std::shared_ptr<const RuntimeApiClient> m_api;
};

/// The daemon's Tuya link for the current configuration; none when the configuration is not
/// complete (then nothing is asked) and when anything fails.
QCoro::Task<std::optional<TuyaAuthStatus>> loadTuyaAuthStatus(QCoro::Task<RuntimeConfig> config);

inline const FutureProvider<std::optional<TuyaAuthStatus>> tuyaAuthStatusProvider{
    "tuyaAuthStatusProvider", [](Ref &ref) -> QCoro::Task<std::optional<TuyaAuthStatus>> {
        std::optional<QCoro::Task<RuntimeConfig>> config;
        try {
            config.emplace(ref.future(runtimeConfigProvider));
        } catch (...) {
            // No readable configuration (nobody signed in): nothing to ask.
            return []() -> QCoro::Task<std::optional<TuyaAuthStatus>> { co_return std::nullopt; }();
        }
        return loadTuyaAuthStatus(std::move(*config));
    }};

} // namespace kestrune
