#pragma once

#include "core/models/alert_model.h"
#include "core/repositories/watch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

class AlertRepository
{
public:
    virtual ~AlertRepository() = default;

    /// The alerts of the context (of every context without one), newest first.
    virtual QCoro::Task<QList<AlertModel>>
    getAll(std::optional<QString> contextId = std::nullopt) = 0;
    /// The alerts of every context, unordered, again after each write to the alerts.
    virtual WatchPtr<QList<AlertModel>> watchAll() = 0;
    /// The number of open alerts in the contexts, again after each write to the alerts. A
    /// status the console does not know counts as open, as it reads as open.
    virtual WatchPtr<int> watchOpenCount(QStringList contextIds) = 0;
    /// The open alerts of the context (of every context without one): their number and the
    /// first `limit` of them. A severity the console does not know ranks as informational.
    virtual QCoro::Task<OpenAlerts> getOpen(std::optional<QString> contextId, int limit) = 0;
    virtual QCoro::Task<> upsert(AlertModel alert) = 0;
    /// Upserts the alerts in order, in one transaction, with the outcome of upserting each in
    /// turn: when one fails, those before it stay written and its error is thrown. A stored row
    /// that already holds the alert's values is not written again.
    virtual QCoro::Task<> upsertAll(QList<AlertModel> alerts) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
};

} // namespace kestrune
