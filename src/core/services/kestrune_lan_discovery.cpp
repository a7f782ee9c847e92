/*
 * Finds daemons by turning a detected subnet into a list of 254 or fewer addresses and asking them
 * for their health over HTTP, one batch at a time. The scan detects the subnet, builds the host
 * list, starts a batch of probes and waits for the whole batch before starting the next. A probe
 * reports failure as an empty result, not as an exception, so one silent host does not end the
 * scan. The probes of one scan share a counter that feeds the progress callback.
 */
#include "core/services/kestrune_lan_discovery.h"

#include "core/common/json.h"
#include "core/hosting/local_network_cidr.h"
#include "core/runtime/http_client.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace kestrune {

KestruneLanDiscovery::KestruneLanDiscovery(std::shared_ptr<HttpClient> client)
    : KestruneLanDiscovery(std::move(client), Options{})
{}

KestruneLanDiscovery::KestruneLanDiscovery(std::shared_ptr<HttpClient> client, Options options)
    : m_client(std::move(client))
    , m_options(std::move(options))
{
    // An unset detector is filled in here because the scan calls it without checking, and calling
    // an empty std::function throws.
    if (!m_options.detectSubnet)
        m_options.detectSubnet = [] { return detectLocalSubnetCidr(); };
    // The batch size is the step of the scan's loop: at 0 the loop would never advance, so 0 and
    // negative sizes become 1.
    m_options.batchSize = std::max(1, m_options.batchSize);
}

QStringList KestruneLanDiscovery::hostsToScan(const std::optional<QString> &subnet)
{
    static const QRegularExpression cidr(
        QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)/(\\d+)$"));
    QString prefix = QStringLiteral("192.168.1.");
    if (subnet) {
        const QRegularExpressionMatch match = cidr.match(*subnet);
        if (match.hasMatch())
            prefix = match.captured(1) + QLatin1Char('.') + match.captured(2) + QLatin1Char('.') +
                     match.captured(3) + QLatin1Char('.');
    }
    QStringList hosts;
    for (int last = 1; last <= 254; ++last) {
        const QString host = prefix + QString::number(last);
        if (host != QLatin1String("127.0.0.1"))
            hosts.append(host);
    }
    return hosts;
}

// Static and with parameters by value, so the coroutine frame holds what it needs while suspended
// and does not depend on the discovery object.
QCoro::Task<std::optional<DiscoveredKestruneRuntime>>
KestruneLanDiscovery::probe(std::shared_ptr<HttpClient> client, QString host, quint16 port,
                            std::chrono::milliseconds timeout)
{
    const QString baseUrl = QStringLiteral("http://%1:%2").arg(host).arg(port);
    HttpRequest request;
    request.url = baseUrl + QStringLiteral("/api/v1/health");
    request.timeouts.send = timeout;
    request.timeouts.receive = timeout;
    HttpResponse response;
    try {
        response = co_await client->send(request);
    } catch (...) {
        // No answer, a time-out or an error status: nothing listed.
        co_return std::nullopt;
    }
    if (response.statusCode != 200)
        co_return std::nullopt;
    // An empty 200 reply still counts as a daemon, with no version and the default service name; a
    // body that is not a JSON object does not.
    Json body = Json::object();
    if (!response.rawBody.trimmed().isEmpty()) {
        const std::optional<Json> parsed = json::tryParse(response.rawBody);
        if (!parsed || !parsed->is_object())
            co_return std::nullopt;
        body = *parsed;
    }
    // Returns false only when the key holds something other than text, null included, which
    // rejects the host. A missing key is fine and leaves the value unset.
    const auto textOrAbsent = [&body](const char *key, std::optional<QString> &out) {
        const auto it = body.find(key);
        if (it == body.end())
            return true;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    DiscoveredKestruneRuntime found;
    std::optional<QString> service;
    if (!textOrAbsent("version", found.version) || !textOrAbsent("service", service))
        co_return std::nullopt;
    found.baseUrl = baseUrl;
    found.host = host;
    found.service = service.value_or(QStringLiteral("kestruned"));
    co_return found;
}

QCoro::Task<QList<DiscoveredKestruneRuntime>> KestruneLanDiscovery::scan(Progress onProgress) const
{
    // Copied before the first suspension, so the rest of the scan does not touch members and
    // survives the object being destroyed meanwhile.
    const std::shared_ptr<HttpClient> client = m_client;
    const Options options = m_options;
    const std::optional<QString> subnet = co_await options.detectSubnet();
    const QStringList hosts = hostsToScan(subnet);
    const int total = int(hosts.size());
    auto done = std::make_shared<int>(0);

    // Captures nothing on purpose: a coroutine lambda's captures live in the closure, not in the
    // frame, while its parameters are copied into the frame.
    auto counted =
        [](std::shared_ptr<HttpClient> client, QString host, quint16 port,
           std::chrono::milliseconds timeout, std::shared_ptr<int> done, int total,
           Progress onProgress) -> QCoro::Task<std::optional<DiscoveredKestruneRuntime>> {
        std::optional<DiscoveredKestruneRuntime> result =
            co_await probe(std::move(client), std::move(host), port, timeout);
        // Counts in order of completion, failed probes included, so the last call reports done
        // equal to total.
        ++*done;
        if (onProgress)
            onProgress(*done, total);
        co_return result;
    };

    QList<DiscoveredKestruneRuntime> found;
    // With 254 hosts and batches of 32 there are eight rounds, the last one of 30 hosts.
    for (int start = 0; start < total; start += options.batchSize) {
        // Every probe of a batch is in flight before the first is awaited.
        std::vector<QCoro::Task<std::optional<DiscoveredKestruneRuntime>>> batch;
        for (int i = start; i < std::min(total, start + options.batchSize); ++i)
            batch.push_back(counted(client, hosts.at(i), options.port, options.probeTimeout, done,
                                    total, onProgress));
        for (auto &task : batch) {
            std::optional<DiscoveredKestruneRuntime> result = co_await std::move(task);
            if (result)
                found.append(*result);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const DiscoveredKestruneRuntime &a, const DiscoveredKestruneRuntime &b) {
                         return a.host < b.host;
                     });
    co_return found;
}

std::shared_ptr<KestruneLanDiscovery> createKestruneLanDiscovery()
{
    return std::make_shared<KestruneLanDiscovery>(createHttpClient());
}

} // namespace kestrune
