#pragma once

#include "core/connectors/local_provider_adapter.h"
#include "core/connectors/runtime_connector.h"

#include <QList>

#include <memory>

namespace kestrune {

class ProviderRepository;
class ResourceRepository;

/// Standalone mode: the local adapters and the cached store, without the daemon.
class LocalConnector : public RuntimeConnector
{
public:
    LocalConnector(QList<std::shared_ptr<LocalProviderAdapter>> adapters,
                   std::shared_ptr<ProviderRepository> providers,
                   std::shared_ptr<ResourceRepository> resources);

    /// Refreshes the configured adapters and upserts what they report; deletes nothing.
    QCoro::Task<RuntimeConnectorSyncResult> sync() override;
    /// Offers the action to the configured adapters, the resource's own provider first; the
    /// first that succeeds wins.
    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override;

private:
    QCoro::Task<QList<std::shared_ptr<LocalProviderAdapter>>>
    adaptersForResource(QString resourceId) const;

    QList<std::shared_ptr<LocalProviderAdapter>> m_adapters;
    std::shared_ptr<ProviderRepository> m_providers;
    std::shared_ptr<ResourceRepository> m_resources;
};

} // namespace kestrune
