/*
 * Asks a runtime over its HTTP API for its Docker status and tells it to connect to or disconnect
 * from Docker. Every call is given the RuntimeConfig to use, so the service holds only its API
 * client. The three calls treat replies differently: getStatus() parses the reply, connect()
 * demands a success flag, and disconnect() ignores what comes back.
 */
#include "core/runtime/docker_config_service.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

namespace kestrune {

DockerConfigStatus DockerConfigStatus::fromJson(const Json &json)
{
    // Part of the wire format though not kept: their types are still checked.
    json::optionalString(json, "provider_state");
    const Json interval = json::member(json, "poll_interval_seconds");
    // Null and whole numbers such as 15 pass; 15.5 or the text "15" throws TypeError.
    if (!interval.is_null() && !interval.is_number_integer() && !interval.is_number_unsigned()) {
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'int?' in type cast")
                            .arg(json::kindName(interval)));
    }
    DockerConfigStatus status;
    // Only a literal true counts as connected; the number 1 or the text "true" reads as false.
    status.connected = json::member(json, "connected") == Json(true);
    status.socketPath = json::optionalString(json, "socket_path");
    // The default is the other way round here: anything but a literal false, null included, reads
    // as true.
    status.includeStopped = json::member(json, "include_stopped") != Json(false);
    return status;
}

DockerConfigService::DockerConfigService(std::shared_ptr<HttpClient> http)
    : m_api(std::make_shared<RuntimeApiClient>(std::move(http)))
{}

QCoro::Task<DockerConfigStatus> DockerConfigService::getStatus(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/docker/config/status");
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, path, noQuery);
    co_return DockerConfigStatus::fromJson(reply);
}

QCoro::Task<> DockerConfigService::connect(RuntimeConfig config, bool includeStopped,
                                           QString socketPath) const
{
    Json body = Json::object();
    body["socket_path"] = json::ss(socketPath);
    body["include_stopped"] = includeStopped;
    // The interval is fixed here; callers choose only the socket path and whether stopped
    // containers are included.
    body["poll_interval_seconds"] = 15;
    const QString path = QStringLiteral("/docker/config/connect");
    const Json reply = co_await m_api->post(config, path, std::move(body));
    // A reply that arrives may still report a failure, so anything but a literal true throws, with
    // the reply's own error text if it has one and the fixed message otherwise.
    if (json::member(reply, "success") != Json(true)) {
        throw RuntimeApiException(
            nonEmptyText(reply, "error").value_or(QStringLiteral("Failed to connect Docker")));
    }
}

QCoro::Task<> DockerConfigService::disconnect(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/docker/config/disconnect");
    Json emptyBody = Json::object();
    co_await m_api->postIgnoringReply(config, path, std::move(emptyBody));
}

} // namespace kestrune
