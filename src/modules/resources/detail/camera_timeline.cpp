/*
 * Picks camera events out of an event list, words them for display and keeps local copies of their
 * media on disk. The free functions hold the rules for matching, sorting and naming and touch
 * neither network nor disk. The cache class builds each path from the folder its root callback
 * gives, the camera id and the event id, and both ids must pass isSafeCacheComponent before they
 * become part of a path. Its methods are coroutines that copy what they need from the object
 * before a long wait.
 */
#include "modules/resources/detail/camera_timeline.h"

#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/services/active_context.h"
#include "core/storage/app_files_io.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace kestrune {

namespace {

// The name table starts at 0 and months at 1, so month 3 and day 5 read names[2] and give "Mar 5".
// The time is made local first, so an event close to midnight UTC can show the neighbouring day.
QString monthDay(const DateTime &time)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime::Fields f = time.toLocal().fields();
    return QLatin1String(names[f.month - 1]) + QLatin1Char(' ') + QString::number(f.day);
}

// The throwing form of isSafeCacheComponent, for callers that cannot go on without a usable id;
// `what` only words the message.
void checkId(const QString &id, const char *what)
{
    if (!isSafeCacheComponent(id))
        throw ArgumentError(
            QStringLiteral("Invalid %1 id for the media cache: %2").arg(QLatin1String(what), id));
}

} // namespace

bool isCameraEvent(const QString &type)
{
    // Lower case plus a substring search lets the word stand anywhere in the type, in any case.
    const QString lower = type.toLower();
    return lower.contains(QLatin1String("motion")) || lower.contains(QLatin1String("snapshot")) ||
           lower.contains(QLatin1String("recording")) || lower.contains(QLatin1String("clip"));
}

QString cameraEventTitle(const QString &type)
{
    // The tests run from top to bottom, so a type holding both "motion" and "clip" is titled
    // "Motion". An unrecognised type comes back unchanged, in its own case.
    const QString lower = type.toLower();
    if (lower.contains(QLatin1String("motion")))
        return QStringLiteral("Motion");
    if (lower.contains(QLatin1String("snapshot")))
        return QStringLiteral("Snapshot");
    if (lower.contains(QLatin1String("recording")) || lower.contains(QLatin1String("clip")))
        return QStringLiteral("Recording");
    return type;
}

std::optional<QString> eventPayloadUrl(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    // The order is the preference: still images come before clips, and the general names last.
    // With an empty "snapshot_url" and a filled "clip_url", the search passes over the first and
    // returns the second.
    for (const char *key : {"snapshot_url", "image_url", "decrypt_image_url", "clip_url",
                            "recording_url", "url", "media_url"}) {
        const auto it = data.find(key);
        if (it != data.end() && it->is_string() && !it->get<std::string>().empty())
            return json::qs(it->get<std::string>());
    }
    return std::nullopt;
}

