/*
 * Runs a scene's steps one at a time through a coroutine the caller supplies, and words the result
 * for the user. A step's failure comes back as text in the outcome rather than as an exception.
 */
#include "modules/automation/scene_activation.h"

#include "core/common/errors.h"

namespace kestrune {

QCoro::Task<SceneActivationOutcome>
runSceneSteps(QList<SceneStep> steps, std::function<QCoro::Task<Json>(SceneStep)> execute,
              std::function<bool()> stillShown)
{
    SceneActivationOutcome outcome;
    outcome.total = int(steps.size());
    for (const SceneStep &step : steps) {
        if (!stillShown()) {
            outcome.abandoned = true;
            co_return outcome;
        }
        try {
            const SceneStep current = step;
            co_await execute(current);
        } catch (...) {
            outcome.error = errorText(std::current_exception());
            break;
        }
        // Reached only when the step did not throw: a failure in the third of five steps leaves
        // completed at 2 and total at 5.
        ++outcome.completed;
    }
    // The page may also go away during the last step, after the loop's final check.
    if (!stillShown())
        outcome.abandoned = true;
    co_return outcome;
}

QString sceneActivationMessage(const QString &sceneName, const SceneActivationOutcome &outcome)
{
    if (outcome.error)
        return QStringLiteral("Activate stopped after %1/%2 steps: ")
                   .arg(outcome.completed)
                   .arg(outcome.total) +
               *outcome.error;
    return QStringLiteral("Activated \u201C") + sceneName +
           QStringLiteral("\u201D (%1 steps)").arg(outcome.total);
}

} // namespace kestrune
