#pragma once

#include "core/common/json.h"

#include <QList>
#include <QString>

#include <optional>

// The rule and workflow objects the console writes to the daemon and reads back, and the
// wording of their cards. Pure functions: no daemon, no state.

namespace kestrune {

// ---- automation rules ------------------------------------------------------------------

/// The values a rule editor may open with; an absent one takes the editor's default.
struct RulePrefill
{
    std::optional<QString> name;
    std::optional<QString> eventType;
    std::optional<QString> conditionField;
    std::optional<QString> conditionValue;

    bool operator==(const RulePrefill &) const = default;
};

/// The six fields of the rule editor, in dialog order.
struct RuleEditorFields
{
    QString name;
    QString eventType;
    QString conditionField;
    QString conditionValue;
    QString actionResourceId;
    QString action;

    bool operator==(const RuleEditorFields &) const = default;

    /// Every field trimmed.
    RuleEditorFields trimmed() const;
};

/// The fields a rule editor opens with.
RuleEditorFields ruleEditorFields(const RulePrefill &prefill = {});

/// The prefill of a rule made for a camera: "When <trigger> on camera" on the trigger's event
/// (camera.motion when there is none), for this camera's resource id. An empty trigger stays
/// empty.
RulePrefill cameraRulePrefill(const QString &cameraId, const std::optional<QString> &trigger);

/// The route that opens the workflows page on its Automation tab with a rule editor prefilled
/// for this camera.
QString cameraRuleLocation(const QString &cameraId, const std::optional<QString> &trigger);

/// {"trigger", "conditions", "actions", "cooldown_seconds"} from the fields as they stand.
Json ruleDefinition(const RuleEditorFields &fields);

/// Whether an item of the daemon's rule list is an automation rule: a definition object of
/// another type than "metric_threshold" with both a trigger and actions.
bool isAutomationRule(const Json &rule);
QString ruleTitle(const Json &rule);
/// "Trigger: " + type (or "?") + " " + event type, else cron, else nothing.
QString ruleTriggerText(const Json &rule);

// ---- workflows -------------------------------------------------------------------------

enum class WorkflowStepKind { action, delay, branch };

/// "delay" and "branch" by their "type"; anything else is an action.
WorkflowStepKind workflowStepKind(const Json &step);
/// The step a kind picked in the editor puts in place.
Json workflowStepTemplate(WorkflowStepKind kind);
/// The step "Add step" appends (no delay_seconds).
Json addedWorkflowStep();
/// The step a workflow without steps starts with.
Json firstWorkflowStep();
/// A whole number, else 5.
int parseDelaySeconds(const QString &text);

/// What the workflow editor edits and sends.
struct WorkflowDraft
{
    /// Present only for an existing workflow.
    std::optional<QString> id;
    QString name;
    /// Kept as the workflow had it, else {"type": "manual"}.
    Json trigger;
    /// Step objects, unknown keys kept.
    QList<Json> steps;
};

/// A new workflow's draft.
WorkflowDraft newWorkflowDraft();
/// The draft of an existing workflow; none when its name is not a text, its definition not
/// an object or its steps not a list. Non-object steps are dropped.
std::optional<WorkflowDraft> workflowDraftFrom(const Json &workflow);
/// {"trigger", "steps"}.
Json workflowDefinition(const WorkflowDraft &draft);

QString workflowTitle(const Json &workflow);
/// The number of definition.steps followed by " step(s)".
QString workflowStepsText(const Json &workflow);

} // namespace kestrune
