#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "modules/resources/resource_list_model.h"
#include "modules/resources/resources_backend.h"
#include "shared/pages/page_load.h"

namespace kestrune {

/// The resources tab's list: reads the resources of the active scope (and area) into its
/// model, which filters and searches them. Created anew for each reload token, so a reload
/// also clears the search.
class ResourcesListController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ResourceListModel *model READ model CONSTANT)
    Q_PROPERTY(QString areaId READ areaId WRITE setAreaId NOTIFY areaIdChanged)
    Q_PROPERTY(QString activeContext READ activeContext NOTIFY activeContextChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    /// Why the last read failed (empty when it did not); the list then reads as empty.
    Q_PROPERTY(QString errorText READ errorText NOTIFY loadingChanged)

public:
    explicit ResourcesListController(QObject *parent = nullptr);
    ResourcesListController(ResourcesBackend backend, QObject *parent = nullptr);
    ~ResourcesListController() override;

    ResourceListModel *model() { return &m_model; }
    QString areaId() const { return m_areaId; }
    void setAreaId(const QString &areaId);
    QString activeContext() const { return m_activeContext; }
    bool loading() const { return m_load.loading(); }
    QString errorText() const { return m_load.errorText(); }

    /// Reads the list anew (first call: starts following the scope).
    Q_INVOKABLE void reload();
    /// The scope of the whole console: "all", "personal" or "work".
    Q_INVOKABLE void setScope(const QString &context);

Q_SIGNALS:
    void areaIdChanged();
    void activeContextChanged();
    void loadingChanged();

private:
    QCoro::Task<> load();
    void startLoad();
    void onBackendChanged();

    ResourcesBackend m_backend;
    ResourceListModel m_model;
    QString m_areaId;
    QString m_activeContext = QStringLiteral("all");
    PageLoad m_load;
    std::shared_ptr<void> m_listening;
};

} // namespace kestrune
