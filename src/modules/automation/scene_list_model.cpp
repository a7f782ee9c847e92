/*
 * Presents scenes as rows, together with two values kept beside them: the area names by id and the
 * id of the scene being activated. Scenes and areas may arrive in either order, because the area
 * text is looked up at each read and setAreas() makes views read it again.
 */
#include "modules/automation/scene_list_model.h"

namespace kestrune {

int SceneListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_scenes.size());
}

QVariant SceneListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_scenes.size())
        return {};
    const SceneModel &scene = m_scenes.at(index.row());
    switch (role) {
    case IdRole:
        return scene.id;
    case NameRole:
        return scene.name;
    case DescriptionRole:
        return scene.description;
    case StepsTextRole:
        return QString::number(scene.steps.size()) + QStringLiteral(" step(s)");
    case AreaTextRole:
        return areaText(scene);
    case ActivatingRole:
        // The first test keeps a scene with an empty id from showing as activating while nothing
        // is.
        return !m_activatingId.isEmpty() && scene.id == m_activatingId;
    }
    return {};
}

QHash<int, QByteArray> SceneListModel::roleNames() const
{
    return {
        {IdRole, "sceneId"},          {NameRole, "name"},         {DescriptionRole, "description"},
        {StepsTextRole, "stepsText"}, {AreaTextRole, "areaText"}, {ActivatingRole, "activating"}};
}

QString SceneListModel::areaText(const SceneModel &scene) const
{
    if (!scene.areaId)
        return {};
    return QStringLiteral("Area: ") + m_areaNames.value(*scene.areaId, *scene.areaId);
}

void SceneListModel::setScenes(QList<SceneModel> scenes)
{
    // The list is swapped whole without comparing old and new rows, so views rebuild theirs at
    // each call.
    beginResetModel();
    m_scenes = std::move(scenes);
    endResetModel();
}

void SceneListModel::setAreas(const QList<AreaModel> &areas)
{
    m_areaNames.clear();
    for (const AreaModel &area : areas)
        m_areaNames.insert(area.id, area.name);
    // With no scenes the last row would be -1, which is not a valid index.
    if (!m_scenes.isEmpty())
        emit dataChanged(index(0), index(int(m_scenes.size()) - 1), {AreaTextRole});
}

void SceneListModel::setActivatingId(const QString &id)
{
    if (m_activatingId == id)
        return;
    m_activatingId = id;
    // Both the row that was marked and the one now marked may change, so the signal spans the
    // whole list instead of searching for the two.
    if (!m_scenes.isEmpty())
        emit dataChanged(index(0), index(int(m_scenes.size()) - 1), {ActivatingRole});
}

} // namespace kestrune
