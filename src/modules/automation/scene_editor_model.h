#pragma once

#include "core/models/area_model.h"
#include "core/models/resource_model.h"
#include "core/models/scene_model.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// The action a new scene step gets for a resource: switch.on, light.on or scene.activate
/// when it runs them (in that order), else its first runnable action, else a guess from its
/// type.
QString defaultSceneActionFor(const ResourceModel &resource);

/// The scene editor's values while it runs: name, description, area and the steps, over the
/// resources and areas read when it opened.
class SceneEditorModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the scenes page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    /// "None" followed by every area's name.
    Q_PROPERTY(QStringList areaNames READ areaNames CONSTANT)
    /// 0 ("None") when the chosen area is not listed.
    Q_PROPERTY(int areaIndex READ areaIndex NOTIFY changed)
    /// "name (type)" of every resource.
    Q_PROPERTY(QStringList resourceLabels READ resourceLabels CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { ResourceIndexRole = Qt::UserRole + 1, ActionRole, FieldKeyRole };

    /// `existing` absent for a new scene; `contextId` is the context a new scene gets.
    SceneEditorModel(std::optional<SceneModel> existing, QList<ResourceModel> resources,
                     QList<AreaModel> areas, QString contextId, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const;
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    QStringList areaNames() const;
    int areaIndex() const;
    QStringList resourceLabels() const;

    /// 0 clears the area; n picks the n-th area.
    Q_INVOKABLE void setAreaIndex(int index);
    /// Picks a resource for the step; an empty action becomes the resource's default.
    Q_INVOKABLE void setResource(int row, int resourceIndex);
    /// Stores the trimmed text as the step's action.
    Q_INVOKABLE void setAction(int row, const QString &action);
    /// A step for the first resource with its default action, or an empty one.
    Q_INVOKABLE void addStep();
    Q_INVOKABLE void removeStep(int row);

    const QList<SceneStep> &steps() const { return m_steps; }
    /// The scene to store, saved at `now`; none when the trimmed name is blank. Steps without
    /// a resource or an action are dropped.
    std::optional<SceneModel> result(const DateTime &now) const;

Q_SIGNALS:
    void changed();
    void countChanged();

private:
    std::optional<SceneModel> m_existing;
    QList<ResourceModel> m_resources;
    QList<AreaModel> m_areas;
    QString m_contextId;
    QString m_name;
    QString m_description;
    std::optional<QString> m_areaId;
    QList<SceneStep> m_steps;
};

} // namespace kestrune
