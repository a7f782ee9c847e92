#pragma once

#include "shared/pages/keyed_list_model.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "modules/resources/areas_logic.h"
#include "modules/resources/resources_backend.h"
#include "shared/pages/page_load.h"

namespace kestrune {

/// The resources of the area page, by name.
class AreaResourceListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AreaDetailController")

public:
    enum Role { ResourceIdRole = Qt::UserRole + 1, NameRole, TypeRole, InErrorRole };

    using KeyedListModel::KeyedListModel;

    void setResources(const QList<ResourceModel> &resources);
    const QList<ResourceModel> &resources() const { return m_resources; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ResourceModel> m_resources;
};

/// The area page: the area, its roll-up line and its resources, and taking a resource out.
class AreaDetailController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString areaId READ areaId WRITE setAreaId NOTIFY areaIdChanged)
    Q_PROPERTY(AreaResourceListModel *resources READ resources CONSTANT)
    /// "loading", "notFound", "data", or "error" when the store could not be read.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString rollupLine READ rollupLine NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    explicit AreaDetailController(QObject *parent = nullptr);
    AreaDetailController(ResourcesBackend backend, QObject *parent = nullptr);

    QString areaId() const { return m_areaId; }
    void setAreaId(const QString &areaId);
    AreaResourceListModel *resources() { return &m_resources; }
    QString status() const
    {
        return m_load.status() == PageLoad::Status::empty ? QStringLiteral("notFound")
                                                          : m_load.statusName();
    }
    QString errorText() const { return m_load.errorText(); }
    QString name() const { return m_area ? m_area->name : QString(); }
    QString description() const
    {
        return m_area ? m_area->description.value_or(QString()) : QString();
    }
    QString rollupLine() const { return areaRollupLine(m_resources.resources()); }
    bool loading() const { return m_load.loading(); }

    /// Reads the area and its resources anew (first show, pull to refresh, Retry).
    Q_INVOKABLE void load();
    /// Takes the resource out of the area (no confirmation), then reads anew.
    Q_INVOKABLE void unassign(const QString &resourceId);

Q_SIGNALS:
    void areaIdChanged();
    void changed();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runUnassign(QString resourceId);

    ResourcesBackend m_backend;
    QString m_areaId;
    std::optional<AreaModel> m_area;
    AreaResourceListModel m_resources;
    PageLoad m_load;
};

} // namespace kestrune
