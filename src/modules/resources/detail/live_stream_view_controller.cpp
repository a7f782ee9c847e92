/*
 * Plays one live camera stream on a shared player and reports when no picture comes. start()
 * acquires a lease on the player, connects to its backend signals, waits for the video to be
 * mounted and begins an attempt, while a timer keeps telling the player where on the page the
 * video belongs. A positive video size ends the wait successfully; a player error, the watchdog or
 * the first-frame wait ends it with an error and playbackFailed. Attempts are numbered so that a
 * coroutine of an outdated one stops at its next check. A new URL or type restarts playback on the
 * same lease, and dispose() ends everything for good.
 */
#include "modules/resources/detail/live_stream_view_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/logging/kestrune_logger.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace kestrune {

const QString LiveStreamViewController::rebuildHint = QStringLiteral(
    "Video engine failed to load. Stop the app and run a full rebuild (hot reload is not enough "
    "for native video libraries).");

LiveStreamViewController::LiveStreamViewController(QObject *parent)
    : LiveStreamViewController(resourceDetailBackend(), Timings{}, parent)
{}

LiveStreamViewController::LiveStreamViewController(ResourceDetailBackend backend, Timings timings,
                                                   QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_timings(timings)
{
    // A child, so that a test can see it run out.
    m_watchdog.setParent(this);
    // The timer is a member that also has a parent. Its own destructor runs before the QObject
    // base deletes children and takes it off the child list, so it is not deleted twice.
    m_watchdog.setObjectName(QStringLiteral("watchdog"));
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_disposed || m_videoReady)
            return;
        // An error already set is kept, because the player's own text says more than a timeout
        // does.
        if (!m_error)
            setError(QStringLiteral("Stream timed out. Trying alternate format or tap Retry."));
        notifyPlaybackFailed();
    });
    connect(&m_viewportTimer, &QTimer::timeout, this,
            &LiveStreamViewController::publishViewportRect);
}

LiveStreamViewController::~LiveStreamViewController()
{
    dispose();
}

KestruneCameraPlayer *LiveStreamViewController::player() const
{
    // Looked up on each call and null when the backend has no player callback, so callers test the
    // result.
    return m_backend.cameraPlayer ? m_backend.cameraPlayer() : nullptr;
}

void LiveStreamViewController::setSourceUrl(const QString &url)
{
    // An unchanged URL must return here, or a repeated assignment would restart a running stream.
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT sourceChanged();
    scheduleRestart();
}

void LiveStreamViewController::setSourceType(const QString &type)
{
    if (type == m_type)
        return;
    m_type = type;
    Q_EMIT sourceChanged();
    scheduleRestart();
}

void LiveStreamViewController::setSurface(QQuickItem *item)
{
    if (item == m_surface)
        return;
    // No restart is needed: the next tick of the viewport timer reads the new item.
    m_surface = item;
    Q_EMIT surfaceChanged();
}

bool LiveStreamViewController::isIgnorableError(const QString &text)
{
    const QString lower = text.toLower();
    // "decoding" does not contain "decode", so "decoding audio" needs its own test; the last test
    // catches the two words in any order and distance.
    return lower.contains(QLatin1String("decoding audio")) ||
           lower.contains(QLatin1String("audio decoder")) ||
           (lower.contains(QLatin1String("audio")) && lower.contains(QLatin1String("decode")));
}

bool LiveStreamViewController::isHardwareDecoderNotice(const QString &text)
{
    // With hardware decoding on "auto", the player probes each decoder API and says so when
    // one is missing, then decodes in software.
    static const QLatin1String apis[] = {QLatin1String("cuda"),   QLatin1String("nvdec"),
                                         QLatin1String("vaapi"),  QLatin1String("libva"),
                                         QLatin1String("vdpau"),  QLatin1String("hwdec"),
                                         QLatin1String("avhwdevicecontext")};
    const QString lower = text.toLower();
    return std::any_of(std::begin(apis), std::end(apis),
                       [&](QLatin1String api) { return lower.contains(api); });
}

void LiveStreamViewController::start()
{
    // Runs once per controller. Until then the setters only store their values, because
    // scheduleRestart does nothing before m_started is set.
    if (m_started || m_disposed)
        return;
    m_started = true;
    detach(bootstrapFlow(this));
}

