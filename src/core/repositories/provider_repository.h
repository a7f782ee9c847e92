#pragma once

#include "core/models/provider_model.h"
#include "core/repositories/watch.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace kestrune {

class ProviderRepository
{
public:
    virtual ~ProviderRepository() = default;

    virtual QCoro::Task<QList<ProviderModel>> getAll() = 0;
    /// Every provider, again after each write to the providers.
    virtual WatchPtr<QList<ProviderModel>> watchAll() = 0;
    virtual QCoro::Task<> upsert(ProviderModel provider) = 0;
    /// Upserts the providers in order, in one transaction, with the outcome of upserting each
    /// in turn: when one fails, those before it stay written and its error is thrown. A stored
    /// row that already holds the provider's values is not written again.
    virtual QCoro::Task<> upsertAll(QList<ProviderModel> providers) = 0;
    /// Removes the provider with its alerts, its resources and their capabilities and area
    /// assignments; its events and relationships stay.
    virtual QCoro::Task<> remove(QString id) = 0;
};

} // namespace kestrune
