/*
 * Holds an editable copy of a scene's name, description, area and steps as a list model with one
 * row per step, and builds a scene from it on request. Edits touch only this copy; the scene
 * passed in supplies the starting values and, in result(), the identity. Resources and areas are
 * fixed at construction. Views refer to them by position, so setters turn positions into ids and
 * getters turn ids back into positions.
 */
#include "modules/automation/scene_editor_model.h"

#include "core/search/uuid_v4.h"
#include "modules/resources/resource_helpers.h"

namespace kestrune {

QString defaultSceneActionFor(const ResourceModel &resource)
{
    const QStringList actions = executableActions(resource);
    // The order of this list decides, not that of the resource's own actions: a resource offering
    // both light.on and switch.on gets switch.on.
    for (const char *preferred : {"switch.on", "light.on", "scene.activate"}) {
        if (actions.contains(QLatin1String(preferred)))
            return QString::fromLatin1(preferred);
    }
    if (!actions.isEmpty())
        return actions.first();
    // Only a resource without any runnable action gets this far. "scene" is tested before "light",
    // so a type such as "LightScene" gives scene.activate.
    const QString type = resource.type.toLower();
    if (type.contains(QLatin1String("scene")))
        return QStringLiteral("scene.activate");
    if (type.contains(QLatin1String("light")))
        return QStringLiteral("light.on");
    return QStringLiteral("switch.on");
}

SceneEditorModel::SceneEditorModel(std::optional<SceneModel> existing,
                                   QList<ResourceModel> resources, QList<AreaModel> areas,
                                   QString contextId, QObject *parent)
    : QAbstractListModel(parent)
    , m_existing(std::move(existing))
    , m_resources(std::move(resources))
    , m_areas(std::move(areas))
    , m_contextId(std::move(contextId))
{
    // A new scene starts with empty texts, no area and no steps.
    if (m_existing) {
        m_name = m_existing->name;
        m_description = m_existing->description;
        m_areaId = m_existing->areaId;
        m_steps = m_existing->steps;
    }
}

int SceneEditorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_steps.size());
}

QVariant SceneEditorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_steps.size())
        return {};
    const SceneStep &step = m_steps.at(index.row());
    switch (role) {
    case ResourceIndexRole:
        // The position fits resourceLabels(), which walks the same list. A step whose resource is
        // not in that list gives -1, so no label is selected.
        for (qsizetype i = 0; i < m_resources.size(); ++i) {
            if (m_resources.at(i).id == step.resourceId)
                return int(i);
        }
        return -1;
    case ActionRole:
        return step.action;
    case FieldKeyRole:
        // A new key whenever the step's resource changes: its action field shows the new action.
        return QStringLiteral("scene-action-%1-").arg(index.row()) + step.resourceId;
    }
    return {};
}

QHash<int, QByteArray> SceneEditorModel::roleNames() const
{
    return {
        {ResourceIndexRole, "resourceIndex"}, {ActionRole, "action"}, {FieldKeyRole, "fieldKey"}};
}

QString SceneEditorModel::title() const
{
    return m_existing ? QStringLiteral("Edit scene") : QStringLiteral("New scene");
}

void SceneEditorModel::setName(const QString &name)
{
    if (m_name != name) {
        m_name = name;
        emit changed();
    }
}

void SceneEditorModel::setDescription(const QString &description)
{
    if (m_description != description) {
        m_description = description;
        emit changed();
    }
}

QStringList SceneEditorModel::areaNames() const
{
    QStringList names{QStringLiteral("None")};
    for (const AreaModel &area : m_areas)
        names << area.name;
    return names;
}

int SceneEditorModel::areaIndex() const
{
    if (!m_areaId)
        return 0;
    // Entry 0 of areaNames() is "None", so every area sits one place later there: the area at
    // position 2 of m_areas is reported as 3.
    for (qsizetype i = 0; i < m_areas.size(); ++i) {
        if (m_areas.at(i).id == *m_areaId)
            return int(i) + 1;
    }
    return 0;
}

QStringList SceneEditorModel::resourceLabels() const
{
    QStringList labels;
    for (const ResourceModel &resource : m_resources)
        labels << resource.name + QStringLiteral(" (") + resource.type + QLatin1Char(')');
    return labels;
}

void SceneEditorModel::setAreaIndex(int index)
{
    // Reverses the shift made by areaIndex(): index 1 picks m_areas[0]. An index beyond the last
    // area keeps the current choice.
    if (index <= 0)
        m_areaId.reset();
    else if (index <= m_areas.size())
        m_areaId = m_areas.at(index - 1).id;
    emit changed();
}

void SceneEditorModel::setResource(int row, int resourceIndex)
{
    if (row < 0 || row >= m_steps.size() || resourceIndex < 0 ||
        resourceIndex >= m_resources.size())
        return;
    const ResourceModel &resource = m_resources.at(resourceIndex);
    SceneStep &step = m_steps[row];
    step.resourceId = resource.id;
    // An action that is already set survives a change of resource; only a step with an empty
    // action takes the default.
    if (step.action.isEmpty())
        step.action = defaultSceneActionFor(resource);
    // Without a list of roles the signal covers all of them, so views also fetch the field key,
    // which contains the new resource id.
    emit dataChanged(index(row), index(row));
}

void SceneEditorModel::setAction(int row, const QString &action)
{
    // No row signal: the field being typed in stays as it is.
    if (row >= 0 && row < m_steps.size())
        m_steps[row].action = action.trimmed();
}

void SceneEditorModel::addStep()
{
    SceneStep step;
    if (m_resources.isEmpty()) {
        // The resource id stays empty here, so result() leaves this step out.
        step.action = QStringLiteral("switch.on");
    } else {
        step.resourceId = m_resources.first().id;
        step.action = defaultSceneActionFor(m_resources.first());
    }
    // The new row's number is the size before the append: with three steps it is 3. The append has
    // to happen between the begin and end calls, or attached views lose track of the rows.
    const int row = int(m_steps.size());
    beginInsertRows({}, row, row);
    m_steps << step;
    endInsertRows();
    emit countChanged();
}

void SceneEditorModel::removeStep(int row)
{
    if (row < 0 || row >= m_steps.size())
        return;
    beginRemoveRows({}, row, row);
    m_steps.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

std::optional<SceneModel> SceneEditorModel::result(const DateTime &now) const
{
    const QString name = m_name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    SceneModel scene;
    // An edited scene keeps its id, context and creation time. A new one gets a fresh id at each
    // call, so calling twice gives two different scenes.
    if (m_existing) {
        scene.id = m_existing->id;
        scene.contextId = m_existing->contextId;
        scene.createdAt = m_existing->createdAt;
    } else {
        scene.id = uuidV4();
        scene.contextId = m_contextId;
        scene.createdAt = now;
    }
    scene.name = name;
    scene.description = m_description.trimmed();
    scene.areaId = m_areaId;
    // Incomplete steps are left out of the returned scene only; they stay in the editor. The scene
    // can therefore end up with no steps at all.
    for (const SceneStep &step : m_steps) {
        if (!step.resourceId.isEmpty() && !step.action.isEmpty())
            scene.steps << step;
    }
    scene.updatedAt = now;
    return scene;
}

} // namespace kestrune