// Static with a QPointer, because the controller can be destroyed during any co_await; self is
// therefore tested again after each one before it is used.
QCoro::Task<> LiveStreamViewController::bootstrapFlow(QPointer<LiveStreamViewController> self)
{
    KestruneCameraPlayer *player = self->player();
    QPointer<KestruneCameraPlayer> guard(player);
    try {
        if (!player)
            throw StateError(QStringLiteral("Camera player is not available"));
        const CameraPlayerLease lease = co_await player->acquire();
        // dispose() ran during the wait and found no m_lease to give back, so the lease just
        // granted must be released here or the player would stay taken.
        if (!self || self->m_disposed) {
            if (guard)
                detach(guard->release(lease));
            co_return;
        }
        CameraBackend *binding = player->backend().get();
        // m_lease is not set yet, so dispose() would not return this lease either; it is released
        // on the spot.
        if (!binding) {
            detach(player->release(lease));
            self->setError(QStringLiteral("Video engine failed to initialize."));
            self->notifyPlaybackFailed();
            co_return;
        }
        // From here on dispose() releases the lease. The signals are connected before playback
        // begins, so an early error or video size is not missed.
        self->m_lease = lease;
        self->attachSubscriptions(binding);
        self->startViewportTracking();
        co_await player->waitForVideoMounted();
        // During the wait the controller may have been disposed of or the lease may have ended;
        // playing then would disturb whoever uses the player next.
        if (!self || self->m_disposed || !lease.isActive())
            co_return;
        self->m_statusText = QStringLiteral("Connecting to stream...");
        Q_EMIT self->stateChanged();
        self->startPlayback();
    } catch (...) {
        const QString text = kestrune::errorText(std::current_exception());
        kestruneLogger().warning(QStringLiteral("Camera stream initialization failed: ") + text);
        if (self && !self->m_disposed) {
            self->setError(rebuildHint + QStringLiteral("\n\n") + text);
            self->notifyPlaybackFailed();
        }
    }
}

void LiveStreamViewController::startViewportTracking()
{
    m_viewportTimer.stop();
    // Published once right away, so the player does not wait a full interval for its first
    // rectangle.
    publishViewportRect();
    m_viewportTimer.start(m_timings.viewportInterval);
}

// Repeated by a timer because a scrolling ancestor moves the item in the scene without changing
// the item's own geometry. An error or a hidden surface clears the rectangle; a surface without a
// window or a size leaves the last one in place.
void LiveStreamViewController::publishViewportRect()
{
    if (m_disposed)
        return;
    KestruneCameraPlayer *p = player();
    if (!p)
        return;
    if (m_error) {
        p->setViewportRect(std::nullopt);
        return;
    }
    if (!m_surface || !m_surface->window())
        return;
    // A page covered by another one hides its box: no video may cover the page on top.
    if (!m_surface->isVisible()) {
        p->setViewportRect(std::nullopt);
        return;
    }
    if (m_surface->width() <= 0 || m_surface->height() <= 0)
        return;
    // The clip goes first, so a rectangle is not published ahead of the clip that belongs to it.
    p->setViewportClip(visibleArea(m_surface));
    // The item's origin is mapped to the scene and its own size added: a 640 by 360 item whose
    // corner lies at (20, 80) gives the rectangle (20, 80, 640, 360).
    const QPointF topLeft = m_surface->mapToScene(QPointF(0, 0));
    p->setViewportRect(QRectF(topLeft, QSizeF(m_surface->width(), m_surface->height())));
}

// In a 400 by 800 window, a scroll area at y 56 that is 400 wide and 700 high narrows the result
// to (0, 56, 400, 700). Without a window the area starts empty, and intersecting keeps it empty.
QRectF LiveStreamViewController::visibleArea(const QQuickItem *item)
{
    // The video is drawn above every page, so it must be cut to what the page itself shows:
    // the window, narrowed by each clipping or scrolling ancestor (the page's scroll area
    // ends under the top bar).
    QRectF area(QPointF(0, 0), item->window() ? QSizeF(item->window()->size()) : QSizeF());
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        // The Flickable class is not in Qt's public headers, so it is recognised by its class
        // name. It narrows the area even when its clip property is off.
        if (up->clip() || up->inherits("QQuickFlickable"))
            area &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    }
    return area;
}

void LiveStreamViewController::attachSubscriptions(CameraBackend *backend)
{
    // Old connections go first, so attaching again does not deliver each signal twice.
    detachSubscriptions();
    m_binding = backend;
    m_subscriptions << connect(backend, &CameraBackend::errorOccurred, this,
                               &LiveStreamViewController::onPlayerError);
    m_subscriptions << connect(backend, &CameraBackend::playingChanged, this, [this](bool playing) {
        if (m_disposed)
            return;
        m_statusText = playing ? QStringLiteral("Receiving stream...")
                               : QStringLiteral("Connecting to stream...");
        updateDebugStatus();
        Q_EMIT stateChanged();
    });
    m_subscriptions << connect(backend, &CameraBackend::bufferingChanged, this, [this] {
        if (!m_disposed)
            updateDebugStatus();
    });
    // The two numbers become optionals here; updateVideoDimensions decides which of them count.
    m_subscriptions << connect(
        backend, &CameraBackend::videoSizeChanged, this,
        [this](int width, int height) { updateVideoDimensions(width, height); });
}

