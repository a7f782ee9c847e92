/*
 * Reads and writes one setting of the daemon, the metrics cache lifetime, over HTTP. Both calls
 * use the same path, hand the request to sendRuntimeRequest and turn the reply object into a
 * MetricsConfig, so a save returns what the reply says and not the number that was sent. Failures
 * reach the caller as exceptions from the shared request helpers.
 */
#include "core/runtime/metrics_config_service.h"

#include "core/runtime/runtime_api_client.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

int MetricsConfig::metricsCacheTtlMinutes() const
{
    // Dividing as double keeps the fraction for the rounding: 90 seconds is 1.5 and gives 2, while
    // 20 seconds rounds to 0 and is raised to 1 below.
    const double minutes = std::round(double(metricsCacheTtlSeconds) / 60.0);
    return int(std::clamp(minutes, 1.0, 60.0));
}

qint64 MetricsConfig::minutesToSeconds(int minutes)
{
    return qint64(std::clamp(minutes, 1, 60)) * 60;
}

MetricsConfig MetricsConfig::fromJson(const Json &json)
{
    const Json value = json::member(json, "metrics_cache_ttl_seconds");
    MetricsConfig config;
    if (value.is_number_integer()) {
        config.metricsCacheTtlSeconds = value.get<qint64>();
    } else if (value.is_number_unsigned()) {
        config.metricsCacheTtlSeconds = qint64(
            std::min<quint64>(value.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    } else if (value.is_number_float()) {
        const double rounded = std::round(value.get<double>());
        // The bound lies just under the largest qint64, about 9.223e18, so the cast can't
        // overflow. Larger values and those that aren't finite give the default.
        config.metricsCacheTtlSeconds =
            std::isfinite(rounded) && std::abs(rounded) < 9.2e18 ? qint64(rounded) : 300;
    }
    return config;
}

Json MetricsConfig::toJson() const
{
    Json json = Json::object();
    json["metrics_cache_ttl_seconds"] = metricsCacheTtlSeconds;
    return json;
}

MetricsConfigService::MetricsConfigService(std::shared_ptr<HttpClient> http)
    : m_http(std::move(http))
{}

QCoro::Task<MetricsConfig> MetricsConfigService::getConfig(RuntimeConfig config) const
{
    // This copy keeps the client alive during the await, even if the service is destroyed
    // meanwhile.
    const std::shared_ptr<const HttpClient> runtimeClient = m_http;
    HttpRequest runtimeCall = runtimeRequest(config, "GET", QStringLiteral("/metrics/config"));
    const QString failureText = QStringLiteral("Failed to load metrics config");
    const Json reply =
        co_await sendRuntimeRequest(runtimeClient, std::move(runtimeCall), failureText);
    co_return MetricsConfig::fromJson(reply);
}

QCoro::Task<MetricsConfig> MetricsConfigService::saveConfig(RuntimeConfig config,
                                                            qint64 seconds) const
{
    const std::shared_ptr<const HttpClient> runtimeClient = m_http;
    HttpRequest runtimeCall = runtimeRequest(config, "PUT", QStringLiteral("/metrics/config"),
                                             MetricsConfig{seconds}.toJson());
    const QString failureText = QStringLiteral("Failed to save metrics config");
    const Json reply =
        co_await sendRuntimeRequest(runtimeClient, std::move(runtimeCall), failureText);
    co_return MetricsConfig::fromJson(reply);
}

} // namespace kestrune
