#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class HttpClient;

/// A daemon found on the local subnet.
struct DiscoveredKestruneRuntime
{
    /// "http://<host>:<port>", no path.
    QString baseUrl;
    QString host;
    std::optional<QString> version;
    /// What the daemon calls itself; "kestruned" when it says nothing.
    QString service;

    bool operator==(const DiscoveredKestruneRuntime &) const = default;
};

/// Finds daemons on the local subnet by asking every host of its /24 for its health.
class KestruneLanDiscovery
{
public:
    /// Where the scan looks. The product scans the machine's own subnet on port 7420; tests
    /// give a loopback subnet and a port of their own.
    struct Options
    {
        quint16 port = 7420;
        /// The subnet in CIDR form, or none; the machine's own by default.
        std::function<QCoro::Task<std::optional<QString>>()> detectSubnet;
        std::chrono::milliseconds probeTimeout{350};
        int batchSize = 32;
    };

    using Progress = std::function<void(int done, int total)>;

    explicit KestruneLanDiscovery(std::shared_ptr<HttpClient> client);
    KestruneLanDiscovery(std::shared_ptr<HttpClient> client, Options options);

    /// The hosts a.b.c.1 to a.b.c.254 of the subnet (192.168.1 when there is none or it is
    /// not an IPv4 CIDR), without 127.0.0.1.
    static QStringList hostsToScan(const std::optional<QString> &subnet);

    /// The daemons that answered 200, sorted by host as text. `onProgress` is called once
    /// per probed host. Fails only when the subnet cannot be detected.
    QCoro::Task<QList<DiscoveredKestruneRuntime>> scan(Progress onProgress) const;

private:
    static QCoro::Task<std::optional<DiscoveredKestruneRuntime>>
    probe(std::shared_ptr<HttpClient> client, QString host, quint16 port,
          std::chrono::milliseconds timeout);

    std::shared_ptr<HttpClient> m_client;
    Options m_options;
};

/// A discovery over a new HTTP client.
std::shared_ptr<KestruneLanDiscovery> createKestruneLanDiscovery();

} // namespace kestrune
