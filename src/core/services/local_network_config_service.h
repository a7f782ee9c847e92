#pragma once

#include "core/common/json.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrune {

class RuntimeApiClient;

/// The daemon's local-network provider as configured.
struct LocalNetworkConfigStatus
{
    bool connected = false;
    QStringList subnets;
    bool continuousScan = true;
    bool pingEnabled = true;
    bool mdnsEnabled = true;
    bool portScanEnabled = true;
    bool applicationDiscoveryEnabled = true;

    bool operator==(const LocalNetworkConfigStatus &) const = default;

    /// Switches read true unless they are false; subnets in their text form. A member of
    /// the wrong kind throws TypeError.
    static LocalNetworkConfigStatus fromJson(const Json &json);
};

/// How far the daemon's current scan has come.
struct LocalNetworkScanProgress
{
    bool scanning = false;
    QString phase = QStringLiteral("idle");
    qint64 devicesFound = 0;
    qint64 applicationsFound = 0;
    qint64 otherFindings = 0;
    QString message;

    bool operator==(const LocalNetworkScanProgress &) const = default;

    /// "complete", "error" or "cancelled".
    bool isEnding() const;

    static LocalNetworkScanProgress empty() { return {}; }
    /// A member of the wrong kind (a fractional count, a numeric phase) throws TypeError.
    static LocalNetworkScanProgress fromJson(const Json &json);
};

/// What a scan looks for and where.
struct LocalNetworkScanOptions
{
    /// CIDR notation.
    QStringList subnets;
    bool applicationDiscovery = true;
    bool continuousScan = true;
    bool mdns = true;
    bool ping = true;
    bool portScan = true;
};

/// Configures the daemon's local-network provider and starts, follows and cancels its scans.
/// Each service has a client of its own (30 s receive limit).
class LocalNetworkConfigService
{
public:
    LocalNetworkConfigService();

    QCoro::Task<LocalNetworkConfigStatus> getStatus(RuntimeConfig config) const;
    QCoro::Task<LocalNetworkScanProgress> getScanProgress(RuntimeConfig config) const;
    /// Connects the provider, which starts a scan; a reply without success throws
    /// RuntimeApiException with the daemon's error or "Failed to connect Local Network".
    QCoro::Task<> connect(RuntimeConfig config, LocalNetworkScanOptions options) const;
    QCoro::Task<> disconnect(RuntimeConfig config) const;
    QCoro::Task<> cancelScan(RuntimeConfig config) const;

    /// The connect body, members in the daemon's order.
    static Json connectBody(const LocalNetworkScanOptions &options);

private:
    std::shared_ptr<const RuntimeApiClient> m_api;
};

} // namespace kestrune