bool isImageUrl(const QString &url)
{
    // The marker may stand anywhere in the URL, so a query after ".jpg" does not hide it.
    const QString lower = url.toLower();
    for (const char *marker : {".jpg", ".jpeg", ".png", ".webp", "image"}) {
        if (lower.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

QList<EventModel> cameraTimeline(const QList<EventModel> &newestEvents,
                                 const QString &activeContext)
{
    QList<EventModel> timeline;
    for (const EventModel &event : newestEvents) {
        if (matchesContext(activeContext, event.contextId) && isCameraEvent(event.type))
            timeline << event;
    }
    // Stable, so events with the same creation time keep the order they had in the input.
    std::stable_sort(
        timeline.begin(), timeline.end(),
        [](const EventModel &a, const EventModel &b) { return a.createdAt.isBefore(b.createdAt); });
    return timeline;
}

QString cameraTimelineSummary(const QList<EventModel> &timeline)
{
    // first() and last() need a non-empty list. Only the two ends are read for the dates, so the
    // list must already be sorted.
    if (timeline.isEmpty())
        return QStringLiteral("0 events");
    return QString::number(timeline.size()) + QStringLiteral(" events \u00b7 ") +
           monthDay(timeline.first().createdAt) + QStringLiteral(" \u2013 ") +
           monthDay(timeline.last().createdAt);
}

QString cachedMediaExtension(const QUrl &url)
{
    // Only the path counts, so a dot in the host or the query is never taken for an extension. A
    // last segment "a.b.mp4" gives ".mp4".
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = segments.isEmpty() ? QStringLiteral("media") : segments.last();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A value of -1 means no dot and 0 a name such as ".jpg" that is nothing but an extension; a
    // dot in last place, as in "clip.", leaves nothing after it.
    if (dot <= 0 || dot == name.size() - 1)
        return QStringLiteral(".bin");
    const QString extension = name.mid(dot);
    // Only a plain extension: anything else would change the file's name on disk.
    for (const QChar c : extension.mid(1)) {
        if (!c.isLetterOrNumber())
            return QStringLiteral(".bin");
    }
    return extension;
}

bool isSafeCacheComponent(const QString &id)
{
    // Only the exact names "." and ".." are refused, so an id with a dot inside, such as "cam.1",
    // still passes.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") &&
           !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           !id.contains(QChar(0));
}

// cachedPath tries these in order: if an event has both a ".jpg" and a ".mp4" copy, the ".jpg" is
// returned.
const QStringList CameraTimelineCache::lookupExtensions = {
    QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"), QStringLiteral(".mp4"),
    QStringLiteral(".bin")};

CameraTimelineCache::CameraTimelineCache(std::function<QCoro::Task<QString>()> root,
                                         std::shared_ptr<HttpClient> httpClient,
                                         qint64 maxMediaBytes)
    : m_root(std::move(root))
    , m_http(std::move(httpClient))
    , m_maxMediaBytes(maxMediaBytes)
{}

QCoro::Task<QString> CameraTimelineCache::dirFor(QString cameraId) const
{
    checkId(cameraId, "camera");
    // The copy lives in the coroutine frame, so the callback and its captures last through the
    // wait even if the cache object is destroyed meanwhile.
    const auto root = m_root;
    const QString base = co_await root();
    co_return QDir(base).filePath(cameraId);
}

QCoro::Task<std::optional<QString>> CameraTimelineCache::cachedPath(QString eventId,
                                                                    QString cameraId) const
{
    // Tested here because dirFor would throw for a bad camera id, while a lookup just reports that
    // nothing is cached.
    if (!isSafeCacheComponent(eventId) || !isSafeCacheComponent(cameraId))
        co_return std::nullopt;
    const QString folder = co_await dirFor(cameraId);
    for (const QString &extension : lookupExtensions) {
        const QString path = QDir(folder).filePath(eventId + extension);
        const bool found = co_await appfiles::exists(path);
        if (found)
            co_return path;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> CameraTimelineCache::cacheRemoteMedia(QString eventId, QString cameraId,
                                                           QString url) const
{
    checkId(eventId, "event");
    const QString folder = co_await dirFor(cameraId);
    co_await appfiles::ensureDirectory(folder);
    // Strict mode makes a malformed URL invalid, where Qt's tolerant default would try to repair
    // it.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Only web media: a file or another scheme would copy whatever it names into the cache.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw ArgumentError(QStringLiteral("Unsupported media URL scheme: ") + scheme);
    if (!parsed.isValid() || parsed.host().isEmpty())
        throw FormatException(QStringLiteral("Invalid media URL: ") + url);
    const QString file = QDir(folder).filePath(eventId + cachedMediaExtension(parsed));
    HttpRequest request;
    request.url = parsed.toString(QUrl::FullyEncoded);
    request.saveTo = file;
    request.maxReplyBytes = m_maxMediaBytes;
    // A clip may take long on a slow link, but not for ever.
    request.timeouts.receive = defaultDownloadTime;
    request.timeouts.total = defaultDownloadTime;
    // A local copy of the shared pointer keeps the client alive until the transfer ends, whatever
    // happens to the cache object.
    const auto http = m_http;
    co_await http->send(request);
    co_return file;
}

} // namespace kestrune
