#include "core/media/mpv_camera_backend.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/logging/kestrune_logger.h"
#include "core/common/url_credentials.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QLibrary>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <clocale>
#include <mutex>

namespace kestrune {

namespace {

/// The libmpv functions the player uses, resolved from the loaded library.
struct MpvApi
{
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property_string) setPropertyString = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_get_property_string) getPropertyString = nullptr;
    decltype(&mpv_free) free = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    decltype(&mpv_render_context_create) renderCreate = nullptr;
    decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
    decltype(&mpv_render_context_update) renderUpdate = nullptr;
    decltype(&mpv_render_context_render) renderRender = nullptr;
    decltype(&mpv_render_context_free) renderFree = nullptr;
};

std::mutex loadMutex;
MpvApi loadedApi;
std::atomic<bool> apiLoaded{false};

const MpvApi &api()
{
    if (!apiLoaded.load())
        throw StateError(QStringLiteral("libmpv is not loaded"));
    return loadedApi;
}

QString mpvError(int status)
{
    return QString::fromUtf8(api().errorString(status));
}

} // namespace

void loadLibmpv()
{
    std::lock_guard lock(loadMutex);
    if (apiLoaded.load())
        return;
    // Kept for the life of the process: libmpv cannot be unloaded safely.
    static QLibrary library;
    library.setFileNameAndVersion(QStringLiteral("mpv"), 2);
    if (!library.load())
        throw PlainException(QStringLiteral("Video library unavailable: ") + library.errorString());
    MpvApi a;
    bool missing = false;
    auto resolve = [&](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
        missing = missing || !slot;
    };
    resolve(a.create, "mpv_create");
    resolve(a.initialize, "mpv_initialize");
    resolve(a.terminateDestroy, "mpv_terminate_destroy");
    resolve(a.setOptionString, "mpv_set_option_string");
    resolve(a.setPropertyString, "mpv_set_property_string");
    resolve(a.setProperty, "mpv_set_property");
    resolve(a.getPropertyString, "mpv_get_property_string");
    resolve(a.free, "mpv_free");
    resolve(a.command, "mpv_command");
    resolve(a.observeProperty, "mpv_observe_property");
    resolve(a.requestLogMessages, "mpv_request_log_messages");
    resolve(a.waitEvent, "mpv_wait_event");
    resolve(a.setWakeupCallback, "mpv_set_wakeup_callback");
    resolve(a.errorString, "mpv_error_string");
    resolve(a.renderCreate, "mpv_render_context_create");
    resolve(a.renderSetUpdateCallback, "mpv_render_context_set_update_callback");
    resolve(a.renderUpdate, "mpv_render_context_update");
    resolve(a.renderRender, "mpv_render_context_render");
    resolve(a.renderFree, "mpv_render_context_free");
    if (missing)
        throw PlainException(
            QStringLiteral("Video library unavailable: libmpv lacks the render API"));
    loadedApi = a;
    apiLoaded.store(true);
}

bool isLibmpvLoaded()
{
    return apiLoaded.load();
}

namespace mpv {

/// The libmpv core. Render contexts hold it too, so it is destroyed only after the last of
/// them has been freed (on its render thread), as libmpv requires.
struct Core
{
    explicit Core(mpv_handle *h)
        : handle(h)
    {}
    ~Core() { api().terminateDestroy(handle); }
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    mpv_handle *handle;
    std::atomic<int> renderContexts{0};
};

/// Relays libmpv's "new frame" callback (any thread) to whoever draws.
struct UpdateRelay
{
    std::function<void()> onUpdate;
    static void call(void *self) { static_cast<UpdateRelay *>(self)->onUpdate(); }
};

class RenderContext
{
public:
    RenderContext(std::shared_ptr<Core> core, mpv_render_param *params,
                  std::function<void()> onUpdate)
        : m_core(std::move(core))
        , m_relay(std::make_unique<UpdateRelay>(UpdateRelay{std::move(onUpdate)}))
    {
        const int status = api().renderCreate(&m_context, m_core->handle, params);
        if (status < 0)
            throw PlainException(QStringLiteral("Video output failed: ") + mpvError(status));
        api().renderSetUpdateCallback(m_context, &UpdateRelay::call, m_relay.get());
        m_core->renderContexts.fetch_add(1);
    }
    ~RenderContext()
    {
        // Freed here, on the thread that made it, before the core can go.
        api().renderFree(m_context);
        m_core->renderContexts.fetch_sub(1);
    }
    RenderContext(const RenderContext &) = delete;
    RenderContext &operator=(const RenderContext &) = delete;

