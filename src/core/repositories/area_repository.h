#pragma once

#include "core/models/area_model.h"
#include "core/repositories/watch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

/// The user's areas and the assignment of resources to them.
class AreaRepository
{
public:
    virtual ~AreaRepository() = default;

    /// Every area by name (byte order: "A" < "a" < "b").
    virtual QCoro::Task<QList<AreaModel>> getAll() = 0;
    virtual WatchPtr<QList<AreaModel>> watchAll() = 0;
    /// The same, again after every write to the assignments or the resources as well: what
    /// the areas' roll-up counts are made of.
    virtual WatchPtr<QList<AreaModel>> watchAllForRollups() = 0;
    virtual QCoro::Task<std::optional<AreaModel>> getById(QString id) = 0;
    /// An area without description clears a stored one.
    virtual QCoro::Task<> upsert(AreaModel area) = 0;
    /// Removes the area and its assignments; scenes naming it keep the id.
    virtual QCoro::Task<> remove(QString id) = 0;
    virtual QCoro::Task<QStringList> getResourceIdsForArea(QString areaId) = 0;
    virtual QCoro::Task<QStringList> getAreaIdsForResource(QString resourceId) = 0;
    /// Assigning an assigned pair again changes nothing.
    virtual QCoro::Task<> assignResource(QString areaId, QString resourceId) = 0;
    virtual QCoro::Task<> unassignResource(QString areaId, QString resourceId) = 0;
};

} // namespace kestrune
