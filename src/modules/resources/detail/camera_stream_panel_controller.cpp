/*
 * Drives the live view of one camera: it gets the runtime connected, asks the camera's
 * "camera.stream" action for an address, and publishes phase, message and source together through
 * setState(). The constructor only wires callbacks; loading begins with start(), after which new
 * inputs, a retry or a connection change can load again. Both load flows take a ticket from m_load
 * and test it after their waits, so an outdated load does not publish its result. Two fallbacks, a
 * resource sync and the other stream type, are each held to one try by a flag until that flag is
 * cleared.
 */
#include "modules/resources/detail/camera_stream_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/logging/kestrune_logger.h"
#include "core/media/kestrune_camera_player.h"
#include "modules/providers/tuya_camera_reauth.h"
#include "modules/resources/detail/resource_detail_controller.h"
#include "modules/resources/resource_helpers.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>

namespace kestrune {

namespace {

const QString connectingText = QStringLiteral("Connecting to runtime...");

/// The task's result, or the failure `onTimeout` makes once `limit` has passed; the task
/// itself runs on and its late result is dropped.
template<typename T>
QCoro::Task<T> within(QCoro::Task<T> task, std::chrono::milliseconds limit,
                      std::function<std::exception_ptr()> onTimeout)
{
    // Shared by the wrapped task, the timer and the waiting coroutine, so it lives until the last
    // of them lets go. Whichever of task and timer completes `done` first wins; the other sees
    // isDone() and leaves value and error alone.
    struct State
    {
        detail::SharedCompletion done;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    // Task and state are passed as parameters, not captured: parameters are kept in the coroutine
    // frame, while captures would vanish with the temporary lambda at the first suspension.
    detach([](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            T value = co_await std::move(t);
            if (!s->done.isDone()) {
                // The value is stored before complete(), because the waiter reads it as soon as it
                // resumes.
                s->value.emplace(std::move(value));
                s->done.complete();
            }
        } catch (...) {
            if (!s->done.isDone()) {
                s->error = std::current_exception();
                s->done.complete();
            }
        }
    }(std::move(task), state));
    // The timer is not cancelled when the task wins. With a limit of 10 s and a reply after 2 s it
    // still fires at 10 s, finds `done` set and returns.
    QTimer::singleShot(limit, [state, onTimeout] {
        if (state->done.isDone())
            return;
        state->error = onTimeout();
        state->done.complete();
    });
    co_await state->done.wait();
    // `done` is completed only after an error or a value has been set, so without an error the
    // value below can be dereferenced.
    if (state->error)
        std::rethrow_exception(state->error);
    T value = *state->value;
    co_return value;
}

} // namespace

// Requires an object whose "url" is a non-empty string. "type" is optional: absent or null keeps
// the requested type, a string replaces it (an "hls" request answered with "rtsp" yields "rtsp"),
// and anything else is refused with the same exception as a missing address.
StreamSource parseStreamReply(const Json &reply, const QString &requestedType)
{
    const auto noUrl = [] { return PlainException(QStringLiteral("No stream URL returned")); };
    if (!reply.is_object())
        throw noUrl();
    const auto url = reply.find("url");
    if (url == reply.end() || !url->is_string() || url->get<std::string>().empty())
        throw noUrl();
    QString type = requestedType;
    const auto actual = reply.find("type");
    if (actual != reply.end() && !actual->is_null()) {
        if (!actual->is_string())
            throw noUrl();
        type = json::qs(actual->get<std::string>());
    }
    return {json::qs(url->get<std::string>()), type};
}

// "hls" gives "rtsp"; every other type, "rtsp" included, gives "hls".
QString alternateStreamType(const QString &type)
{
    return type == QLatin1String("hls") ? QStringLiteral("rtsp") : QStringLiteral("hls");
}

// Rethrows the stored exception to get at its text, so the pointer must not be null. The decision
// rests on the wording of the message: if the text "Resource not found" changes, the recovery in
// loadFlow() no longer starts.
bool isStaleResourceError(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeApiException &e) {
        text = e.message();
    } catch (...) {
        text = errorText(std::current_exception());
    }
    return text.contains(QLatin1String("Resource not found"));
}

