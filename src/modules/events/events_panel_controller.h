#pragma once

#include "modules/events/event_list_model.h"
#include "modules/events/events_panel_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The events panel: the retention setting of the local event cache and the newest events of
/// the active context from the store.
class EventsPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EventListModel *events READ events CONSTANT)
    /// "loading", "empty" or "data".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    /// The text of the retention field; replaced once by the stored value when it arrives.
    Q_PROPERTY(QString retention READ retention WRITE setRetention NOTIFY retentionChanged)
    Q_PROPERTY(bool retentionLoaded READ retentionLoaded NOTIFY retentionChanged)

public:
    static const QString retentionKey;
    /// The newest events read, of every context, before the context filter.
    static constexpr int eventLimit = 100;

    /// Over the backend the application root set.
    explicit EventsPanelController(QObject *parent = nullptr);
    explicit EventsPanelController(EventsPanelBackend backend, QObject *parent = nullptr);
    ~EventsPanelController() override;

    EventListModel *events() const { return m_model; }
    QString status() const { return m_load.statusName(); }
    QString retention() const { return m_retention; }
    void setRetention(const QString &text);
    bool retentionLoaded() const { return m_retentionLoaded; }

    /// Reads the stored retention into the field ("30" when none is stored).
    QCoro::Task<> loadRetention();
    /// Stores the field's text, trimmed and unchecked, and says so.
    QCoro::Task<> saveRetention();
    /// Reads the newest events and keeps those of the active context.
    QCoro::Task<> loadEvents();

    /// Saves; a failure goes to the application's error handling.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void statusChanged();
    void retentionChanged();

private:
    static QCoro::Task<> retentionFlow(QPointer<EventsPanelController> self,
                                       EventsPanelBackend backend);
    static QCoro::Task<> eventsFlow(QPointer<EventsPanelController> self,
                                    EventsPanelBackend backend, PageLoad::Ticket ticket);
    /// What a rebuild does: the events again, and the retention until it has been read.
    void refreshAll();

    EventsPanelBackend m_backend;
    EventListModel *m_model;
    QString m_retention;
    bool m_retentionLoaded = false;
    bool m_retentionSaving = false;
    PageLoad m_load;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