    mpv_render_context *get() const { return m_context; }

private:
    std::shared_ptr<Core> m_core;
    std::unique_ptr<UpdateRelay> m_relay;
    mpv_render_context *m_context = nullptr;
};

class GlRenderer : public CameraGlRenderer
{
public:
    GlRenderer(std::shared_ptr<Core> core, CameraFrameSource::GetProcAddress getProcAddress,
               void *procContext, std::function<void()> onUpdate)
    {
        mpv_opengl_init_params gl{getProcAddress, procContext};
        int advancedControl = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        m_context = std::make_unique<RenderContext>(std::move(core), params, std::move(onUpdate));
    }

    void render(unsigned int fbo, QSize size) override
    {
        mpv_opengl_fbo target{int(fbo), size.width(), size.height(), 0};
        // An offscreen framebuffer already has its origin at the bottom: no flip.
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        api().renderRender(m_context->get(), params);
    }

private:
    std::unique_ptr<RenderContext> m_context;
};

class SoftwareRenderer : public CameraSoftwareRenderer
{
public:
    SoftwareRenderer(std::shared_ptr<Core> core, std::function<void()> onUpdate)
    {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        m_context = std::make_unique<RenderContext>(std::move(core), params, std::move(onUpdate));
    }

    bool render(void *pixels, QSize size, qsizetype stride) override
    {
        int dimensions[2] = {size.width(), size.height()};
        size_t bytesPerLine = size_t(stride);
        char format[] = "bgr0";
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dimensions},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &bytesPerLine},
                                     {MPV_RENDER_PARAM_SW_POINTER, pixels},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        return api().renderRender(m_context->get(), params) >= 0;
    }

private:
    std::unique_ptr<RenderContext> m_context;
};

/// libmpv calls this from its own thread: it only hands the work to the UI thread (a queued
/// call to an object deleted meanwhile is dropped by Qt).
struct Wakeup
{
    MpvCameraBackend *target;
    static void call(void *self)
    {
        QMetaObject::invokeMethod(static_cast<Wakeup *>(self)->target, "drainEvents",
                                  Qt::QueuedConnection);
    }
};

class FrameSource : public CameraFrameSource
{
public:
    explicit FrameSource(std::shared_ptr<Core> core)
        : m_core(std::move(core))
    {}

    std::unique_ptr<CameraGlRenderer> createGlRenderer(GetProcAddress getProcAddress,
                                                       void *procContext,
                                                       std::function<void()> onUpdate) override
    {
        return std::make_unique<GlRenderer>(m_core, getProcAddress, procContext,
                                            std::move(onUpdate));
    }

    std::unique_ptr<CameraSoftwareRenderer>
    createSoftwareRenderer(std::function<void()> onUpdate) override
    {
        return std::make_unique<SoftwareRenderer>(m_core, std::move(onUpdate));
    }

private:
    std::shared_ptr<Core> m_core;
};

} // namespace mpv

