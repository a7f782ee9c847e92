/*
 * Turns rule and workflow JSON into the values their editors and cards use, and editor values back
 * into JSON. For a rule, a prefill becomes editor fields and the fields become a definition. A
 * workflow goes both ways: workflowDraftFrom reads it into a draft and workflowDefinition writes
 * the draft's trigger and steps out again. The card texts are read leniently, with defaults for
 * absent or null members, while workflowDraftFrom refuses a name, definition or steps of the wrong
 * type.
 */
#include "modules/automation/automation_formats.h"

#include <QUrl>

namespace kestrune {

namespace {

const QString cameraMotion = QStringLiteral("camera.motion");

// The fallback stands in for an absent or null member only. An empty string is returned as it is,
// so a rule with "name": "" gets an empty title, not "Rule".
QString textOr(const Json &object, std::string_view key, const QString &fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return it->is_string() ? json::qs(it->get<std::string>()) : json::textForm(*it);
}

// Null counts as absent, but an empty string, an empty array or 0 counts as a value.
bool hasValue(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

} // namespace

// ---- automation rules ------------------------------------------------------------------

RuleEditorFields RuleEditorFields::trimmed() const
{
    return {name.trimmed(),           eventType.trimmed(),        conditionField.trimmed(),
            conditionValue.trimmed(), actionResourceId.trimmed(), action.trimmed()};
}

RuleEditorFields ruleEditorFields(const RulePrefill &prefill)
{
    RuleEditorFields fields;
    fields.name = prefill.name.value_or(QString());
    fields.eventType = prefill.eventType.value_or(QStringLiteral("alert.raised"));
    fields.conditionField = prefill.conditionField.value_or(QStringLiteral("severity"));
    // "critical" belongs to the alert default only: a given event type has no such value.
    fields.conditionValue =
        prefill.conditionValue.value_or(prefill.eventType ? QString() : QStringLiteral("critical"));
    // The prefill carries nothing for the action, so it starts from this constant, and
    // actionResourceId stays empty.
    fields.action = QStringLiteral("switch.off");
    return fields;
}

RulePrefill cameraRulePrefill(const QString &cameraId, const std::optional<QString> &trigger)
{
    // Only a missing trigger is replaced. As eventType is then always set, the condition has to be
    // prefilled too, or ruleEditorFields would open with an empty value.
    const QString eventType = trigger.value_or(cameraMotion);
    RulePrefill prefill;
    prefill.name = QStringLiteral("When ") + eventType + QStringLiteral(" on camera");
    prefill.eventType = eventType;
    prefill.conditionField = QStringLiteral("resource_id");
    prefill.conditionValue = cameraId;
    return prefill;
}

QString cameraRuleLocation(const QString &cameraId, const std::optional<QString> &trigger)
{
    // Encoding keeps a '&', '=' or '#' in the id from ending the query value: "cam 1&2" becomes
    // "cam%201%262". The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    QString location = QStringLiteral("/workflows?tab=rules&from_camera=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(cameraId));
    // An empty trigger still writes "&trigger=", which keeps it distinct from no trigger at all.
    if (trigger)
        location +=
            QStringLiteral("&trigger=") + QString::fromLatin1(QUrl::toPercentEncoding(*trigger));
    return location;
}

// Nothing is trimmed or checked here; a caller that wants clean values calls trimmed() first. The
// condition value is always written as a string, so 5 typed in the editor is sent as "5".
Json ruleDefinition(const RuleEditorFields &fields)
{
    Json definition = Json::object();
    definition["trigger"] =
        Json::object({{"type", "event"}, {"event_type", json::ss(fields.eventType)}});
    Json condition = Json::object();
    condition["field"] = json::ss(fields.conditionField);
    condition["op"] = "eq";
    condition["value"] = json::ss(fields.conditionValue);
    definition["conditions"] = Json::array({condition});
    Json action = Json::object();
    action["resource_id"] = json::ss(fields.actionResourceId);
    action["action"] = json::ss(fields.action);
    definition["actions"] = Json::array({action});
    definition["cooldown_seconds"] = 60;
    return definition;
}

bool isAutomationRule(const Json &rule)
{
    if (!rule.is_object())
        return false;
    const auto it = rule.find("definition");
    if (it == rule.end() || !it->is_object())
        return false;
    const Json &definition = *it;
    // A definition without a type, or with one that is not a string, goes on to the check below.
    const auto type = definition.find("type");
    if (type != definition.end() && type->is_string() &&
        type->get<std::string>() == "metric_threshold")
        return false;
    return hasValue(definition, "trigger") && hasValue(definition, "actions");
}

QString ruleTitle(const Json &rule)
{
    return textOr(rule, "name", QStringLiteral("Rule"));
}

QString ruleTriggerText(const Json &rule)
{
    const Json definition = json::objectOrEmpty(rule, "definition");
    const Json trigger = json::objectOrEmpty(definition, "trigger");
    QString detail = textOr(trigger, "event_type", QString());
    // cron is read only when event_type is absent or null. A trigger {"type": "schedule", "cron":
    // "0 6 * * *"} gives "Trigger: schedule 0 6 * * *"; an empty trigger gives "Trigger: ? " with
    // the space kept.
    if (!hasValue(trigger, "event_type"))
        detail = textOr(trigger, "cron", QString());
    return QStringLiteral("Trigger: ") + textOr(trigger, "type", QStringLiteral("?")) +
           QLatin1Char(' ') + detail;
}

// ---- workflows -------------------------------------------------------------------------

WorkflowStepKind workflowStepKind(const Json &step)
{
    const QString type = textOr(step, "type", QString());
    if (type == QLatin1String("delay"))
        return WorkflowStepKind::delay;
    if (type == QLatin1String("branch"))
        return WorkflowStepKind::branch;
    return WorkflowStepKind::action;
}

Json addedWorkflowStep()
{
    Json step = Json::object();
    step["action"] = "switch.off";
    step["resource_id"] = "";
    return step;
}

Json workflowStepTemplate(WorkflowStepKind kind)
{
    Json step = Json::object();
    switch (kind) {
    case WorkflowStepKind::action:
        // No "type" is written, as workflowStepKind takes a step without one for an action.
        step = addedWorkflowStep();
        step["delay_seconds"] = 0;
        break;
    case WorkflowStepKind::delay:
        step["type"] = "delay";
        step["delay_seconds"] = 5;
        break;
    case WorkflowStepKind::branch: {
        step["type"] = "branch";
        Json when = Json::object();
        when["field"] = "severity";
        when["op"] = "eq";
        when["value"] = "critical";
        step["when"] = std::move(when);
        // The new branch holds one action when the condition is met and none otherwise.
        step["then"] = Json::array({addedWorkflowStep()});
        step["else"] = Json::array();
        break;
    }
    }
    return step;
}

Json firstWorkflowStep()
{
    Json step = Json::object();
    step["type"] = "delay";
    step["delay_seconds"] = 1;
    return step;
}

int parseDelaySeconds(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt fails on empty text, on "1.5" and on numbers beyond int, which all give 5. A negative
    // number parses and is returned unchanged.
    return ok ? value : 5;
}

WorkflowDraft newWorkflowDraft()
{
    WorkflowDraft draft;
    draft.trigger = Json::object({{"type", "manual"}});
    draft.steps << firstWorkflowStep();
    return draft;
}

std::optional<WorkflowDraft> workflowDraftFrom(const Json &workflow)
{
    if (!workflow.is_object())
        return std::nullopt;
    WorkflowDraft draft;
    // A null name, definition or steps is accepted and gets a default; any other wrong type ends
    // in nullopt.
    const Json name = json::member(workflow, "name");
    if (!name.is_null() && !name.is_string())
        return std::nullopt;
    draft.name = name.is_string() ? json::qs(name.get<std::string>()) : QString();
    const Json definition = json::member(workflow, "definition");
    if (!definition.is_null() && !definition.is_object())
        return std::nullopt;
    const Json steps = definition.is_object() ? json::member(definition, "steps") : Json();
    if (!steps.is_null() && !steps.is_array())
        return std::nullopt;
    const Json id = json::member(workflow, "id");
    if (!id.is_null())
        draft.id = id.is_string() ? json::qs(id.get<std::string>()) : json::textForm(id);
    const Json trigger = definition.is_object() ? json::member(definition, "trigger") : Json();
    // The trigger's own type is not checked: whatever is not null is carried over unchanged.
    draft.trigger = trigger.is_null() ? Json::object({{"type", "manual"}}) : trigger;
    if (steps.is_array()) {
        for (const Json &step : steps) {
            if (step.is_object())
                draft.steps << step;
        }
    }
    // Tested after the filter above, so a list such as [1, "x"], which loses both entries, also
    // ends up with the one starting step.
    if (draft.steps.isEmpty())
        draft.steps << firstWorkflowStep();
    return draft;
}

// The draft's id and name are not part of the result.
Json workflowDefinition(const WorkflowDraft &draft)
{
    Json definition = Json::object();
    definition["trigger"] = draft.trigger;
    Json steps = Json::array();
    for (const Json &step : draft.steps)
        steps.push_back(step);
    definition["steps"] = std::move(steps);
    return definition;
}

QString workflowTitle(const Json &workflow)
{
    return textOr(workflow, "name", QStringLiteral("Workflow"));
}

QString workflowStepsText(const Json &workflow)
{
    const Json definition = json::member(workflow, "definition");
    const Json steps = definition.is_object() ? json::member(definition, "steps") : Json();
    // Counts the entries as stored, including non-objects that workflowDraftFrom drops. Without a
    // steps array the text is "0 step(s)", though a draft of the same workflow holds one step.
    const qsizetype count = steps.is_array() ? qsizetype(steps.size()) : 0;
    return QString::number(count) + QStringLiteral(" step(s)");
}

} // namespace kestrune
