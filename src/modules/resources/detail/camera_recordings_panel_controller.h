#pragma once

#include "modules/resources/detail/camera_timeline.h"
#include "modules/resources/detail/resource_detail_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// The Recordings tab of a camera: its motion, snapshot and clip events as a timeline (the
/// newest 100 events of the camera, oldest first), the selected event's media, saving the
/// media into the local cache, and the link to a new automation rule for the event's type.
class CameraRecordingsPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cameraId READ cameraId WRITE setCameraId NOTIFY cameraIdChanged)
    /// The first read (of the panel or of a Refresh) has not completed.
    Q_PROPERTY(bool loading READ loading NOTIFY eventsChanged)
    Q_PROPERTY(int count READ count NOTIFY eventsChanged)
    /// {title, time, hasUrl, url, canOpen, index} per event, newest first; canOpen: "Open"
    /// would hand the url to the system.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY eventsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY eventsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTime READ selectedTime NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedUrl READ selectedUrl NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedOpenable READ selectedOpenable NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedIsImage READ selectedIsImage NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPayload READ selectedPayload NOTIFY selectionChanged)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool caching READ caching NOTIFY cacheChanged)
    Q_PROPERTY(QString cachedPath READ cachedPathText NOTIFY cacheChanged)
    Q_PROPERTY(QString cacheMessage READ cacheMessageText NOTIFY cacheChanged)

public:
    static constexpr int eventLimit = 100;

    explicit CameraRecordingsPanelController(QObject *parent = nullptr);
    explicit CameraRecordingsPanelController(ResourceDetailBackend backend,
                                             QObject *parent = nullptr);

    QString cameraId() const { return m_cameraId; }
    void setCameraId(const QString &id);
    bool loading() const { return m_load.loading(); }
    int count() const { return int(m_events.size()); }
    const QList<EventModel> &events() const { return m_events; }
    QVariantList rows() const;
    QString summary() const { return cameraTimelineSummary(m_events); }
    int selectedIndex() const;
    QString selectedTitle() const;
    QString selectedTime() const;
    QString selectedUrl() const;
    bool selectedOpenable() const;
    bool selectedIsImage() const;
    QString selectedPayload() const;
    QString positionLabel() const;
    bool caching() const { return m_caching; }
    QString cachedPathText() const { return m_cachedPath.value_or(QString()); }
    QString cacheMessageText() const { return m_cacheMessage.value_or(QString()); }

    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void saveSelected();
    Q_INVOKABLE void openUrl(const QString &url);
    /// The workflows location that opens a new rule for the selected event's type.
    Q_INVOKABLE QString automationLocation() const;

    QCoro::Task<> reload(bool fromScratch);
    QCoro::Task<> selectAndLookUp(int index);
    QCoro::Task<> cacheSelected();

Q_SIGNALS:
    void cameraIdChanged();
    void eventsChanged();
    void selectionChanged();
    void cacheChanged();

private:
    static QCoro::Task<> reloadFlow(QPointer<CameraRecordingsPanelController> self,
                                    bool fromScratch);
    const EventModel *selected() const;

    ResourceDetailBackend m_backend;
    CameraTimelineCache m_cache;
    QString m_cameraId;
    QList<EventModel> m_events;
    PageLoad m_load;
    int m_selectedIndex = 0;
    bool m_caching = false;
    std::optional<QString> m_cachedPath;
    std::optional<QString> m_cacheMessage;
};

} // namespace kestrune
