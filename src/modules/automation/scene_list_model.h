#pragma once

#include "core/models/area_model.h"
#include "core/models/scene_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The scene cards: name, description, step count and area, and which one is activating.
class SceneListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the scenes page")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        DescriptionRole,
        StepsTextRole,
        AreaTextRole,
        ActivatingRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setScenes(QList<SceneModel> scenes);
    /// Area names by id; an area id without a name shows itself.
    void setAreas(const QList<AreaModel> &areas);
    void setActivatingId(const QString &id);
    const QList<SceneModel> &scenes() const { return m_scenes; }

    /// "Area: " + the area's name (or its id), empty without an area.
    QString areaText(const SceneModel &scene) const;

private:
    QList<SceneModel> m_scenes;
    QHash<QString, QString> m_areaNames;
    QString m_activatingId;
};

} // namespace kestrune
