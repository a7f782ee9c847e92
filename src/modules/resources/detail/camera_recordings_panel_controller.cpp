/*
 * Feeds the recordings view of one camera: it reads the newest events, keeps the filtered timeline
 * in m_events, and works out the rows and the selected event's details from that list whenever
 * they are asked for. Selecting an event looks up its cached media and then reads the timeline
 * again quietly; saving fetches the media through the cache. Work that waits runs in detached
 * coroutines, which test a guarded pointer or the load ticket before they touch the controller
 * again. Selection indexes refer to the stored order of m_events, not to the reversed order of the
 * rows.
 */
#include "modules/resources/detail/camera_recordings_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "modules/automation/automation_formats.h"
#include "modules/resources/detail/resource_detail_controller.h"
#include "shared/formatters/kestrune_date_time_format.h"

#include <QUrl>

#include <algorithm>

namespace kestrune {

CameraRecordingsPanelController::CameraRecordingsPanelController(QObject *parent)
    : CameraRecordingsPanelController(resourceDetailBackend(), parent)
{}

// Members are initialised in the order the header declares them, so m_backend is filled before
// m_cache reads it; the parameter has been moved from by then. The reload callback drops whatever
// the read throws.
CameraRecordingsPanelController::CameraRecordingsPanelController(ResourceDetailBackend backend,
                                                                 QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_cache(m_backend.cameraCacheRoot,
              m_backend.mediaClient ? m_backend.mediaClient : createHttpClient())
    , m_load(this, [this] { detach(reload(true), [](std::exception_ptr) {}); })
{
    m_load.markComplete();
}

void CameraRecordingsPanelController::setCameraId(const QString &id)
{
    // m_cameraId is handed over so that the load replaces it; nothing else here assigns it.
    m_load.setKey(m_cameraId, id, [this] { Q_EMIT cameraIdChanged(); });
}

// Each row carries its position in m_events, so the view can pass it to select() unchanged: three
// events give rows with the indexes 2, 1, 0.
QVariantList CameraRecordingsPanelController::rows() const
{
    QVariantList rows;
    rows.reserve(m_events.size());
    // The counter is signed, so an empty list starts at -1 and the loop does not run.
    for (qsizetype i = m_events.size() - 1; i >= 0; --i) {
        const EventModel &event = m_events.at(i);
        const std::optional<QString> url = eventPayloadUrl(event.data);
        rows << QVariantMap{
            {QStringLiteral("index"), int(i)},
            {QStringLiteral("title"), cameraEventTitle(event.type)},
            {QStringLiteral("time"), KestruneDateTimeFormat::formatDateTime(event.createdAt)},
            {QStringLiteral("hasUrl"), url.has_value()},
            {QStringLiteral("url"), url.value_or(QString())},
            {QStringLiteral("canOpen"),
             url && ResourceDetailController::isOpenableUrl(*url)}};
    }
    return rows;
}

// Clamped on reading because a reload can shorten the list under a stored index: a stored 7 with 5
// events reads as 4. The empty list is handled first, since the upper bound would be -1 and
// std::clamp needs low <= high.
int CameraRecordingsPanelController::selectedIndex() const
{
    if (m_events.isEmpty())
        return 0;
    return std::clamp(m_selectedIndex, 0, int(m_events.size()) - 1);
}

// The pointer leads into m_events and dies when a reload replaces the list, so it must not be used
// after a co_await.
const EventModel *CameraRecordingsPanelController::selected() const
{
    if (m_events.isEmpty())
        return nullptr;
    return &m_events.at(selectedIndex());
}

QString CameraRecordingsPanelController::selectedTitle() const
{
    const EventModel *event = selected();
    return event ? cameraEventTitle(event->type) : QString();
}

QString CameraRecordingsPanelController::selectedTime() const
{
    const EventModel *event = selected();
    return event ? KestruneDateTimeFormat::formatDateTime(event->createdAt) : QString();
}

QString CameraRecordingsPanelController::selectedUrl() const
{
    const EventModel *event = selected();
    return event ? eventPayloadUrl(event->data).value_or(QString()) : QString();
}

bool CameraRecordingsPanelController::selectedOpenable() const
{
    return ResourceDetailController::isOpenableUrl(selectedUrl());
}

bool CameraRecordingsPanelController::selectedIsImage() const
{
    const QString url = selectedUrl();
    return !url.isEmpty() && isImageUrl(url);
}

// Empty when nothing is selected, when the data is not a JSON object, and for an object without
// members.
QString CameraRecordingsPanelController::selectedPayload() const
{
    const EventModel *event = selected();
    if (!event || !event->data.is_object() || event->data.empty())
        return {};
    return json::indented(event->data);
}

// Counts from 1 in stored order, so the last of 5 events (index 4) reads "5 / 5" although its row
// comes first.
QString CameraRecordingsPanelController::positionLabel() const
{
    return QString::number(selectedIndex() + 1) + QStringLiteral(" / ") +
           QString::number(m_events.size());
}

QString CameraRecordingsPanelController::automationLocation() const
{
    const EventModel *event = selected();
    return cameraRuleLocation(m_cameraId,
                              event ? std::optional<QString>(event->type) : std::nullopt);
}

void CameraRecordingsPanelController::select(int index)
{
    detach(selectAndLookUp(index), [](std::exception_ptr) {});
}

void CameraRecordingsPanelController::refresh()
{
    m_load.reload();
}

// No error handler is needed for a failed download: cacheSelected() turns it into the cache
// message.
void CameraRecordingsPanelController::saveSelected()
{
    detach(cacheSelected());
}

void CameraRecordingsPanelController::openUrl(const QString &url)
{
    // The address comes from the daemon: never file: or a scheme handler.
    if (ResourceDetailController::isOpenableUrl(url) && m_backend.openUrl)
        m_backend.openUrl(QUrl(url, QUrl::TolerantMode));
}

QCoro::Task<> CameraRecordingsPanelController::reload(bool fromScratch)
{
    QPointer self(this);
    co_await reloadFlow(self, fromScratch);
}

QCoro::Task<>
CameraRecordingsPanelController::reloadFlow(QPointer<CameraRecordingsPanelController> self,
                                            bool fromScratch)
{
    // Read before begin() changes the state, so the extra signal goes out only when loading was
    // off before.
    const bool wasLoading = self->m_load.loading();
    const PageLoad::Ticket ticket =
        fromScratch ? self->m_load.begin() : self->m_load.beginQuietly();
    if (fromScratch && !wasLoading)
        Q_EMIT self->eventsChanged();
    const auto read = self->m_backend.resourceEvents;
    const QString cameraId = self->m_cameraId;
    const int limit = eventLimit;
    // Only the newest 100 events of the camera are looked at, before the filter.
    const QList<EventModel> newest = co_await read(limit, cameraId);
    // The only test between the wait and the next use of self, so it has to stay directly behind
    // the read.
    if (!ticket)
        co_return;
    const QString context =
        self->m_backend.activeContext ? self->m_backend.activeContext() : QStringLiteral("all");
    self->m_events = cameraTimeline(newest, context);
    // Finished before the signal, because loading and the rows are both announced by
    // eventsChanged.
    self->m_load.finish(ticket, self->m_events.isEmpty() ? PageLoad::Status::empty
                                                         : PageLoad::Status::data);
    Q_EMIT self->eventsChanged();
    // The index may be the same, but it can now stand for another event.
    Q_EMIT self->selectionChanged();
}

// Out-of-range indexes are clamped: with 5 events, -1 selects 0 and 12 selects 4.
QCoro::Task<> CameraRecordingsPanelController::selectAndLookUp(int index)
{
    QPointer<CameraRecordingsPanelController> self(this);
    if (m_events.isEmpty())
        co_return;
    m_selectedIndex = std::clamp(index, 0, int(m_events.size()) - 1);
    Q_EMIT selectionChanged();
    // Id, camera and cache are copied into the coroutine, since the list may be replaced or the
    // controller destroyed during the lookup.
    const QString eventId = m_events.at(m_selectedIndex).id;
    const QString cameraId = m_cameraId;
    const CameraTimelineCache cache = m_cache;
    const std::optional<QString> path = co_await cache.cachedPath(eventId, cameraId);
    if (!self)
        co_return;
    self->m_cachedPath = path;
    Q_EMIT self->cacheChanged();
    co_await reloadFlow(self, false);
}

QCoro::Task<> CameraRecordingsPanelController::cacheSelected()
{
    QPointer<CameraRecordingsPanelController> self(this);
    const EventModel *event = selected();
    const QString url = selectedUrl();
    if (!event || url.isEmpty() || m_caching)
        co_return;
    // Set before the first wait, so a second call meanwhile returns at the test above.
    m_caching = true;
    m_cacheMessage.reset();
    Q_EMIT cacheChanged();
    const QString eventId = event->id;
    const QString cameraId = m_cameraId;
    const CameraTimelineCache cache = m_cache;
    std::optional<QString> path;
    QString failure;
    try {
        path = co_await cache.cacheRemoteMedia(eventId, cameraId, url);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (path) {
        self->m_cachedPath = path;
        self->m_cacheMessage = QStringLiteral("Saved locally");
    } else {
        self->m_cacheMessage = QStringLiteral("Cache failed: ") + failure;
    }
    // Success and failure both pass here, so saving is possible again after either.
    self->m_caching = false;
    Q_EMIT self->cacheChanged();
}

} // namespace kestrune
