/*
 * Converts scene steps to and from JSON, both singly and as the text a scene is stored under.
 * stepsJson writes each step through SceneStep::toJson, and stepsFromJson reads each back through
 * SceneStep::fromJson. Reading is lenient per item, so one unusable step does not cost the others.
 */
#include "core/models/scene_model.h"

namespace kestrune {

namespace {

QString anyText(const Json &json, std::string_view key)
{
    const Json value = json::member(json, key);
    return value.is_null() ? QString() : json::textForm(value);
}

} // namespace

SceneStep SceneStep::fromJson(const Json &json)
{
    SceneStep step;
    step.resourceId = anyText(json, "resource_id");
    step.action = anyText(json, "action");
    step.params = json::objectOrEmpty(json, "params");
    return step;
}

Json SceneStep::toJson() const
{
    Json out = Json::object();
    out["resource_id"] = json::ss(resourceId);
    out["action"] = json::ss(action);
    out["params"] = params;
    return out;
}

QString SceneModel::stepsJson() const
{
    Json list = Json::array();
    for (const SceneStep &step : steps)
        list.push_back(step.toJson());
    return json::compact(list);
}

QList<SceneStep> SceneModel::stepsFromJson(const QString &text)
{
    // Stored text may come from any older build: a bad value must not break the scene list.
    try {
        const std::optional<Json> parsed = json::tryParse(text.toUtf8());
        // Valid JSON that is not a list, such as an object, counts as unreadable too.
        if (!parsed || !parsed->is_array())
            return {};
        QList<SceneStep> steps;
        for (const Json &item : *parsed) {
            if (!item.is_object())
                continue;
            SceneStep step = SceneStep::fromJson(item);
            // Absent or null fields arrive here as empty text, so {"resource_id": "a"} is dropped
            // for want of an action.
            if (!step.resourceId.isEmpty() && !step.action.isEmpty())
                steps.append(std::move(step));
        }
        return steps;
    } catch (...) {
        return {};
    }
}

} // namespace kestrune
