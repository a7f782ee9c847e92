#pragma once

#include "core/connectors/local_provider_adapter.h"
#include "core/container/container.h"

#include <memory>
#include <optional>

namespace kestrune {

class KestruneSecureStorage;

/// The stored Tuya Open API access ("standalone.tuya.openapi").
struct TuyaStoredCredentials
{
    QString accessId;
    QString accessSecret;
    QString uid;
    QString region = QStringLiteral("us");

    bool isComplete() const;
};

/// An offline snapshot of Tuya devices kept in secure storage. It never acts.
class TuyaLocalAdapter : public LocalProviderAdapter
{
public:
    static QString adapterId() { return QStringLiteral("tuya.smart.local"); }
    static QString credentialsKey() { return QStringLiteral("standalone.tuya.openapi"); }
    static QString devicesKey() { return QStringLiteral("standalone.tuya.devices"); }

    explicit TuyaLocalAdapter(std::shared_ptr<KestruneSecureStorage> storage);

    QCoro::Task<std::optional<TuyaStoredCredentials>> loadCredentials() const;
    /// The object items of the stored array, in order; empty when nothing usable is stored.
    QCoro::Task<QList<Json>> loadDeviceSnapshot() const;
    QCoro::Task<> saveDeviceSnapshot(QList<Json> devices) const;
    /// Keeps the resources that look like devices; replaces the snapshot only when at least
    /// one does.
    QCoro::Task<> importConnectedResources(QList<Json> resources) const;

    QString id() const override { return adapterId(); }
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<LocalAdapterRefreshResult> refresh() override;
    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override;

private:
    std::shared_ptr<KestruneSecureStorage> m_storage;
};

/// Over the system's secure storage; watches nothing.
extern const Provider<std::shared_ptr<TuyaLocalAdapter>> tuyaLocalAdapterProvider;

} // namespace kestrune
