#pragma once

#include "core/common/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace kestrune {

/// What an adapter reports: provider and resource objects in the daemon's JSON shape.
struct LocalAdapterRefreshResult
{
    QList<Json> providers;
    QList<Json> resources;

    static LocalAdapterRefreshResult empty() { return {}; }
};

/// A source of providers and resources that works without the daemon.
class LocalProviderAdapter
{
public:
    virtual ~LocalProviderAdapter();

    /// Also the provider id of everything the adapter reports.
    virtual QString id() const = 0;
    virtual QCoro::Task<bool> isConfigured() = 0;
    virtual QCoro::Task<LocalAdapterRefreshResult> refresh() = 0;
    /// `params` is a JSON object; the result is a JSON object.
    virtual QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) = 0;
};

} // namespace kestrune
