#pragma once

#include "core/common/json.h"
#include "core/models/scene_model.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestrune {

/// How far a scene's activation got.
struct SceneActivationOutcome
{
    int completed = 0;
    int total = 0;
    /// The first failure's text; none when every step ran (or the page went away).
    std::optional<QString> error;
    /// The page went away before the last step: nothing is to be shown.
    bool abandoned = false;
};

/// Runs the steps strictly in order, each after the previous one completed, and stops at the
/// first failure; nothing is undone. `stillShown` is asked before each step: once the page is
/// gone no further step starts.
QCoro::Task<SceneActivationOutcome>
runSceneSteps(QList<SceneStep> steps, std::function<QCoro::Task<Json>(SceneStep)> execute,
              std::function<bool()> stillShown);

/// The snack bar after an activation: "Activated “name” (n steps)" or
/// "Activate stopped after k/n steps: " + the error.
QString sceneActivationMessage(const QString &sceneName, const SceneActivationOutcome &outcome);

} // namespace kestrune
