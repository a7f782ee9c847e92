/*
 * Talks to the daemon's local-network endpoints and turns their JSON into plain structs. The two
 * getters fetch a reply and pass it to the matching fromJson, which tolerates absent members but
 * throws on ones of the wrong kind where it needs a number, text or a list. Connecting builds its
 * body from the options and then judges the reply by its success member, while disconnecting and
 * cancelling ignore what the reply says. The service keeps no state between calls besides its
 * client, so the runtime to ask is passed in each time.
 */
#include "core/services/local_network_config_service.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

namespace kestrune {

namespace {

// Only a JSON false switches it off: null, or the text "false", still reads as on.
bool switchOn(const Json &json, std::string_view key)
{
    return json::member(json, key) != Json(false);
}

// Null reads as 0. A number stored as a fraction is refused even when it is whole, so 3 passes and
// 3.0 throws.
qint64 count(const Json &json, std::string_view key)
{
    const Json value = json::member(json, key);
    if (value.is_null())
        return 0;
    if (value.is_number_integer())
        return value.get<qint64>();
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'int?' in type cast")
                        .arg(json::kindName(value)));
}

// Null gives an empty list, while any other non-array throws. The items themselves may be of any
// kind, since each is converted to its text form.
QStringList textItems(const Json &json, std::string_view key)
{
    const Json value = json::member(json, key);
    QStringList items;
    if (value.is_null())
        return items;
    if (!value.is_array())
        throw TypeError(
            QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>?' in type cast")
                .arg(json::kindName(value)));
    for (const Json &item : value)
        items.append(json::textForm(item));
    return items;
}

const QString statusPath = QStringLiteral("/local-network/config/status");
const QString progressPath = QStringLiteral("/local-network/config/scan-progress");

} // namespace

LocalNetworkConfigStatus LocalNetworkConfigStatus::fromJson(const Json &json)
{
    LocalNetworkConfigStatus status;
    // The opposite default to the switches below: anything but a JSON true means not connected.
    status.connected = json::member(json, "connected") == Json(true);
    status.subnets = textItems(json, "subnets");
    status.continuousScan = switchOn(json, "continuous_scan");
    status.pingEnabled = switchOn(json, "ping_enabled");
    status.mdnsEnabled = switchOn(json, "mdns_enabled");
    status.portScanEnabled = switchOn(json, "port_scan_enabled");
    status.applicationDiscoveryEnabled = switchOn(json, "application_discovery_enabled");
    return status;
}

// The match is exact and case-sensitive. Any other phase, an unknown one included, counts as still
// running, so a follower goes on polling.
bool LocalNetworkScanProgress::isEnding() const
{
    return phase == QLatin1String("complete") || phase == QLatin1String("error") ||
           phase == QLatin1String("cancelled");
}

LocalNetworkScanProgress LocalNetworkScanProgress::fromJson(const Json &json)
{
    LocalNetworkScanProgress progress;
    progress.scanning = json::member(json, "scanning") == Json(true);
    // Without a phase the scan reads as "idle", which is not an ending phase.
    progress.phase = json::optionalString(json, "phase").value_or(QStringLiteral("idle"));
    progress.devicesFound = count(json, "devices_found");
    progress.applicationsFound = count(json, "applications_found");
    progress.otherFindings = count(json, "other_findings");
    progress.message = json::optionalString(json, "message").value_or(QString());
    return progress;
}

LocalNetworkConfigService::LocalNetworkConfigService()
{
    HttpClientOptions options;
    // Receiving gets twice the time of connecting and sending, 30 s against 15 s.
    options.connectTimeout = std::chrono::seconds(15);
    options.sendTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    m_api = std::make_shared<RuntimeApiClient>(createHttpClient(options));
}

// Only the subnets and the five switches come from the options; the interval, the two timeouts and
// the ping concurrency are fixed and go out with every connect.
Json LocalNetworkConfigService::connectBody(const LocalNetworkScanOptions &options)
{
    Json subnets = Json::array();
    for (const QString &subnet : options.subnets)
        subnets.push_back(json::ss(subnet));
    Json body = Json::object();
    body["subnets"] = subnets;
    body["scan_interval_seconds"] = 300;
    body["continuous_scan"] = options.continuousScan;
    body["empty_findings_timeout_seconds"] = 120;
    body["ping_enabled"] = options.ping;
    body["mdns_enabled"] = options.mdns;
    body["port_scan_enabled"] = options.portScan;
    body["application_discovery_enabled"] = options.applicationDiscovery;
    body["port_scan_timeout_ms"] = 750;
    body["ping_concurrency"] = 32;
    return body;
}

QCoro::Task<LocalNetworkConfigStatus>
LocalNetworkConfigService::getStatus(RuntimeConfig config) const
{
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, statusPath, noQuery);
    co_return LocalNetworkConfigStatus::fromJson(reply);
}

QCoro::Task<LocalNetworkScanProgress>
LocalNetworkConfigService::getScanProgress(RuntimeConfig config) const
{
    const HttpQuery noQuery;
    const Json reply = co_await m_api->get(config, progressPath, noQuery);
    co_return LocalNetworkScanProgress::fromJson(reply);
}

QCoro::Task<> LocalNetworkConfigService::connect(RuntimeConfig config,
                                                 LocalNetworkScanOptions options) const
{
    const QString path = QStringLiteral("/local-network/config/connect");
    Json body = connectBody(options);
    const Json reply = co_await m_api->post(config, path, std::move(body));
    // A reply that arrives normally can still be a refusal: success must be a JSON true, so a
    // missing member or the text "true" ends in the exception below.
    if (json::member(reply, "success") == Json(true))
        co_return;
    throw RuntimeApiException(
        nonEmptyText(reply, "error").value_or(QStringLiteral("Failed to connect Local Network")));
}

// Returns the client's task directly instead of awaiting it, and unlike connect does not look for
// a success member in the reply.
QCoro::Task<> LocalNetworkConfigService::disconnect(RuntimeConfig config) const
{
    return m_api->postIgnoringReply(config, QStringLiteral("/local-network/config/disconnect"),
                                    Json::object());
}

QCoro::Task<> LocalNetworkConfigService::cancelScan(RuntimeConfig config) const
{
    return m_api->postIgnoringReply(config, QStringLiteral("/local-network/config/cancel-scan"),
                                    Json::object());
}

} // namespace kestrune