void LiveStreamViewController::detachSubscriptions()
{
    // A slot written as a lambda cannot be named in a disconnect, so the stored handles are what
    // ends these connections. as_const keeps the loop from detaching the list.
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
}

void LiveStreamViewController::onPlayerError(const QString &text)
{
    // The filters run from quietest to loudest: audio decoding trouble is dropped without a log
    // line, a hardware decoder notice goes to the debug log, and any other text becomes the shown
    // error and a reported failure.
    if (m_disposed || text.isEmpty() || isIgnorableError(text))
        return;
    if (isHardwareDecoderNotice(text)) {
        kestruneLogger().debug(QStringLiteral("Camera stream decoder: ") + text);
        return;
    }
    kestruneLogger().warning(QStringLiteral("Camera stream playback error: ") + text);
    setError(text);
    notifyPlaybackFailed();
}

void LiveStreamViewController::updateVideoDimensions(std::optional<int> width,
                                                     std::optional<int> height)
{
    if (m_disposed)
        return;
    // A zero, negative or absent value leaves the stored one alone. Before any size is known, (0,
    // 0) only refreshes the debug line, while (1920, 1080) fills both and marks the video ready.
    if (width && *width > 0)
        m_videoWidth = width;
    if (height && *height > 0)
        m_videoHeight = height;
    if (m_videoWidth && m_videoHeight) {
        markVideoReady();
        return;
    }
    if (m_binding)
        updateDebugStatus();
}

void LiveStreamViewController::markVideoReady()
{
    // Later size signals stop here, so the log line and the state change come once per playback
    // start.
    if (m_disposed || m_videoReady)
        return;
    m_watchdog.stop();
    kestruneLogger().info(QStringLiteral("Camera stream video frames rendering (") + m_type +
                          QLatin1Char(')'));
    m_videoReady = true;
    // publishViewportRect withholds the rectangle while an error is set; with the error cleared,
    // the next viewport tick brings it back.
    m_error.reset();
    if (m_binding)
        updateDebugStatus();
    Q_EMIT stateChanged();
}

void LiveStreamViewController::updateDebugStatus()
{
    if (!m_binding)
        return;
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    // A size received by signal wins over the backend's current one. A typical result is "HLS ·
    // playing=true · buffering=false · 1920x1080".
    const int width = m_videoWidth.value_or(m_binding->videoWidth());
    const int height = m_videoHeight.value_or(m_binding->videoHeight());
    m_debugStatus = m_type.toUpper() + QStringLiteral(" \u00b7 playing=") +
                    flag(m_binding->isPlaying()) + QStringLiteral(" \u00b7 buffering=") +
                    flag(m_binding->isBuffering()) + QStringLiteral(" \u00b7 ") +
                    QString::number(width) +
                    QLatin1Char('x') + QString::number(height);
    if (KestruneCameraPlayer *p = player())
        p->setViewportStatus(m_debugStatus);
    Q_EMIT stateChanged();
}

void LiveStreamViewController::setError(std::optional<QString> error)
{
    // m_error is stored first because publishViewportRect reads it to decide whether to withdraw
    // the rectangle.
    m_error = std::move(error);
    // An error withdraws the rectangle at once, so no video covers it.
    publishViewportRect();
    Q_EMIT stateChanged();
}

void LiveStreamViewController::notifyPlaybackFailed()
{
    // The player error, the watchdog and the first-frame wait can all report the same broken
    // stream; this latch lets one signal through until restartFlow clears it.
    if (m_failureNotified)
        return;
    m_failureNotified = true;
    Q_EMIT playbackFailed();
}

void LiveStreamViewController::startPlayback()
{
    if (m_disposed || !m_lease || !m_lease->isActive())
        return;
    // The new number makes a playFlow still waiting from before fail its current() test and return
    // without touching the state.
    const int attempt = ++m_playbackAttempt;
    // Started before the play call, so it also covers a call that never returns. Starting a
    // running timer begins its full time again.
    m_watchdog.start(m_timings.watchdog);
    detach(playFlow(this, attempt));
}

