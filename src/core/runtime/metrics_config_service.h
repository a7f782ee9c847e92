#pragma once

#include <QCoro/QCoroTask>

#include <memory>

#include "core/common/json.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

/// The daemon's metrics cache lifetime: seconds on the wire, whole minutes on screen.
struct MetricsConfig
{
    qint64 metricsCacheTtlSeconds = 300;

    bool operator==(const MetricsConfig &) const = default;

    /// The lifetime rounded to whole minutes (halves away from zero), limited to 1..60.
    int metricsCacheTtlMinutes() const;
    /// Below 1 gives 60, above 60 gives 3600, else minutes × 60.
    static qint64 minutesToSeconds(int minutes);

    /// An integer is taken as is, another number is rounded (halves away from zero), and a
    /// missing or non-numeric value gives 300.
    static MetricsConfig fromJson(const Json &json);
    Json toJson() const;
};

/// Reads and writes the daemon's metrics cache lifetime.
class MetricsConfigService
{
public:
    explicit MetricsConfigService(std::shared_ptr<HttpClient> http);

    QCoro::Task<MetricsConfig> getConfig(RuntimeConfig config) const;
    /// The configuration as the daemon stored it.
    QCoro::Task<MetricsConfig> saveConfig(RuntimeConfig config, qint64 seconds) const;

private:
    std::shared_ptr<HttpClient> m_http;
};

} // namespace kestrune
