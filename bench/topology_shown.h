#pragma once

// "Shown" for the topology page means pixels: every card whose centre is in the canvas has a
// pixel other than the canvas background at or next to its centre, in the frame as drawn.
#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>
#include <cstdlib>
#include <vector>
#include <functional>
#include <utility>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace kestrune::bench {

/// Where the cards in view of `canvas` are, in the window's device pixels, and the colour
/// around them: read while the canvas may be read (the UI thread's turn, or a frame's sync).
struct CardSpots
{
    QColor background;
    std::vector<QPoint> centres;
    bool valid = false;
};

inline CardSpots topologyCardSpots(const TopologyCanvas &canvas)
{
    CardSpots spots;
    TopologyGraphViewController *view = canvas.controller();
    const auto layout = view ? view->layout() : nullptr;
    if (!layout || layout->nodes.isEmpty())
        return spots;
    const qreal dpr = canvas.window() ? canvas.window()->devicePixelRatio() : 1;
    spots.background = canvas.background();
    const QRectF inside = QRectF(QPointF(0, 0), canvas.size()).adjusted(2, 2, -2, -2);
    for (const TopologyLayoutNode &n : layout->nodes) {
        const QPointF c = view->transform().map(n.rect().center());
        if (inside.contains(c))
            spots.centres.push_back((canvas.mapToScene(c) * dpr).toPoint());
    }
    spots.valid = true;
    return spots;
}

/// Whether `image` (the window's pixels; rows from the bottom when `bottomUp`, as OpenGL reads
/// them) has, at or next to every spot, a pixel other than the background.
inline bool topologyCardsIn(const QImage &image, const CardSpots &spots, bool bottomUp)
{
    if (!spots.valid || spots.centres.empty() || image.isNull())
        return false;
    const QColor background = spots.background;
    const QRgb *rows = reinterpret_cast<const QRgb *>(image.constBits());
    const int stride = int(image.bytesPerLine() / sizeof(QRgb));
    const auto differs = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return false;
        const QRgb c = rows[(bottomUp ? image.height() - 1 - y : y) * stride + x];
        return std::abs(qRed(c) - background.red()) > 8 ||
               std::abs(qGreen(c) - background.green()) > 8 ||
               std::abs(qBlue(c) - background.blue()) > 8;
    };
    for (const QPoint &s : spots.centres) {
        bool drawn = false;
        for (int dy = -1; dy <= 1 && !drawn; ++dy) {
            for (int dx = -1; dx <= 1 && !drawn; ++dx)
                drawn = differs(s.x() + dx, s.y() + dy);
        }
        if (!drawn)
            return false;
    }
    return true;
}

/// Whether `image` shows every card in view of `canvas`.
inline bool topologyCardsIn(const QImage &image, const TopologyCanvas &canvas, bool bottomUp)
{
    return topologyCardsIn(image, topologyCardSpots(canvas), bottomUp);
}

/// The same in a grab of the window: a render of its scene as it is now, which is not the frame
/// last swapped (for the look check, not for timing).
inline bool topologyCardsOnScreen(QQuickWindow &window, TopologyCanvas &canvas)
{
    QImage image = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    return topologyCardsIn(image, canvas, false);
}

/// Reads back the frame just drawn, before it is swapped, whenever `wanted` says so, and tells
/// whether it shows the canvas's cards. A grab would render the window again with a newer scene
/// than the frame swapped (crediting that frame with what came later) and hold back the next
/// frame by its own 40 to 60 ms; this costs one read of the frame's pixels, timed so that the
/// caller can leave it out. Needs OpenGL. In the threaded render loop the cards' places are
/// taken as the frame is synchronised (the UI thread held), the pixels read on the render
/// thread; read `frame()` there (at the swap).
class FrameReader
{
public:
    struct Frame
    {
        bool checked = false; // read back and checked
        bool drawn = false;   // every card in view on screen
        qint64 readingNs = 0; // the bench's own time in the frame: to leave out
    };

    explicit FrameReader(QQuickWindow &window) : m_window(window)
    {
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                         [this] {
                             m_frame = {};
                             TopologyCanvas *canvas = m_wanted ? m_wanted() : nullptr;
                             m_spots = canvas ? topologyCardSpots(*canvas) : CardSpots();
                             m_checking = canvas != nullptr;
                         },
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterRendering, &window,
                         [this] { afterRendering(); }, Qt::DirectConnection);
    }

    /// The canvas whose frames to check, or null for none; asked at the end of every frame.
    void setWanted(std::function<TopologyCanvas *()> wanted) { m_wanted = std::move(wanted); }

    /// The frame last drawn: valid from its rendering until the next frame is synchronised
    /// (read it at the swap).
    Frame frame() const { return m_frame; }

    /// The first read of a process builds the rasteriser's conversion code (about 80 ms on
    /// llvmpipe): paid here, before anything is timed.
    void warmUp()
    {
        m_warmUp = true;
        QElapsedTimer timer;
        timer.start();
        while (m_warmUp && timer.elapsed() < 10000) {
            m_window.update();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
    }

private:
    void afterRendering()
    {
        if (!m_checking && !m_warmUp)
            return;
        if (m_window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
            qFatal("reading frames back needs OpenGL");
        QOpenGLContext *context = QOpenGLContext::currentContext();
        if (!context)
            qFatal("no OpenGL context at the end of a frame");
        m_window.beginExternalCommands();
        QOpenGLFunctions *gl = context->functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
        // The frame's own rasterising finishes first, and counts: the swap would wait for it.
        quint32 pixel = 0;
        gl->glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        QElapsedTimer reading;
        reading.start();
        const QSize size = m_window.size() * m_window.devicePixelRatio();
        if (m_image.size() != size) {
            // Touched once here: a new 4 MiB image costs its page faults on every read.
            m_image = QImage(size, QImage::Format_ARGB32);
            m_image.fill(0);
        }
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                         m_image.bits());
        m_window.endExternalCommands();
        m_warmUp = false;
        if (m_checking) {
            m_frame.checked = true;
            m_frame.drawn = topologyCardsIn(m_image, m_spots, true);
        }
        m_frame.readingNs = reading.nsecsElapsed();
    }

    QQuickWindow &m_window;
    std::function<TopologyCanvas *()> m_wanted;
    Frame m_frame;
    QImage m_image;
    CardSpots m_spots;
    bool m_checking = false;
    std::atomic<bool> m_warmUp = false;
};

} // namespace kestrune::bench