CameraStreamPanelController::CameraStreamPanelController(QObject *parent)
    : CameraStreamPanelController(resourceDetailBackend(), Timings{}, parent)
{}

CameraStreamPanelController::CameraStreamPanelController(ResourceDetailBackend backend,
                                                         Timings timings, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_timings(timings)
    // A failure to start the daemon or to synchronise is not the card's: it stays on
    // "Connecting to runtime..." until a connection change or new inputs load again.
    , m_load(this, [this] {
        detach(loadStream(), [](std::exception_ptr error) {
            kestruneLogger().warning(QStringLiteral("Camera stream connection failed: ") +
                                     errorText(error));
        });
    })
{
    // Nothing loads before start().
    m_load.drop();
    // Remembered so that a notice without an actual change of status is ignored.
    m_lastStatus = status();
    if (m_backend.listenConnection) {
        // The callback holds a guarded pointer, so a notice that arrives after the controller is
        // gone does nothing.
        QPointer<CameraStreamPanelController> self(this);
        m_subscription = m_backend.listenConnection([self] {
            if (self)
                self->onConnectionChanged();
        });
    }
}

// A controller that was never started has set no overlay and leaves the player's alone.
CameraStreamPanelController::~CameraStreamPanelController()
{
    // The host drops the overlay at its next redraw.
    if (m_load.isComplete() && m_backend.cameraPlayer) {
        if (KestruneCameraPlayer *player = m_backend.cameraPlayer())
            player->setViewportOverlaySpec(std::nullopt, false);
    }
}

// Without a status source the runtime counts as disconnected.
RuntimeConnectionStatus CameraStreamPanelController::status() const
{
    return m_backend.connectionStatus ? m_backend.connectionStatus()
                                      : RuntimeConnectionStatus::disconnected;
}

QString CameraStreamPanelController::phaseName() const
{
    switch (m_phase) {
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::error:
        return QStringLiteral("error");
    case Phase::loading:
        break;
    }
    return QStringLiteral("loading");
}

// Only the loading phase shows m_message here; an error has a fixed label.
QString CameraStreamPanelController::label() const
{
    switch (m_phase) {
    case Phase::ready:
        return QStringLiteral("Live stream \u00b7 ") + sourceType().toUpper();
    case Phase::error:
        return QStringLiteral("Stream unavailable");
    case Phase::loading:
        break;
    }
    return m_message.value_or(QStringLiteral("Loading stream..."));
}

// The offer depends on the error text in the message, so rewording that text can make it
// disappear.
bool CameraStreamPanelController::offersTuyaReconnect() const
{
    return m_phase == Phase::error && cameraStreamErrorNeedsTuyaReauth(messageText());
}

// The PTZ flags belong to the resource, so a new id needs them resolved again. Before start() this
// is skipped, because start() resolves them itself.
void CameraStreamPanelController::setResourceId(const QString &id)
{
    if (m_load.setKey(m_resourceId, id, [this] { inputsRenewed(); }) && m_load.isComplete())
        detach(resolvePtzFlags());
}

void CameraStreamPanelController::setReloadToken(int token)
{
    m_load.setReloadToken(token, [this] { inputsRenewed(); });
}

void CameraStreamPanelController::inputsRenewed()
{
    Q_EMIT inputsChanged();
    // New inputs try every fallback again.
    if (m_load.isComplete()) {
        m_alternateTried = false;
        m_staleRecoveryTried = false;
    }
}

void CameraStreamPanelController::setShowPtzInput(bool show)
{
    setFlagInput(m_showPtzInput, m_showPtz, show);
}

void CameraStreamPanelController::setZoomSupportedInput(bool supported)
{
    setFlagInput(m_zoomSupportedInput, m_zoomSupported, supported);
}

// `input` is the value set from outside, `resolved` the one in use. When the input goes from true
// to false, the resolved flag drops at once, and resolveFlow() raises it again if the stored
// resource supports the feature. Before start() only the input is stored.
void CameraStreamPanelController::setFlagInput(bool &input, bool &resolved, bool value)
{
    if (value == input)
        return;
    input = value;
    Q_EMIT inputsChanged();
    if (!m_load.isComplete())
        return;
    // The new input replaces the resolved flag; the stored resource may turn it on again.
    resolved = value;
    Q_EMIT stateChanged();
    detach(resolvePtzFlags());
}

void CameraStreamPanelController::setContext(QQuickItem *item)
{
    if (item == m_context)
        return;
    m_context = item;
    Q_EMIT inputsChanged();
}

// Further calls do nothing. Setters used earlier have only stored their values; once the load is
// marked complete, they resolve flags themselves.
void CameraStreamPanelController::start()
{
    if (m_load.isComplete())
        return;
    m_load.markComplete();
    // The inputs apply at once, so the view need not wait for the resource lookup, which can only
    // add to them.
    m_showPtz = m_showPtzInput;
    m_zoomSupported = m_zoomSupportedInput;
    m_lastStatus = status();
    detach(resolvePtzFlags());
    m_load.reload();
}

// Allows the other stream type again but leaves m_staleRecoveryTried as it is, so a retry does not
// repeat the resource sync; only new inputs clear that flag.
void CameraStreamPanelController::retry()
{
    m_alternateTried = false;
    m_load.retry();
}

void CameraStreamPanelController::reconnectTuya()
{
    detach(reauthenticate());
}

bool CameraStreamPanelController::canOpenSource() const
{
    return m_source && ResourceDetailController::isOpenableUrl(m_source->url);
}

void CameraStreamPanelController::openInDefaultPlayer()
{
    // A stream's address comes from the daemon: file: and scheme handlers stay here.
    if (canOpenSource() && m_backend.openUrl)
        m_backend.openUrl(QUrl(m_source->url, QUrl::TolerantMode));
}

// Replaces all three values before the one signal, so a reader never sees the phase of one state
// with the source of another. Passing std::nullopt clears the former message or source.
void CameraStreamPanelController::setState(Phase phase, std::optional<QString> message,
                                           std::optional<StreamSource> source)
{
    m_phase = phase;
    m_message = std::move(message);
    m_source = std::move(source);
    Q_EMIT stateChanged();
}

QCoro::Task<> CameraStreamPanelController::loadStream()
{
    QPointer self(this);
    co_await loadFlow(self);
}

// Connects if necessary, requests the stream, and after a "Resource not found" synchronises once
// and runs itself again. It is static and works through a guarded pointer, because the controller
// may be destroyed during any of the waits.
QCoro::Task<> CameraStreamPanelController::loadFlow(QPointer<CameraStreamPanelController> self)
{
    if (!self)
        co_return;
    const PageLoad::Ticket ticket = self->m_load.begin();
    const auto current = [&ticket] { return ticket.current(); };
    // Copied into the coroutine, so the calls below do not depend on the controller's members
    // during a wait.
    const ResourceDetailBackend backend = self->m_backend;
    const QString resourceId = self->m_resourceId;

    const RuntimeConnectionStatus before = self->status();
    if (before != RuntimeConnectionStatus::connected) {
        self->setState(Phase::loading, connectingText, std::nullopt);
        // A connection already being made is only waited for; otherwise the runtime has to be
        // started first.
        if (before == RuntimeConnectionStatus::connecting)
            co_await waitForConnection(self);
        else
            co_await ensureRuntimeConnected(self);
        if (!current())
            co_return;
        // The helpers return normally whether or not they succeeded, so the status is read again
        // here.
        if (self->status() != RuntimeConnectionStatus::connected) {
            const RuntimeConfig config = co_await backend.loadConfig();
            if (!current())
                co_return;
            std::optional<QString> message =
                backend.connectionMessage ? backend.connectionMessage() : std::nullopt;
            // The connection's own message goes first; if it is missing or empty, the text depends
            // on whether the runtime is configured at all.
            if (!message || message->isEmpty())
                message = config.isConfigured()
                              ? QStringLiteral("Connect to the runtime to view the stream.")
                              : config.notConfiguredReason();
            self->m_load.finish(ticket, PageLoad::Status::error, message.value_or(QString()));
            self->setState(Phase::error, message, std::nullopt);
            co_return;
        }
    }

    self->setState(Phase::loading, QStringLiteral("Requesting stream from camera..."),
                   std::nullopt);
    // A catch block cannot contain co_await, so the failure is kept and the recovery runs after
    // the block.
    std::exception_ptr failure;
    std::optional<StreamSource> source;
    try {
        source = co_await fetchStreamSource(backend, resourceId, defaultCameraStreamType(),
                                            self->m_timings.streamRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    if (source) {
        if (!current())
            co_return;
        self->m_load.finish(ticket, PageLoad::Status::data);
        self->setState(Phase::ready, std::nullopt, source);
        // Posted to the event loop, so the overlay is set after this flow has given up control.
        // The controller is the timer's context, which stops the call if it is destroyed first.
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->syncPtzOverlay();
        });
        co_return;
    }
    // Logged before the ticket is tested, so the failure of an outdated load still reaches the
    // log.
    kestruneLogger().warning(QStringLiteral("Camera stream load failed: ") + errorText(failure));
    if (!current())
        co_return;
    if (!self->m_staleRecoveryTried && isStaleResourceError(failure)) {
        // Set before the recovery, which bounds the recursion: if the nested run fails in the same
        // way, it skips this branch and reports the error.
        self->m_staleRecoveryTried = true;
        const bool back = co_await recoverStaleResource(backend, resourceId);
        if (!current())
            co_return;
        if (back) {
            // The nested run takes its own ticket and publishes the outcome, so this one must
            // return without finishing its own.
            co_await loadFlow(self);
            co_return;
        }
        const QString text = QStringLiteral("This camera was refreshed after reconnect. Go back "
                                            "to Resources and open it again.");
        self->m_load.finish(ticket, PageLoad::Status::error, text);
        self->setState(Phase::error, text, std::nullopt);
        co_return;
    }
    self->m_load.finish(ticket, PageLoad::Status::error, errorText(failure));
    self->setState(Phase::error, errorText(failure), std::nullopt);
}

// Returns without an error when the runtime is not configured; the caller notices from the status
// and chooses the message. The runtime is started before the sync, and the user id is read between
// the two.
QCoro::Task<>
CameraStreamPanelController::ensureRuntimeConnected(QPointer<CameraStreamPanelController> self)
{
    const RuntimeConnectionStatus now = self->status();
    if (now == RuntimeConnectionStatus::connected)
        co_return;
    const ResourceDetailBackend backend = self->m_backend;
    if (now != RuntimeConnectionStatus::connecting) {
        const RuntimeConfig config = co_await backend.loadConfig();
        if (!config.isConfigured())
            co_return;
        co_await backend.ensureRuntimeStarted();
        const std::optional<QString> userId =
            backend.activeUserId ? backend.activeUserId() : std::nullopt;
        co_await backend.syncIfConfigured(userId);
    }
    // The calls above ran on the copied backend; the wait needs the controller itself, so it is
    // tested first.
    if (self)
        co_await waitForConnection(self);
}

// Ends on any status other than connecting, be it connected, disconnected or error, and also at
// the time limit, so callers must read the status afterwards. The limit is tested between polls:
// with 1000 ms and a poll of 300 ms, the status is read at about 0, 300, 600 and 900 ms and the
// loop ends near 1200 ms.
QCoro::Task<>
CameraStreamPanelController::waitForConnection(QPointer<CameraStreamPanelController> self)
{
    if (!self)
        co_return;
    const auto poll = self->m_timings.connectionPoll;
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = self->m_timings.connectionWait.count();
    while (self && clock.elapsed() < limit) {
        if (self->status() != RuntimeConnectionStatus::connecting)
            co_return;
        co_await delay(poll);
    }
}

// Takes its arguments by value, as they must outlive the waits inside the coroutine. It throws on
// a timeout, on a failed action and on a reply without a usable address. The returned type can
// differ from the requested one, hence both are logged.
QCoro::Task<StreamSource>
CameraStreamPanelController::fetchStreamSource(ResourceDetailBackend backend, QString resourceId,
                                               QString type, std::chrono::milliseconds limit)
{
    Json params = Json::object();
    params["type"] = json::ss(type);
    QCoro::Task<Json> action =
        backend.executeAction(resourceId, QStringLiteral("camera.stream"), params);
    const std::function<std::exception_ptr()> onTimeout = [type] {
        return std::make_exception_ptr(PlainException(
            QStringLiteral("Timed out waiting for stream URL (") + type + QLatin1Char(')')));
    };
    const Json reply = co_await within(std::move(action), limit, onTimeout);
    const StreamSource source = parseStreamReply(reply, type);
    kestruneLogger().info(QStringLiteral("Camera stream URL allocated (requested=") + type +
                          QStringLiteral(" actual=") + source.type + QLatin1Char(')'));
    kestruneLogger().info(QStringLiteral("Camera stream ready for ") + resourceId +
                          QStringLiteral(" (") + source.type + QLatin1Char(')'));
    co_return source;
}

// True only if the resource is present again after the sync. Without a configured runtime nothing
// is synchronised and the result is false.
QCoro::Task<bool> CameraStreamPanelController::recoverStaleResource(ResourceDetailBackend backend,
                                                                    QString resourceId)
{
    const RuntimeConfig config = co_await backend.loadConfig();
    if (!config.isConfigured())
        co_return false;
    co_await backend.sync(config);
    const std::optional<ResourceModel> resource = co_await backend.resourceById(resourceId);
    co_return resource.has_value();
}

// Switches type once, for example from "hls" to "rtsp"; if that fails to play too, this returns at
// once until retry(), new inputs, a relink or a connection change clears the flag. Without a
// source there is no type to switch from.
void CameraStreamPanelController::playbackFailed()
{
    if (m_alternateTried || !m_source)
        return;
    m_alternateTried = true;
    detach(alternateFlow(this, alternateStreamType(m_source->type)));
}

// Does not move the phase to loading, so the card keeps its present state until the request has
// ended.
QCoro::Task<> CameraStreamPanelController::alternateFlow(QPointer<CameraStreamPanelController> self,
                                                         QString type)
{
    if (!self)
        co_return;
    const PageLoad::Ticket ticket = self->m_load.begin();
    const ResourceDetailBackend backend = self->m_backend;
    std::optional<StreamSource> source;
    std::exception_ptr failure;
    try {
        source = co_await fetchStreamSource(backend, self->m_resourceId, type,
                                            self->m_timings.streamRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!source)
        kestruneLogger().warning(QStringLiteral("Camera alternate stream load failed: ") +
                                 errorText(failure));
    // Tested before the result is applied, so a load started meanwhile keeps its own state.
    if (!ticket)
        co_return;
    self->m_load.finish(ticket, source ? PageLoad::Status::data : PageLoad::Status::error,
                        source ? QString() : errorText(failure));
    if (source) {
        self->setState(Phase::ready, std::nullopt, source);
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->syncPtzOverlay();
        });
    } else {
        // The stream that failed stays, so the card offers it to another player.
        self->setState(Phase::error, errorText(failure), self->m_source);
    }
}

