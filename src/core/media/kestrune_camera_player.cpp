/*
 * Runs one video player that several camera views share. Views take a lease, play under it and
 * release it; these calls pass through runExclusive, which chains them on m_queueTail so that one
 * ends before the next begins. The first acquire builds the backend, and m_backend stays null
 * until its video output is ready. Releasing the last lease stops playback and hides the surface.
 * The viewport, overlay and status setters skip the queue: they change the state at once and,
 * unless told not to, emit changed.
 */
#include "core/media/kestrune_camera_player.h"

#include "core/common/errors.h"
#include "core/logging/kestrune_logger.h"
#include "core/media/mpv_camera_backend.h"

#include <QHashFunctions>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <type_traits>

namespace kestrune {

namespace {

/// Ends with the task, or fails with `message` when it has not ended after `timeout` (the task
/// then runs on, and its result is dropped).
QCoro::Task<> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout, QString message)
{
    // Shared by the wrapped task, the timer and the waiter, because the task or the timer can
    // outlast the waiter. Both complete `done`, so `finished` is what tells a real end from a
    // timeout.
    struct State
    {
        detail::SharedCompletion done;
        std::exception_ptr error;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    // The task and the state are parameters, not captures: parameters live in the coroutine frame,
    // while the lambda object is gone at the end of this statement.
    [](QCoro::Task<> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->finished = true;
        if (!s->done.isDone())
            s->done.complete();
    }(std::move(task), state);
    if (!state->finished) {
        QTimer::singleShot(timeout, [state] {
            if (!state->done.isDone())
                state->done.complete();
        });
    }
    co_await state->done.wait();
    if (!state->finished)
        throw KestruneException(message);
    if (state->error)
        std::rethrow_exception(state->error);
}

/// libmpv's own properties are best effort: a name it does not know is skipped.
QCoro::Task<> trySet(std::shared_ptr<CameraBackend> player, QString name, QString value)
{
    try {
        co_await player->setPlayerProperty(name, value);
    } catch (...) {
        kestruneLogger().debug(QStringLiteral("Camera player property %1 not set: %2")
                                   .arg(name, errorText(std::current_exception())));
    }
}

} // namespace

InvalidStreamUrlError::InvalidStreamUrlError(QString url, QString message)
    : ArgumentError(std::move(message))
    , m_url(std::move(url))
{}

QString InvalidStreamUrlError::textForm() const
{
    // The URL itself stays out of the text: camera URLs often carry credentials.
    return QStringLiteral("Invalid argument (url): ") + message();
}

bool CameraPlayerLease::isActive() const
{
    // A default lease has no owner and is inactive. Otherwise the player's set of ids decides, so
    // all copies of a lease become inactive together. The owner is a plain pointer: ask only while
    // the player exists.
    return m_owner && m_owner->isLeaseActive(m_id);
}

const QStringList &KestruneCameraPlayer::protocolWhitelist()
{
    // Serves twice: playNow checks the URL scheme against it, and ffmpeg receives it as
    // protocol_whitelist. ffmpeg also opens nested protocols, such as tls and tcp beneath https,
    // so those must be listed too.
    static const QStringList list{
        QStringLiteral("udp"),    QStringLiteral("rtp"),  QStringLiteral("tcp"),
        QStringLiteral("tls"),    QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("crypto"), QStringLiteral("rtsp"), QStringLiteral("rtsps")};
    return list;
}

const QString &KestruneCameraPlayer::userAgent()
{
    static const QString agent = QStringLiteral("Kestrune/1.0");
    return agent;
}

KestruneCameraPlayer::Environment KestruneCameraPlayer::defaultEnvironment()
{
    Environment env;
    env.initializeMedia = ensureKestruneMediaKit;
    env.createBackend = [](const CameraBackendConfig &config) -> std::shared_ptr<CameraBackend> {
        return MpvCameraBackend::create(config, MpvCameraBackend::VideoOutput::renderApi);
    };
    return env;
}

KestruneCameraPlayer *KestruneCameraPlayer::instance()
{
    // Never destroyed: the render thread may still hold the video output at exit.
    static KestruneCameraPlayer *player = new KestruneCameraPlayer(defaultEnvironment());
    return player;
}

KestruneCameraPlayer::KestruneCameraPlayer(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_queueTail(std::make_shared<detail::SharedCompletion>())
{
    // The queue starts with a completed tail, so the first operation has nothing to wait for.
    m_queueTail->complete();
}

KestruneCameraPlayer::~KestruneCameraPlayer() = default;

// With calls A, B and C, B waits for A's completion and C for B's. The operation stays in this
// coroutine's frame until it ends, which keeps the captures of a lambda coroutine alive. An
// operation must not await another queued call: that call would wait for this one, and neither
// would end.
template<typename T>
QCoro::Task<T> KestruneCameraPlayer::runExclusive(std::function<QCoro::Task<T>()> operation)
{
    // The tail is swapped before the first suspension, so the queue keeps call order; it
    // completes whatever the operation did, so a failure never blocks the ones behind it.
    auto previous = m_queueTail;
    auto mine = std::make_shared<detail::SharedCompletion>();
    m_queueTail = mine;
    co_await previous->wait();
    struct CompleteOnExit
    {
        std::shared_ptr<detail::SharedCompletion> completion;
        ~CompleteOnExit() { completion->complete(); }
    } guard{mine};
    if constexpr (std::is_void_v<T>) {
        co_await operation();
    } else {
        T result = co_await operation();
        co_return result;
    }
}

QCoro::Task<CameraPlayerLease> KestruneCameraPlayer::acquire()
{
    return runExclusive<CameraPlayerLease>([this] { return acquireNow(); });
}

QCoro::Task<> KestruneCameraPlayer::playLiveStream(CameraPlayerLease lease, QString type,
                                                   QString url)
{
    return runExclusive<void>([this, lease, type, url] { return playNow(lease, type, url); });
}

QCoro::Task<> KestruneCameraPlayer::stopForLease(CameraPlayerLease lease)
{
    return runExclusive<void>([this, lease]() -> QCoro::Task<> {
        if (lease.isActive())
            co_await quiescentStop();
    });
}

QCoro::Task<> KestruneCameraPlayer::release(CameraPlayerLease lease)
{
    return runExclusive<void>([this, lease] { return releaseNow(lease); });
}

QCoro::Task<CameraPlayerLease> KestruneCameraPlayer::acquireNow()
{
    if (m_env.initializeMedia)
        co_await m_env.initializeMedia();
    if (!m_backend) {
        if (!m_creation.isValid())
            m_creation = SharedTask<void>(create());
        co_await m_creation.result();
    }
    // Reached only once a backend exists, so an acquire that failed above uses up no id. The
    // counter is raised first: the first lease gets 1, and the 0 of a default lease is not issued.
    m_lastLeaseId += 1;
    CameraPlayerLease lease(m_lastLeaseId, this);
    m_activeLeaseIds.insert(lease.id());
    setVideoSurfaceVisible(true);
    co_return lease;
}

// Builds the backend in a local and stores it in m_backend only after the video output is ready
// and the signals are forwarded. When the output fails or takes too long, the exception leaves
// m_backend null.
QCoro::Task<> KestruneCameraPlayer::create()
{
    CameraBackendConfig config;
    config.videoOutput = QStringLiteral("null");
    config.logLevel = QStringLiteral("warn");
    config.demuxerBufferBytes = 1024 * 1024;
    config.protocolWhitelist = protocolWhitelist();
    config.startMuted = true;
    std::shared_ptr<CameraBackend> backend = m_env.createBackend(config);
    const auto timeout = m_env.videoOutputTimeout;
    QCoro::Task<> output = backend->createVideoOutput();
    const QString message = QStringLiteral("Timed out waiting for the camera video output (%1 ms)")
                                .arg(timeout.count());
    QCoro::Task<> guarded = withTimeout(std::move(output), timeout, message);
    co_await std::move(guarded);
    connect(backend.get(), &CameraBackend::playingChanged, this,
            &KestruneCameraPlayer::playingChanged);
    connect(backend.get(), &CameraBackend::videoSizeChanged, this,
            &KestruneCameraPlayer::videoSizeChanged);
    connect(backend.get(), &CameraBackend::errorOccurred, this,
            &KestruneCameraPlayer::errorOccurred);
    m_backend = backend;
    // The hasVideoOutput property reads m_backend, so its bindings need a signal now that the
    // backend is set.
    notify();
}

QCoro::Task<> KestruneCameraPlayer::playNow(CameraPlayerLease lease, QString type, QString url)
{
    // A play may have queued behind the release of its own lease; it then ends without an error.
    if (!lease.isActive())
        co_return;
    const QUrl parsed(url, QUrl::TolerantMode);
    // An invalid URL gives an empty scheme, which is not in the whitelist, so it is refused in the
    // same way as "file".
    const QString scheme = parsed.isValid() ? parsed.scheme().toLower() : QString();
    if (!protocolWhitelist().contains(scheme))
        throw InvalidStreamUrlError(
            url, QStringLiteral("Live stream URL scheme \"%1\" is not allowed").arg(scheme));
    if (!m_backend)
        throw StateError(QStringLiteral("Camera player is not initialized"));
    auto player = m_backend;
    setVideoSurfaceVisible(true);
    co_await configureNativeLiveStreamPlayback(player, type);
    if (!lease.isActive())
        co_return;
    const double silent = 0;
    // Volume and audio track are settled before open, so that sound is already off when the stream
    // starts.
    co_await player->setVolume(silent);
    co_await player->selectNoAudioTrack();
    if (!lease.isActive())
        co_return;
    const CameraBackend::HeaderList headers{{QStringLiteral("User-Agent"), userAgent()}};
    co_await player->open(parsed, headers);
    if (!lease.isActive())
        co_return;
    co_await player->play();
}

QCoro::Task<> KestruneCameraPlayer::releaseNow(CameraPlayerLease lease)
{
    m_activeLeaseIds.remove(lease.id());
    // With leases 1 and 2 active, releasing 1 leaves the stream running for 2; releasing 2 then
    // stops it.
    if (!m_activeLeaseIds.isEmpty())
        co_return;
    // A view's release runs on after the view, and may outlive the player too.
    const QPointer<KestruneCameraPlayer> self(this);
    co_await quiescentStop();
    if (!self)
        co_return;
    // Both rectangles are cleared before the surface is hidden, because they send no signal
    // themselves: listeners to the one emitted by the hiding then see the final state.
    m_viewportRect.reset();
    m_viewportClip.reset();
    setVideoSurfaceVisible(false);
}

// Runs inside queued operations, so the pause, 800 ms by default, also holds back the next one. A
// failed stop is only logged and the pause still follows. Backend and pause are copied because the
// player may be destroyed during the waits.
QCoro::Task<> KestruneCameraPlayer::quiescentStop()
{
    if (!m_backend)
        co_return;
    auto player = m_backend;
    const auto pause = m_env.stopPause;
    try {
        co_await player->stop();
    } catch (...) {
        kestruneLogger().debug(QStringLiteral("Camera player stop failed: %1")
                                   .arg(errorText(std::current_exception())));
    }
    // Gives the demuxer and decoder time to wind down before the next stream opens.
    co_await delay(pause);
}

void KestruneCameraPlayer::setVideoSurfaceVisible(bool visible)
{
    if (m_videoSurfaceVisible == visible)
        return;
    m_videoSurfaceVisible = visible;
    notify();
}

void KestruneCameraPlayer::notify()
{
    Q_EMIT changed();
}

// The new rectangle is compared with the stored one, not with the last one passed in, so small
// steps add up: with left at 10.0, 10.3 is ignored but 10.6 is stored. A change between a
// rectangle and none skips the tolerance.
void KestruneCameraPlayer::setViewportRect(std::optional<QRectF> rect, bool notifyListeners)
{
    if (rect == m_viewportRect)
        return;
    if (rect && m_viewportRect) {
        const QRectF &old = *m_viewportRect;
        // Layout jitter below half a pixel is not worth a rebuild of the host.
        if (std::abs(rect->left() - old.left()) < 0.5 && std::abs(rect->top() - old.top()) < 0.5 &&
            std::abs(rect->width() - old.width()) < 0.5 &&
            std::abs(rect->height() - old.height()) < 0.5)
            return;
    }
    m_viewportRect = rect;
    if (notifyListeners)
        notify();
}

void KestruneCameraPlayer::setViewportClip(std::optional<QRectF> clip, bool notifyListeners)
{
    if (clip == m_viewportClip)
        return;
    m_viewportClip = clip;
    if (notifyListeners)
        notify();
}

void KestruneCameraPlayer::setViewportOverlaySpec(std::optional<CameraViewportOverlaySpec> spec,
                                                  bool notifyListeners)
{
    if (spec == m_overlaySpec)
        return;
    m_overlaySpec = std::move(spec);
    // Without this, an overlay set later would open expanded. Replacing one spec with another
    // leaves the flag as it is.
    if (!m_overlaySpec)
        m_ptzOverlayExpanded = false;
    if (notifyListeners)
        notify();
}

void KestruneCameraPlayer::setViewportStatus(std::optional<QString> text, bool notifyListeners)
{
    if (text == m_viewportStatus)
        return;
    m_viewportStatus = std::move(text);
    if (notifyListeners)
        notify();
}

void KestruneCameraPlayer::setPtzOverlayExpanded(bool expanded)
{
    if (expanded == m_ptzOverlayExpanded)
        return;
    m_ptzOverlayExpanded = expanded;
    notify();
}

void KestruneCameraPlayer::setFrameWaiter(std::function<QCoro::Task<>()> waiter)
{
    m_frameWaiter = std::move(waiter);
}

QCoro::Task<> KestruneCameraPlayer::waitForVideoMounted()
{
    if (m_frameWaiter) {
        // Copied because setFrameWaiter may replace the member during the wait, which would
        // destroy the function object still in use.
        auto waiter = m_frameWaiter;
        co_await waiter();
    } else if (m_env.waitForTwoFrames) {
        auto waiter = m_env.waitForTwoFrames;
        co_await waiter();
    } else {
        co_await nextTick();
        co_await nextTick();
    }
}

QCoro::Task<> configureNativeLiveStreamPlayback(std::shared_ptr<CameraBackend> player, QString type)
{
    if (!player || !player->isNativeMpv())
        co_return;
    struct Property
    {
        const char *name;
        const char *value;
    };
    // The order matters: the profile sets a group of options, so it comes first and the entries
    // after it win.
    static constexpr Property common[] = {{"profile", "low-latency"},
                                          {"ao", "no"},
                                          {"audio", "no"},
                                          {"cache", "no"},
                                          {"cache-on-disk", "no"},
                                          {"cache-secs", "0"},
                                          {"demuxer-readahead-secs", "0"},
                                          {"untimed", "yes"}};
    for (const Property &p : common) {
        const QString name = QString::fromLatin1(p.name);
        const QString value = QString::fromLatin1(p.value);
        co_await trySet(player, name, value);
    }
    // ffmpeg's own options go in one list, the whitelist kept: libmpv 0.35 has no property
    // for either. `nobuffer` hands packets on as they arrive; an HLS reader starts at the last
    // segment of the playlist instead of three before it.
    QString lavf = QStringLiteral("protocol_whitelist=[%1],fflags=+nobuffer")
                       .arg(KestruneCameraPlayer::protocolWhitelist().join(u','));
    if (type == QStringLiteral("rtsp")) {
        const QString name = QStringLiteral("rtsp-transport");
        const QString value = QStringLiteral("tcp");
        co_await trySet(player, name, value);
    } else if (type == QStringLiteral("hls")) {
        lavf += QStringLiteral(",live_start_index=-1");
    }
    const QString lavfName = QStringLiteral("demuxer-lavf-o");
    // The list is written in full for each stream, so the start index of an HLS stream does not
    // carry over to the next one. For "hls" it ends in "fflags=+nobuffer,live_start_index=-1". The
    // brackets keep the commas inside the whitelist from being read as separators between options.
    co_await trySet(player, lavfName, lavf);
}

} // namespace kestrune
