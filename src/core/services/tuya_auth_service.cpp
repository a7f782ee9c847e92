/*
 * Calls the daemon's Tuya sign-in endpoints and turns their JSON replies into typed results. The
 * service methods build a path and, for posts, a body, await the one shared client and then decode
 * the reply. Where a reply carries a "success" member that is checked, anything but true ends in a
 * RuntimeApiException with the daemon's own text or a fixed fallback; a pending sign-in poll is
 * the exception. The loader at the end wraps the status request for screens and turns a failure
 * into an empty result.
 */
#include "core/services/tuya_auth_service.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

namespace kestrune {

namespace {

// The comparison is with JSON true itself, so a member holding the text "true" reads as false.
bool isTrue(const Json &json, std::string_view key)
{
    return json::member(json, key) == Json(true);
}

/// The first of the reply's texts that is present and not empty.
std::optional<QString> firstText(const Json &reply, std::string_view first, std::string_view second)
{
    if (auto text = nonEmptyText(reply, first))
        return text;
    // For the order message, error and a reply with an empty message and the error "Expired", the
    // result is "Expired".
    return nonEmptyText(reply, second);
}

} // namespace

TuyaAuthStatus TuyaAuthStatus::fromJson(const Json &json)
{
    TuyaAuthStatus status;
    status.connected = isTrue(json, "connected");
    status.configured = isTrue(json, "configured");
    // The fallback equals the field's default, so a reply without the member and a
    // default-constructed status agree.
    status.providerState =
        json::optionalString(json, "provider_state").value_or(QStringLiteral("unconfigured"));
    status.authMode = json::optionalString(json, "auth_mode");
    status.userCode = json::optionalString(json, "user_code");
    status.uid = json::optionalString(json, "uid");
    status.baseUrl = json::optionalString(json, "base_url");
    status.secretKeyConfigured = isTrue(json, "secret_key_configured");
    // Three states are kept: an empty value means the reply did not say, which differs from false.
    status.streamAuthOk = json::optionalBool(json, "stream_auth_ok");
    status.streamAuthMessage = json::optionalString(json, "stream_auth_message");
    return status;
}

TuyaQrSession TuyaQrSession::fromJson(const Json &json)
{
    // A missing member becomes an empty string, not an error.
    return TuyaQrSession{json::optionalString(json, "session_id").value_or(QString()),
                         json::optionalString(json, "qr_payload").value_or(QString())};
}

bool TuyaLoginPollResult::isDiscovering() const
{
    // An absent message counts as empty text and gives false; lower-casing lets "Discovering
    // devices" match "discover".
    const QString lower = message.value_or(QString()).toLower();
    return lower.contains(QLatin1String("discover")) || lower.contains(QLatin1String("connecting"));
}

TuyaStreamHealth TuyaStreamHealth::fromJson(const Json &json)
{
    return TuyaStreamHealth{isTrue(json, "ok"), json::optionalString(json, "message"),
                            isTrue(json, "skipped")};
}

namespace {

HttpClientOptions tuyaClientOptions()
{
    HttpClientOptions options;
    options.connectTimeout = std::chrono::seconds(15);
    options.sendTimeout = std::chrono::seconds(30);
    // One client serves all methods, so this three-minute limit also holds for short requests such
    // as getStatus.
    options.receiveTimeout = std::chrono::seconds(180);
    return options;
}

} // namespace

TuyaAuthService::TuyaAuthService()
    : m_api(std::make_shared<RuntimeApiClient>(createHttpClient(tuyaClientOptions())))
{}

// The configuration is taken by value so that the coroutine frame owns it while the request is
// suspended.
QCoro::Task<TuyaAuthStatus> TuyaAuthService::getStatus(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/tuya/auth/status");
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, path, noQuery);
    co_return TuyaAuthStatus::fromJson(reply);
}

QCoro::Task<TuyaQrSession> TuyaAuthService::requestQrCode(RuntimeConfig config,
                                                          QString userCode) const
{
    Json body = Json::object();
    body["user_code"] = json::ss(userCode);
    const QString path = QStringLiteral("/tuya/auth/qr-code");
    const Json reply = co_await m_api->post(config, path, std::move(body));
    if (!isTrue(reply, "success")) {
        throw RuntimeApiException(
            nonEmptyText(reply, "error").value_or(QStringLiteral("Failed to create QR code")));
    }
    co_return TuyaQrSession::fromJson(reply);
}

QCoro::Task<TuyaLoginPollResult> TuyaAuthService::pollLogin(RuntimeConfig config,
                                                            QString sessionId) const
{
    // The id has to stay one path segment: a raw slash in it would address a different path.
    const QString path = QStringLiteral("/tuya/auth/login/") + encodePathSegment(sessionId);
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, path, noQuery);
    // Success is tested before pending, so a reply with both set ends the sign-in.
    if (isTrue(reply, "success"))
        co_return TuyaLoginPollResult{true, std::nullopt};
    // Progress text is preferred while pending; the failure below turns the order round so that
    // the error text wins.
    if (isTrue(reply, "pending"))
        co_return TuyaLoginPollResult{false, firstText(reply, "message", "error")};
    throw RuntimeApiException(
        firstText(reply, "error", "message").value_or(QStringLiteral("Login failed")));
}

QCoro::Task<> TuyaAuthService::connectOpenApi(RuntimeConfig config,
                                              TuyaOpenApiCredentials credentials) const
{
    Json body = Json::object();
    body["access_key"] = json::ss(credentials.accessKey);
    body["secret_key"] = json::ss(credentials.secretKey);
    body["uid"] = json::ss(credentials.uid);
    const QString baseUrl = credentials.baseUrl.trimmed();
    if (!baseUrl.isEmpty())
        body["base_url"] = json::ss(baseUrl);
    const QString path = QStringLiteral("/tuya/auth/openapi");
    const Json reply = co_await m_api->post(config, path, std::move(body));
    if (!isTrue(reply, "success")) {
        throw RuntimeApiException(nonEmptyText(reply, "error")
                                      .value_or(QStringLiteral("Failed to connect Tuya Open API")));
    }
}

QCoro::Task<TuyaStreamHealth> TuyaAuthService::checkStreamHealth(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/tuya/auth/stream-health");
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, path, noQuery);
    if (!isTrue(reply, "success")) {
        throw RuntimeApiException(firstText(reply, "error", "message")
                                      .value_or(QStringLiteral("Stream health check failed")));
    }
    // A reply with success true and ok false is returned as a result, not thrown: only a check
    // that failed to run throws.
    co_return TuyaStreamHealth::fromJson(reply);
}

QCoro::Task<> TuyaAuthService::disconnect(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/tuya/auth/disconnect");
    Json emptyBody = Json::object();
    // No "success" member is checked here, so the caller learns of a failure only through an
    // exception from the post.
    co_await m_api->postIgnoringReply(config, path, std::move(emptyBody));
}

QCoro::Task<std::optional<TuyaAuthStatus>> loadTuyaAuthStatus(QCoro::Task<RuntimeConfig> config)
{
    std::optional<TuyaAuthStatus> status;
    try {
        // Awaited inside the try, so a configuration that fails to load gives an empty result just
        // as a failed request does.
        const RuntimeConfig current = co_await std::move(config);
        if (current.isConfigured()) {
            // The service lives in this coroutine's frame, which keeps its client alive until the
            // reply is in.
            const TuyaAuthService service;
            status = co_await service.getStatus(current);
        }
    } catch (...) {
        // Screens show the provider without link details.
        status.reset();
    }
    co_return status;
}

} // namespace kestrune