std::shared_ptr<MpvCameraBackend> MpvCameraBackend::create(const CameraBackendConfig &config,
                                                           VideoOutput output)
{
    const MpvApi &mpvApi = api();
    mpv_handle *handle = mpvApi.create();
    if (!handle)
        throw PlainException(QStringLiteral("Video player could not be created"));
    auto core = std::make_shared<mpv::Core>(handle);

    const QByteArray buffer = QByteArray::number(config.demuxerBufferBytes);
    const QByteArray whitelist =
        "protocol_whitelist=[" + config.protocolWhitelist.join(u',').toUtf8() + "]";
    const QList<QPair<QByteArray, QByteArray>> options{
        {"vo", config.videoOutput.toUtf8()},
        {"demuxer-max-bytes", buffer},
        {"demuxer-max-back-bytes", buffer},
        {"demuxer-lavf-o", whitelist},
        {"volume", config.startMuted ? "0" : "100"},
        // Nothing from the user's mpv set-up, no scripts and no helpers that fetch or run
        // code: a stream URL from the network must not reach youtube-dl or Lua.
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
        {"idle", "yes"},
        {"keep-open", "no"},
    };
    for (const auto &[name, value] : options) {
        const int status = mpvApi.setOptionString(handle, name.constData(), value.constData());
        if (status < 0)
            kestruneLogger().warning(QStringLiteral("Video player option %1 refused: %2")
                                         .arg(QString::fromUtf8(name), mpvError(status)));
    }
    const int initialized = mpvApi.initialize(handle);
    if (initialized < 0)
        throw PlainException(QStringLiteral("Video player could not start: ") +
                             mpvError(initialized));
    const QByteArray level = config.logLevel.toUtf8();
    mpvApi.requestLogMessages(handle, level.constData());
    mpvApi.observeProperty(handle, 0, "width", MPV_FORMAT_INT64);
    mpvApi.observeProperty(handle, 0, "height", MPV_FORMAT_INT64);
    mpvApi.observeProperty(handle, 0, "pause", MPV_FORMAT_FLAG);
    mpvApi.observeProperty(handle, 0, "idle-active", MPV_FORMAT_FLAG);
    mpvApi.observeProperty(handle, 0, "paused-for-cache", MPV_FORMAT_FLAG);

    std::shared_ptr<MpvCameraBackend> backend(new MpvCameraBackend(core, output));
    backend->m_wakeup = std::make_unique<mpv::Wakeup>(mpv::Wakeup{backend.get()});
    mpvApi.setWakeupCallback(handle, &mpv::Wakeup::call, backend->m_wakeup.get());
    return backend;
}

MpvCameraBackend::MpvCameraBackend(std::shared_ptr<mpv::Core> core, VideoOutput output)
    : m_core(std::move(core))
    , m_output(output)
    , m_frameSource(std::make_shared<mpv::FrameSource>(m_core))
{}

MpvCameraBackend::~MpvCameraBackend()
{
    // libmpv holds its wakeup lock while calling back: once this returns, no call runs.
    api().setWakeupCallback(m_core->handle, nullptr, nullptr);
}

void MpvCameraBackend::check(int status, const QString &what) const
{
    if (status < 0)
        throw PlainException(what + QStringLiteral(": ") + mpvError(status));
}

QCoro::Task<> MpvCameraBackend::createVideoOutput()
{
    if (m_output == VideoOutput::renderApi) {
        // Frames now go to the render API; a surface attaches its render context later.
        check(api().setPropertyString(m_core->handle, "vo", "libmpv"), QStringLiteral("vo"));
        api().setPropertyString(m_core->handle, "hwdec", "auto-safe");
    }
    m_hasVideoOutput = true;
    co_return;
}

QCoro::Task<> MpvCameraBackend::setPlayerProperty(QString name, QString value)
{
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    check(api().setPropertyString(m_core->handle, n.constData(), v.constData()), name);
    co_return;
}

QCoro::Task<> MpvCameraBackend::setVolume(double volume)
{
    double v = volume;
    check(api().setProperty(m_core->handle, "volume", MPV_FORMAT_DOUBLE, &v),
          QStringLiteral("volume"));
    co_return;
}

QCoro::Task<> MpvCameraBackend::selectNoAudioTrack()
{
    check(api().setPropertyString(m_core->handle, "aid", "no"), QStringLiteral("aid"));
    co_return;
}

