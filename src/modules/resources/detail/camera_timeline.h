#pragma once

#include "core/common/json.h"
#include "core/models/event_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class HttpClient;

// The rules of a camera's recordings timeline.
/// Motion, snapshot, recording and clip events.
bool isCameraEvent(const QString &type);
QString cameraEventTitle(const QString &type);
/// The first non-empty media URL of an event's data.
std::optional<QString> eventPayloadUrl(const Json &data);
bool isImageUrl(const QString &url);
/// The camera events among the newest ones read, in the active context, oldest first.
QList<EventModel> cameraTimeline(const QList<EventModel> &newestEvents,
                                 const QString &activeContext);
/// "n events · Mar 5 – Mar 7" over a timeline (oldest first), dates in US English.
QString cameraTimelineSummary(const QList<EventModel> &timeline);
/// The extension a cached copy of the media at `url` takes (".jpg"; ".bin" without one).
QString cachedMediaExtension(const QUrl &url);
/// Whether an id can name a file or folder of the cache: never ".", "..", a separator or NUL.
bool isSafeCacheComponent(const QString &id);

/// The local copies of timeline media: camera-timeline/<camera>/<event><ext> in the data
/// directory. Ids never lead a path out of the camera's folder.
class CameraTimelineCache
{
public:
    static const QStringList lookupExtensions;
    /// Largest media file taken into the cache.
    static constexpr qint64 defaultMaxMediaBytes = qint64(1) << 30;
    /// Longest a download may take, start to end.
    static constexpr std::chrono::minutes defaultDownloadTime{10};

    /// `root` gives the "camera-timeline" folder.
    CameraTimelineCache(std::function<QCoro::Task<QString>()> root,
                        std::shared_ptr<HttpClient> httpClient,
                        qint64 maxMediaBytes = defaultMaxMediaBytes);

    /// The first cached file of the event by the lookup order; none when there is none or an
    /// id is refused.
    QCoro::Task<std::optional<QString>> cachedPath(QString eventId, QString cameraId) const;
    /// Downloads the media and writes it (replacing an earlier copy); the written path. The
    /// body goes straight to a temporary file beside it, never whole into memory.
    QCoro::Task<QString> cacheRemoteMedia(QString eventId, QString cameraId, QString url) const;

private:
    QCoro::Task<QString> dirFor(QString cameraId) const;

    std::function<QCoro::Task<QString>()> m_root;
    std::shared_ptr<HttpClient> m_http;
    qint64 m_maxMediaBytes;
};

} // namespace kestrune
