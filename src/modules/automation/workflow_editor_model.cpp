/*
 * Holds a workflow draft under edit as a list model whose rows are the draft's steps, each a JSON
 * value. Edits write single members into that JSON, so members this editor does not know stay with
 * a step until its kind changes. A change of kind tells the views to read the row again, while
 * text and delay edits do not.
 */
#include "modules/automation/workflow_editor_model.h"

namespace kestrune {

namespace {

// A null member reads as empty text. A string gives its plain content, and any other type goes
// through json::textForm().
QString text(const Json &step, std::string_view key)
{
    const Json value = json::member(step, key);
    if (value.is_null())
        return {};
    return value.is_string() ? json::qs(value.get<std::string>()) : json::textForm(value);
}

} // namespace

WorkflowEditorModel::WorkflowEditorModel(WorkflowDraft draft, bool existing, QObject *parent)
    : QAbstractListModel(parent)
    , m_draft(std::move(draft))
    , m_existing(existing)
{}

int WorkflowEditorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_draft.steps.size());
}

QVariant WorkflowEditorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_draft.steps.size())
        return {};
    const Json &step = m_draft.steps.at(index.row());
    switch (role) {
    case KindRole:
        return int(workflowStepKind(step));
    case ResourceIdRole:
        return text(step, "resource_id");
    case ActionRole:
        return text(step, "action");
    case DelayRole: {
        // The 5 is only displayed: reading it does not write a delay into the step.
        const Json delay = json::member(step, "delay_seconds");
        return delay.is_null() ? QStringLiteral("5") : json::textForm(delay);
    }
    }
    return {};
}

QHash<int, QByteArray> WorkflowEditorModel::roleNames() const
{
    return {{KindRole, "kind"},
            {ResourceIdRole, "resourceId"},
            {ActionRole, "action"},
            {DelayRole, "delaySeconds"}};
}

QString WorkflowEditorModel::title() const
{
    return m_existing ? QStringLiteral("Edit workflow") : QStringLiteral("Create workflow");
}

void WorkflowEditorModel::setName(const QString &name)
{
    // Compared and stored untrimmed, so a space typed between two words is not lost; canSave() and
    // result() do the trimming.
    if (m_draft.name == name)
        return;
    m_draft.name = name;
    emit nameChanged();
}

QStringList WorkflowEditorModel::kinds()
{
    // The order must follow the values of WorkflowStepKind, because setKind() casts the position
    // to that type and data() returns it as a number.
    return {QStringLiteral("Action"), QStringLiteral("Delay"), QStringLiteral("Branch")};
}

void WorkflowEditorModel::setKind(int row, int kind)
{
    // The limit of 2 belongs to the three entries of kinds(); another kind needs both changed.
    if (row < 0 || row >= m_draft.steps.size() || kind < 0 || kind > 2)
        return;
    // The template replaces the whole step, so a resource, action or delay entered before is not
    // carried over.
    m_draft.steps[row] = workflowStepTemplate(WorkflowStepKind(kind));
    emit dataChanged(index(row), index(row));
}

void WorkflowEditorModel::setText(int row, const QString &key, const QString &value)
{
    if (row < 0 || row >= m_draft.steps.size())
        return;
    // Only these two members can be written by key, so a mistyped key cannot add a stray one to
    // the step.
    if (key != QLatin1String("resource_id") && key != QLatin1String("action"))
        return;
    // The stored text can differ from the typed one: "light.on " is kept as "light.on". Without a
    // signal the field is not overwritten during typing.
    m_draft.steps[row][json::ss(key)] = json::ss(value.trimmed());
}

void WorkflowEditorModel::setDelay(int row, const QString &value)
{
    if (row < 0 || row >= m_draft.steps.size())
        return;
    m_draft.steps[row]["delay_seconds"] = parseDelaySeconds(value);
}

void WorkflowEditorModel::addStep()
{
    const int row = int(m_draft.steps.size());
    beginInsertRows({}, row, row);
    m_draft.steps << addedWorkflowStep();
    endInsertRows();
    emit countChanged();
}

void WorkflowEditorModel::removeStep(int row)
{
    if (row < 0 || row >= m_draft.steps.size())
        return;
    beginRemoveRows({}, row, row);
    m_draft.steps.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

bool WorkflowEditorModel::canSave() const
{
    // Only the number of steps matters here; their contents are not examined.
    return !m_draft.name.trimmed().isEmpty() && !m_draft.steps.isEmpty();
}

WorkflowDraft WorkflowEditorModel::result() const
{
    // Trimming a copy leaves the name in the editor as it was typed.
    WorkflowDraft draft = m_draft;
    draft.name = draft.name.trimmed();
    return draft;
}

} // namespace kestrune