QCoro::Task<> MpvCameraBackend::open(QUrl url, HeaderList headers)
{
    // Every request of the stream carries these headers; the user agent also goes through
    // libmpv's own option so that no request falls back to libmpv's default.
    QList<QByteArray> lines;
    for (const auto &[name, value] : headers) {
        lines << (name + QStringLiteral(": ") + value).toUtf8();
        if (name.compare(QStringLiteral("User-Agent"), Qt::CaseInsensitive) == 0) {
            const QByteArray agent = value.toUtf8();
            check(api().setPropertyString(m_core->handle, "user-agent", agent.constData()),
                  QStringLiteral("user-agent"));
        }
    }
    std::vector<mpv_node> items(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        items[size_t(i)].format = MPV_FORMAT_STRING;
        items[size_t(i)].u.string = lines[i].data();
    }
    mpv_node_list list{int(items.size()), items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    check(api().setProperty(m_core->handle, "http-header-fields", MPV_FORMAT_NODE, &node),
          QStringLiteral("http-header-fields"));

    if (m_output == VideoOutput::renderApi && m_core->renderContexts.load() == 0) {
        // Video needs a render context before the file opens, else libmpv drops the track.
        QElapsedTimer waited;
        waited.start();
        const auto step = std::chrono::milliseconds(20);
        while (m_core->renderContexts.load() == 0) {
            if (waited.elapsed() > m_contextTimeout.count())
                throw PlainException(QStringLiteral("No video surface to draw the stream"));
            co_await delay(step);
        }
    }
    const QByteArray target = url.toString(QUrl::FullyEncoded).toUtf8();
    // Paused until play(), so that opening and starting stay two steps.
    check(api().setPropertyString(m_core->handle, "pause", "yes"), QStringLiteral("pause"));
    const char *args[] = {"loadfile", target.constData(), "replace", nullptr};
    check(api().command(m_core->handle, args), QStringLiteral("loadfile"));
}

QCoro::Task<> MpvCameraBackend::play()
{
    check(api().setPropertyString(m_core->handle, "pause", "no"), QStringLiteral("pause"));
    co_return;
}

QCoro::Task<> MpvCameraBackend::stop()
{
    const char *args[] = {"stop", nullptr};
    check(api().command(m_core->handle, args), QStringLiteral("stop"));
    co_return;
}

std::shared_ptr<CameraFrameSource> MpvCameraBackend::frameSource()
{
    return m_frameSource;
}

QString MpvCameraBackend::propertyText(const QString &name) const
{
    const QByteArray n = name.toUtf8();
    char *value = api().getPropertyString(m_core->handle, n.constData());
    if (!value)
        return {};
    const QString text = QString::fromUtf8(value);
    api().free(value);
    return text;
}

void MpvCameraBackend::drainEvents()
{
    const MpvApi &mpvApi = api();
    int width = videoWidth();
    int height = videoHeight();
    for (;;) {
        mpv_event *event = mpvApi.waitEvent(m_core->handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto *property = static_cast<mpv_event_property *>(event->data);
            const QByteArray name(property->name);
            if (property->format == MPV_FORMAT_INT64 && name == "width")
                width = int(*static_cast<int64_t *>(property->data));
            else if (property->format == MPV_FORMAT_INT64 && name == "height")
                height = int(*static_cast<int64_t *>(property->data));
            else if (property->format == MPV_FORMAT_NONE && (name == "width" || name == "height"))
                (name == "width" ? width : height) = 0;
            else if (property->format == MPV_FORMAT_FLAG && name == "pause")
                m_paused = *static_cast<int *>(property->data) != 0;
            else if (property->format == MPV_FORMAT_FLAG && name == "idle-active")
                m_idle = *static_cast<int *>(property->data) != 0;
            else if (property->format == MPV_FORMAT_FLAG && name == "paused-for-cache")
                setBuffering(*static_cast<int *>(property->data) != 0);
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            auto *message = static_cast<mpv_event_log_message *>(event->data);
            // libmpv names the stream with its user information ("Failed to open
            // rtsp://admin:secret@..."): never on the screen or in the log.
            const QString text = withoutUrlCredentials(QStringLiteral("%1: %2").arg(
                QString::fromUtf8(message->prefix), QString::fromUtf8(message->text).trimmed()));
            if (message->log_level <= MPV_LOG_LEVEL_ERROR)
                Q_EMIT errorOccurred(text);
            else
                kestruneLogger().debug(QStringLiteral("[mpv] ") + text);
            break;
        }
        case MPV_EVENT_END_FILE: {
            auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR)
                Q_EMIT errorOccurred(QStringLiteral("Failed to open the stream: ") +
                                     mpvError(end->error));
            break;
        }
        default:
            break;
        }
    }
    setVideoSize(width, height);
    setPlaying(!m_paused && !m_idle);
}

} // namespace kestrune

namespace kestrune {

QCoro::Task<> ensureKestruneMediaKit()
{
    static bool ran = false;
    if (ran && isLibmpvLoaded())
        co_return;
    // libmpv parses numbers with the C library and refuses to start under a locale whose
    // decimal separator is not a dot.
    std::setlocale(LC_NUMERIC, "C");
    if (!isLibmpvLoaded()) {
        // Loading takes some 150 ms of dynamic linking: off the UI thread.
        QFuture<QString> loading = QtConcurrent::run([]() -> QString {
            try {
                loadLibmpv();
                return {};
            } catch (const KestruneException &e) {
                return e.message();
            } catch (...) {
                return errorText(std::current_exception());
            }
        });
        const QString failure = co_await loading;
        if (!failure.isEmpty())
            throw PlainException(failure);
    }
    ran = true;
}

} // namespace kestrune
