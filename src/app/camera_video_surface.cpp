#include "app/camera_video_surface.h"

#include "core/common/errors.h"
#include "core/common/signal_wait.h"
#include "core/logging/kestrune_logger.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQuickWindow>
#include <QtQuick/qquickopenglutils.h>

#include <QCoro/QCoroSignal>

namespace kestrune {

bool useOpenGlForVideo()
{
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") ||
        qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return false;
    // Asked for and missing, OpenGL aborts the first frame. Below 2.0 (indirect GLX over a
    // forwarded display offers 1.4) it has no shaders: every page draws as one flat colour.
    QOpenGLContext probe;
    QString shortfall;
    if (!probe.create()) {
        shortfall = QStringLiteral("No OpenGL context could be made");
    } else if (probe.format().majorVersion() < 2) {
        shortfall = QStringLiteral("The OpenGL context offers version %1.%2, below the 2.0 Qt "
                                   "Quick needs")
                        .arg(probe.format().majorVersion())
                        .arg(probe.format().minorVersion());
    }
    if (!shortfall.isEmpty()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        kestruneLogger().warning(shortfall +
                                 QStringLiteral(": drawing with Qt Quick's software renderer"));
        return true;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    return false;
}

SharedCameraPlayer *SharedCameraPlayer::create(QQmlEngine *, QJSEngine *)
{
    static SharedCameraPlayer *shared = new SharedCameraPlayer;
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(KestruneCameraPlayer::instance(), QJSEngine::CppOwnership);
    return shared;
}

void SharedCameraPlayer::attachWindow(KestruneCameraPlayer *player, QQuickWindow *window)
{
    if (!player || !window)
        return;
    QPointer<QQuickWindow> target(window);
    player->setFrameWaiter([target] { return waitForTwoSwaps(target); });
}

QCoro::Task<> SharedCameraPlayer::waitForTwoSwaps(QPointer<QQuickWindow> target)
{
    // Two swaps: the one in flight and the one that shows the new layout. A window that draws
    // nothing (hidden, minimised) must not hold the stream back for long. The swap is
    // signalled from the render thread, so it may arrive after the time-out.
    for (int i = 0; i < 2 && target; ++i) {
        target->update();
        QQuickWindow *const window = target.data();
        const std::chrono::milliseconds limit(500);
        co_await signalWithin(window, &QQuickWindow::frameSwapped, limit);
    }
}

void RepaintRelay::request()
{
    std::lock_guard lock(m_mutex);
    if (m_item)
        QMetaObject::invokeMethod(m_item, m_slot, Qt::QueuedConnection);
}

void RepaintRelay::detach()
{
    std::lock_guard lock(m_mutex);
    m_item = nullptr;
}

namespace {

class MpvFboRenderer : public QQuickFramebufferObject::Renderer
{
public:
    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *surface = static_cast<CameraVideoSurface *>(item);
        m_window = item->window();
        if (!m_source)
            m_source = surface->frameSource();
        m_relay = surface->relay();
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        ensureContext();
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        ensureContext();
        auto *fbo = framebufferObject();
        if (m_gl) {
            m_gl->render(fbo->handle(), fbo->size());
        } else {
            // No player yet: a black box.
            QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
            QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        }
        // libmpv leaves its own GL state behind; the scene graph expects its own.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    static void *procAddress(void *, const char *name)
    {
        auto *context = QOpenGLContext::currentContext();
        return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
    }

    void ensureContext()
    {
        // The render context lives on this render thread and is freed here too, before the
        // player's core goes (the renderer holds a share of it).
        if (m_gl || !m_source || m_failed)
            return;
        std::weak_ptr<RepaintRelay> relay = m_relay;
        try {
            m_gl = m_source->createGlRenderer(&procAddress, nullptr, [relay] {
                if (auto r = relay.lock())
                    r->request();
            });
        } catch (...) {
            m_failed = true;
            kestruneLogger().warning(QStringLiteral("Camera video surface: ") +
                                     errorText(std::current_exception()));
        }
    }

    QQuickWindow *m_window = nullptr;
    std::shared_ptr<CameraFrameSource> m_source;
    std::shared_ptr<RepaintRelay> m_relay;
    std::unique_ptr<CameraGlRenderer> m_gl;
    bool m_failed = false;
};

/// Makes `item` follow another player: the player's changes call `onChange`. False when it is
/// the same player.
template<typename Item, typename Slot>
bool followPlayer(Item *item, QPointer<KestruneCameraPlayer> &current, KestruneCameraPlayer *next,
                  Slot onChange)
{
    if (current == next)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, item, nullptr);
    current = next;
    if (current)
        QObject::connect(current, &KestruneCameraPlayer::changed, item, onChange);
    return true;
}

std::shared_ptr<CameraFrameSource> sourceOf(KestruneCameraPlayer *player)
{
    if (!player)
        return nullptr;
    auto backend = player->backend();
    return backend ? backend->frameSource() : nullptr;
}

} // namespace

CameraVideoSurface::CameraVideoSurface(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_relay(std::make_shared<RepaintRelay>(this, "update"))
{
    // An offscreen framebuffer has its origin at the bottom, as libmpv draws it.
    setMirrorVertically(false);
}

CameraVideoSurface::~CameraVideoSurface()
{
    m_relay->detach();
}

QQuickFramebufferObject::Renderer *CameraVideoSurface::createRenderer() const
{
    return new MpvFboRenderer;
}

void CameraVideoSurface::setPlayer(KestruneCameraPlayer *player)
{
    if (!followPlayer(this, m_player, player, &QQuickItem::update))
        return;
    update();
    Q_EMIT playerChanged();
}

std::shared_ptr<CameraFrameSource> CameraVideoSurface::frameSource() const
{
    return sourceOf(m_player);
}

CameraSoftwareVideoSurface::CameraSoftwareVideoSurface(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_relay(std::make_shared<RepaintRelay>(this, "renderFrame"))
{
    setFillColor(Qt::black);
    // Nothing to draw before the first frame: a window-sized texture filled with black for a
    // surface mounted at start cost much of the console's own first frame.
    setFlag(ItemHasContents, false);
    connect(this, &QQuickItem::widthChanged, this, &CameraSoftwareVideoSurface::renderFrame);
    connect(this, &QQuickItem::heightChanged, this, &CameraSoftwareVideoSurface::renderFrame);
}

CameraSoftwareVideoSurface::~CameraSoftwareVideoSurface()
{
    m_relay->detach();
    m_renderer.reset();
}

void CameraSoftwareVideoSurface::setPlayer(KestruneCameraPlayer *player)
{
    if (!followPlayer(this, m_player, player, &CameraSoftwareVideoSurface::ensureRenderer))
        return;
    ensureRenderer();
    Q_EMIT playerChanged();
}

void CameraSoftwareVideoSurface::ensureRenderer()
{
    if (m_renderer)
        return;
    auto source = sourceOf(m_player);
    if (!source)
        return;
    std::weak_ptr<RepaintRelay> relay = m_relay;
    try {
        m_renderer = source->createSoftwareRenderer([relay] {
            if (auto r = relay.lock())
                r->request();
        });
    } catch (...) {
        kestruneLogger().warning(QStringLiteral("Camera video surface: ") +
                                 errorText(std::current_exception()));
    }
}

void CameraSoftwareVideoSurface::renderFrame()
{
    if (!m_renderer)
        return;
    const QSize size =
        (QSizeF(width(), height()) * (window() ? window()->devicePixelRatio() : 1)).toSize();
    if (size.isEmpty())
        return;
    if (m_frame.size() != size)
        m_frame = QImage(size, QImage::Format_RGB32);
    if (!m_renderer->render(m_frame.bits(), size, m_frame.bytesPerLine()))
        return;
    // libmpv leaves the padding byte at zero; Qt reads it as alpha in some paths.
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(m_frame.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] |= 0xff000000u;
    }
    setFlag(ItemHasContents);
    update();
    Q_EMIT frameRendered();
}

void CameraSoftwareVideoSurface::paint(QPainter *painter)
{
    if (!m_frame.isNull())
        painter->drawImage(QRectF(0, 0, width(), height()), m_frame);
}

} // namespace kestrune
