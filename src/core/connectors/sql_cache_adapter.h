/*
 * Declares the adapter that serves stored providers and resources. It shares ownership of the two
 * repositories it reads and keeps no copy of their rows, so a refresh reflects the database at
 * that moment.
 */
#pragma once

#include "core/connectors/local_provider_adapter.h"

#include <memory>

namespace kestrune {

class ProviderRepository;
class ResourceRepository;

/// The providers and resources already in the user's database. It never acts.
class SqlCacheAdapter : public LocalProviderAdapter
{
public:
    // Static, so the id can be compared or stored without building an adapter.
    static QString adapterId() { return QStringLiteral("kestrune.cache"); }

    SqlCacheAdapter(std::shared_ptr<ProviderRepository> providers,
                    std::shared_ptr<ResourceRepository> resources);

    QString id() const override { return adapterId(); }
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<LocalAdapterRefreshResult> refresh() override;
    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override;

private:
    std::shared_ptr<ProviderRepository> m_providers;
    std::shared_ptr<ResourceRepository> m_resources;
};

} // namespace kestrune
