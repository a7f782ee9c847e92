#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/common/json.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

class RuntimeApiClient;

/// The daemon's container-engine provider as it reports itself.
struct DockerConfigStatus
{
    bool connected = false;
    std::optional<QString> socketPath;
    bool includeStopped = true;

    bool operator==(const DockerConfigStatus &) const = default;

    /// "include_stopped" absent reads as true. A present non-text "provider_state" or
    /// "socket_path", or a present non-integer "poll_interval_seconds", throws TypeError.
    static DockerConfigStatus fromJson(const Json &json);
};

/// Configures the daemon's container-engine provider.
class DockerConfigService
{
public:
    explicit DockerConfigService(std::shared_ptr<HttpClient> http);

    QCoro::Task<DockerConfigStatus> getStatus(RuntimeConfig config) const;
    /// Fails with the daemon's "error", or "Failed to connect Docker", unless the reply says
    /// "success": true.
    QCoro::Task<> connect(RuntimeConfig config, bool includeStopped, QString socketPath) const;
    QCoro::Task<> disconnect(RuntimeConfig config) const;

private:
    std::shared_ptr<const RuntimeApiClient> m_api;
};

} // namespace kestrune
