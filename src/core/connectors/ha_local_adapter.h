#pragma once

#include "core/connectors/local_provider_adapter.h"
#include "core/container/container.h"

#include <memory>
#include <optional>

namespace kestrune {

class HttpClient;
class KestruneSecureStorage;

/// The stored Home Assistant access ("standalone.ha.rest").
struct HaRestCredentials
{
    QString baseUrl;
    QString token;

    bool isComplete() const;
};

/// A Home Assistant instance reached directly through its REST interface.
class HaLocalAdapter : public LocalProviderAdapter
{
public:
    static QString adapterId() { return QStringLiteral("homeassistant.local"); }
    static QString credentialsKey() { return QStringLiteral("standalone.ha.rest"); }

    HaLocalAdapter(std::shared_ptr<KestruneSecureStorage> storage,
                   std::shared_ptr<HttpClient> http);

    /// None when nothing usable is stored (absent, blank, malformed or not an object).
    QCoro::Task<std::optional<HaRestCredentials>> loadCredentials() const;

    /// The resources of a reply of GET /api/states. Throws FormatException when the reply is
    /// not JSON or not a list, TypeError when a state's attributes are not an object.
    static QList<Json> resourcesFromStates(const QByteArray &body);

    QString id() const override { return adapterId(); }
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<LocalAdapterRefreshResult> refresh() override;
    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override;

private:
    std::shared_ptr<KestruneSecureStorage> m_storage;
    std::shared_ptr<HttpClient> m_http;
};

/// Over the system's secure storage and a new HTTP client; watches nothing.
extern const Provider<std::shared_ptr<HaLocalAdapter>> haLocalAdapterProvider;

} // namespace kestrune
