#pragma once

#include "core/models/scene_model.h"
#include "core/repositories/watch.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace kestrune {

class SceneRepository
{
public:
    virtual ~SceneRepository() = default;

    /// Every scene by name, again after each write to the scenes.
    virtual WatchPtr<QList<SceneModel>> watchAll() = 0;
    virtual QCoro::Task<> upsert(SceneModel scene) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
};

} // namespace kestrune
