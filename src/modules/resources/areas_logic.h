#pragma once

#include "core/models/area_model.h"
#include "core/models/resource_model.h"
#include "modules/resources/resource_helpers.h"
#include "modules/resources/resources_backend.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace kestrune {

/// An area card's roll-up: its resources found in the store, and how many are in error.
struct AreaRollup
{
    int count = 0;
    int issues = 0;

    bool operator==(const AreaRollup &) const = default;
};

/// What the area page shows: the area (none when no area has the id) and its resources by name.
struct AreaDetail
{
    std::optional<AreaModel> area;
    QList<ResourceModel> resources;
};

/// Reads the assignments and, when there are any, every stored resource (no context filter).
QCoro::Task<AreaRollup> loadAreaRollup(ResourcesBackend backend, QString areaId);
/// The roll-ups of several areas with one read of the resources; an area whose assignments
/// cannot be read rolls up to zero.
/// Stops with no rollups as soon as `owner` is gone.
QCoro::Task<QList<AreaRollup>> loadAreaRollups(ResourcesBackend backend, QStringList areaIds,
                                               QPointer<QObject> owner);
/// "Empty", "Healthy" or "2 issues" with its colour.
ResourceStatusDescriptor areaStatus(const AreaRollup &rollup, const QColor &mutedColor);
/// The description when not empty, else "3 resources" ("1 resource").
QString areaSubtitle(const AreaModel &area, const AreaRollup &rollup);

/// The area the editor stores: the existing id or a new UUID, the trimmed name and the trimmed
/// description (none when blank). None when the trimmed name is empty: nothing may be saved.
std::optional<AreaModel> areaFromEditor(const std::optional<AreaModel> &existing,
                                        const QString &name, const QString &description);
/// Saves the editor's input; false (nothing stored) when the name is blank.
QCoro::Task<bool> saveArea(ResourcesBackend backend, std::optional<AreaModel> existing,
                           QString name, QString description);
/// "Delete \"Home\"?"
QString deleteAreaMessage(const AreaModel &area);

QCoro::Task<AreaDetail> loadAreaDetail(ResourcesBackend backend, QString areaId);
/// "3 resources · 2 online · 1 unhealthy" (the word stays plural for one).
QString areaRollupLine(const QList<ResourceModel> &resources);

} // namespace kestrune