// Only one relink runs at a time. The flag stays set through the load that follows a successful
// link, and onConnectionChanged() relies on it.
QCoro::Task<> CameraStreamPanelController::reauthenticate()
{
    if (m_reauthInProgress)
        co_return;
    QPointer<CameraStreamPanelController> self(this);
    m_reauthInProgress = true;
    Q_EMIT stateChanged();
    const auto reconnect = m_backend.reconnectTuya;
    std::exception_ptr failure;
    try {
        bool linked = false;
        if (reconnect) {
            QQuickItem *context = m_context.data();
            linked = co_await reconnect(context);
        }
        if (self && linked) {
            // A fresh link deserves the other stream type again if playback fails.
            self->m_alternateTried = false;
            co_await loadFlow(self);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike. The failure is rethrown only afterwards, since
    // otherwise the flag would stay set and block every later relink.
    if (self) {
        self->m_reauthInProgress = false;
        Q_EMIT self->stateChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CameraStreamPanelController::resolvePtzFlags()
{
    QPointer self(this);
    co_await resolveFlow(self);
}

// A flag ends up true if either the input or the stored resource says so. With the inputs false
// for PTZ and true for zoom, and a resource that shows PTZ, both become true. If both inputs are
// already true, no lookup is made.
QCoro::Task<> CameraStreamPanelController::resolveFlow(QPointer<CameraStreamPanelController> self)
{
    bool showPtz = self->m_showPtzInput;
    bool zoom = self->m_zoomSupportedInput;
    if ((!showPtz || !zoom) && self->m_backend.resourceById) {
        const auto lookup = self->m_backend.resourceById;
        const QString id = self->m_resourceId;
        const std::optional<ResourceModel> resource = co_await lookup(id);
        if (!self)
            co_return;
        if (resource) {
            showPtz = showPtz || showsCameraPtz(*resource);
            zoom = zoom || cameraZoomSupported(*resource);
        }
    }
    if (!self)
        co_return;
    if (showPtz != self->m_showPtz || zoom != self->m_zoomSupported) {
        self->m_showPtz = showPtz;
        self->m_zoomSupported = zoom;
        Q_EMIT self->stateChanged();
    }
    // Runs even when no flag changed, because the overlay also carries the resource id, which may
    // be new.
    self->syncPtzOverlay();
}

// The overlay holds a snapshot of id, zoom flag and connection state, so it has to be set again
// whenever one of them changes. Without PTZ it is removed.
void CameraStreamPanelController::syncPtzOverlay()
{
    KestruneCameraPlayer *player = m_backend.cameraPlayer ? m_backend.cameraPlayer() : nullptr;
    if (!player)
        return;
    if (!m_showPtz) {
        player->setViewportOverlaySpec(std::nullopt);
        return;
    }
    player->setViewportOverlaySpec(CameraViewportOverlaySpec{
        m_resourceId, m_zoomSupported, status() == RuntimeConnectionStatus::connected});
}

void CameraStreamPanelController::onConnectionChanged()
{
    const RuntimeConnectionStatus now = status();
    if (now == m_lastStatus)
        return;
    // Recorded even before start(), so later notices are compared with the latest status.
    m_lastStatus = now;
    if (!m_load.isComplete())
        return;
    syncPtzOverlay();
    // A relink synchronises (the connection comes back meanwhile) and then loads the stream
    // itself: one request for it, not two.
    if (now == RuntimeConnectionStatus::connected && m_phase == Phase::error && !m_load.loading() &&
        !m_reauthInProgress) {
        m_alternateTried = false;
        m_load.reload();
    } else if (now == RuntimeConnectionStatus::error && m_phase != Phase::error) {
        // A connection that breaks under a loading or running stream loads again, and loadFlow()
        // then tries to reconnect or publishes the reason. An error already shown is left
        // standing, and the remaining status changes only update the overlay.
        m_alternateTried = false;
        m_load.reload();
    }
}

} // namespace kestrune