QCoro::Task<> LiveStreamViewController::playFlow(QPointer<LiveStreamViewController> self,
                                                 int attempt)
{
    // False once the controller is gone or disposed of, a newer attempt has begun, or the lease
    // has ended; tested after each wait.
    const auto current = [&self, attempt] {
        return self && !self->m_disposed && self->m_playbackAttempt == attempt && self->m_lease &&
               self->m_lease->isActive();
    };
    // Everything up to the first co_await runs inside startPlayback, which has just checked the
    // lease, so self and m_lease can be read directly. The values are copied because they may
    // change or vanish during the waits.
    KestruneCameraPlayer *player = self->player();
    const CameraPlayerLease lease = *self->m_lease;
    const QString type = self->m_type;
    const QString url = self->m_url;
    const auto poll = self->m_timings.framePoll;
    const qint64 frameWait = self->m_timings.firstFrameWait.count();
    try {
        if (!player)
            throw StateError(QStringLiteral("Camera player is not initialized"));
        co_await player->playLiveStream(lease, type, url);
        if (!current())
            co_return;
        self->updateDebugStatus();
        QElapsedTimer clock;
        clock.start();
        // m_videoReady is set by the size signal, so this loop only watches for it. The clock
        // starts when playLiveStream returns, whereas the watchdog counts from before that call.
        while (clock.elapsed() < frameWait) {
            if (!current() || self->m_videoReady)
                co_return;
            co_await delay(poll);
        }
        // The last delay may run past the limit and end the loop without another look, and frames
        // may have arrived during it.
        if (!current() || self->m_videoReady)
            co_return;
        if (!self->m_error)
            self->setError(QStringLiteral(
                "Stream connected but no video frames yet. Trying alternate format..."));
        self->notifyPlaybackFailed();
    } catch (...) {
        const QString text = kestrune::errorText(std::current_exception());
        kestruneLogger().warning(QStringLiteral("Camera stream setup failed: ") + text);
        // A failure of an outdated attempt is logged above but must not put its error on the
        // stream that replaced it.
        if (self && !self->m_disposed && self->m_playbackAttempt == attempt) {
            self->setError(text);
            self->notifyPlaybackFailed();
        }
    }
}

void LiveStreamViewController::scheduleRestart()
{
    if (!m_started || m_restartPending)
        return;
    // The URL and the type arrive one after the other: one restart for both.
    m_restartPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the restart begins, so a change that arrives while the old stream is
        // stopping schedules another one. Having this as the timer's context drops the call if the
        // controller is destroyed first.
        m_restartPending = false;
        detach(restartFlow(this));
    });
}

QCoro::Task<> LiveStreamViewController::restartFlow(QPointer<LiveStreamViewController> self)
{
    // While bootstrapFlow still waits for its lease there is nothing to stop, and startPlayback
    // will read the new URL and type itself.
    if (!self || self->m_disposed || !self->m_lease)
        co_return;
    // All three must be reset: a leftover m_videoReady would make the new playFlow return at once,
    // and a leftover m_failureNotified would keep its failure from being reported.
    self->m_videoReady = false;
    self->m_error.reset();
    self->m_failureNotified = false;
    self->m_statusText = QStringLiteral("Refreshing stream...");
    Q_EMIT self->stateChanged();
    KestruneCameraPlayer *player = self->player();
    const CameraPlayerLease lease = *self->m_lease;
    if (player)
        co_await player->stopForLease(lease);
    // Stopping is a wait like the others, so the controller and the lease are tested again before
    // a new attempt begins.
    if (self && !self->m_disposed && lease.isActive())
        self->startPlayback();
}

// Safe to repeat: the destructor calls it again after an explicit call. The flag is set first, so
// late timer and signal handlers return at their first test, and the raised attempt number ends a
// waiting playFlow.
void LiveStreamViewController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_playbackAttempt;
    m_watchdog.stop();
    m_viewportTimer.stop();
    detachSubscriptions();
    KestruneCameraPlayer *p = player();
    if (!p)
        return;
    // The rectangle, status and clip are cleared before the lease is released, so the clearing
    // cannot undo what a later holder publishes.
    p->setViewportRect(std::nullopt, false);
    p->setViewportStatus(std::nullopt, false);
    p->setViewportClip(std::nullopt, false);
    if (m_lease) {
        const CameraPlayerLease lease = *m_lease;
        // m_lease is emptied before the release begins, so nothing here can use the lease once it
        // is being given back; the release is not waited for.
        m_lease.reset();
        detach(p->release(lease));
    }
}

} // namespace kestrune
