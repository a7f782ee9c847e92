#pragma once

#include "core/media/kestrune_camera_player.h"

#include <QImage>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <mutex>

namespace kestrune {

/// Makes Qt Quick draw with OpenGL, which libmpv's render API needs; call before the first
/// window. Platforms without OpenGL (offscreen) keep their renderer and get the software
/// video surface; where no OpenGL context can be made, or only one below version 2.0, Qt
/// Quick draws with its software renderer, which is logged. True when it fell back to the
/// software renderer.
bool useOpenGlForVideo();

/// The shared player as QML sees it (it is made in C++, never in QML).
struct KestruneCameraPlayerForeign
{
    Q_GADGET
    QML_FOREIGN(kestrune::KestruneCameraPlayer)
    QML_NAMED_ELEMENT(KestruneCameraPlayer)
    QML_UNCREATABLE("The camera player is shared by the whole process")
};

/// Where QML finds the process-wide camera player.
class SharedCameraPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kestrune::KestruneCameraPlayer *player READ player CONSTANT)

public:
    static SharedCameraPlayer *create(QQmlEngine *, QJSEngine *);
    KestruneCameraPlayer *player() const { return KestruneCameraPlayer::instance(); }

    /// Lets the player wait for two frames of `window` before a stream starts.
    Q_INVOKABLE void attachWindow(kestrune::KestruneCameraPlayer *player, QQuickWindow *window);
    static QCoro::Task<> waitForTwoSwaps(QPointer<QQuickWindow> target);

private:
    SharedCameraPlayer() = default;
};

/// Asks an item to repaint from any thread, until the item goes.
class RepaintRelay
{
public:
    RepaintRelay(QQuickItem *item, const char *slot)
        : m_item(item)
        , m_slot(slot)
    {}
    void request();
    void detach();

private:
    std::mutex m_mutex;
    QQuickItem *m_item;
    const char *m_slot;
};

/// The video of the shared player drawn with OpenGL: libmpv renders into the item's
/// framebuffer object on the render thread.
class CameraVideoSurface : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kestrune::KestruneCameraPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit CameraVideoSurface(QQuickItem *parent = nullptr);
    ~CameraVideoSurface() override;

    Renderer *createRenderer() const override;
    KestruneCameraPlayer *player() const { return m_player; }
    void setPlayer(KestruneCameraPlayer *player);
    std::shared_ptr<CameraFrameSource> frameSource() const;
    std::shared_ptr<RepaintRelay> relay() const { return m_relay; }

Q_SIGNALS:
    void playerChanged();

private:
    QPointer<KestruneCameraPlayer> m_player;
    std::shared_ptr<RepaintRelay> m_relay;
};

/// The same video drawn by libmpv's software renderer into an image: for scene graphs
/// without OpenGL (the offscreen platform of the tests).
class CameraSoftwareVideoSurface : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kestrune::KestruneCameraPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit CameraSoftwareVideoSurface(QQuickItem *parent = nullptr);
    ~CameraSoftwareVideoSurface() override;

    void paint(QPainter *painter) override;
    KestruneCameraPlayer *player() const { return m_player; }
    void setPlayer(KestruneCameraPlayer *player);
    /// The last frame drawn (for tests and screenshots).
    QImage frame() const { return m_frame; }

Q_SIGNALS:
    void playerChanged();
    void frameRendered();

private Q_SLOTS:
    void renderFrame();

private:
    void ensureRenderer();

    QPointer<KestruneCameraPlayer> m_player;
    std::shared_ptr<RepaintRelay> m_relay;
    std::unique_ptr<CameraSoftwareRenderer> m_renderer;
    QImage m_frame;
};

} // namespace kestrune
