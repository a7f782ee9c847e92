/*
 * Holds the state behind a list of area checkboxes and gives it to QML as a read-only list and
 * flags, plus two writable inputs, resourceId and reloadToken. The inputs drive m_load, which
 * calls back into load(); checkbox changes come in through setAssigned(), which starts toggle().
 * loading, saving and areas share the one changed signal, so a view rereads them together.
 */
#pragma once

#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The areas panel of the detail page: one checkbox per area of the user, checked when the
/// resource is assigned to it. One change at a time.
class ResourceAreasPanelController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY resourceIdChanged)
    Q_PROPERTY(int reloadToken READ reloadToken WRITE setReloadToken NOTIFY reloadTokenChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    /// {id, name, description, checked} per area, by name.
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)

public:
    explicit ResourceAreasPanelController(QObject *parent = nullptr);
    explicit ResourceAreasPanelController(ResourceDetailBackend backend, QObject *parent = nullptr);
    ~ResourceAreasPanelController() override;

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    int reloadToken() const { return m_load.reloadToken(); }
    void setReloadToken(int token);
    bool loading() const { return m_load.loading(); }
    bool saving() const { return m_saving; }
    QVariantList areas() const;
    QSet<QString> assignedAreaIds() const { return m_assigned; }

    QCoro::Task<> load();
    QCoro::Task<> toggle(QString areaId, bool checked);

    Q_INVOKABLE void setAssigned(const QString &areaId, bool checked);

    void classBegin() override {}
    // QML calls this once the initial property values are in place, so m_load learns here that the
    // first id and token have been set.
    void componentComplete() override { m_load.complete(); }

Q_SIGNALS:
    void resourceIdChanged();
    void reloadTokenChanged();
    void changed();

private:
    // Static with a guarded self, so nothing reaches through this after a wait.
    static QCoro::Task<> loadFlow(QPointer<ResourceAreasPanelController> self,
                                  ResourceDetailBackend backend, QString resourceId);
    ResourceDetailBackend m_backend;
    QString m_resourceId;
    bool m_saving = false;
    QList<AreaModel> m_areas;
    // Ids only, replaced as a whole by a load; areas() looks up each area here for its checked
    // flag.
    QSet<QString> m_assigned;
    // Declared last, so it is destroyed before the members its callback works with.
    PageLoad m_load;
};

} // namespace kestrune
