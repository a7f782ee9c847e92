// Frame time of the topology canvas while panning, zooming and hovering, at 300 and 1,000
// nodes, in a real window (run it under xvfb-run: llvmpipe renders). Each step changes the
// transform (or the hovered card) and waits for the frame to be swapped; prints the median and
// 95th percentile per graph size and gesture beside the floor, the same steps in an empty
// window of the same size measured in the same run, and the load average. Also how long making
// the paint plan takes (once per change of highlight or theme) and how long the first frame
// with every card in view textured takes.
#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_graph_view_controller.h"
#include "shared/themes/kestrune_color_scheme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kestrune;

namespace {

/// About n graph nodes: a provider per 50 resources, routers, hosts and containers on them.
TopologySnapshot makeSnapshot(int n)
{
    TopologySnapshot s;
    for (int p = 0; p < std::max(1, n / 50); ++p) {
        ProviderModel provider;
        provider.id = QStringLiteral("p%1").arg(p);
        provider.name = QStringLiteral("Provider %1").arg(p);
        provider.type = u"docker.engine"_qs;
        s.providers.append(provider);
    }
    QString router;
    QString host;
    for (int i = 0; s.resources.size() + s.providers.size() < n; ++i) {
        ResourceModel r;
        r.id = QStringLiteral("r%1").arg(i);
        r.providerId = s.providers.at(i % s.providers.size()).id;
        r.contextId = u"personal"_qs;
        r.name = QStringLiteral("Resource number %1").arg(i);
        if (i % 40 == 0) {
            r.type = u"network.router"_qs;
            router = r.id;
        } else if (i % 4 == 1) {
            r.type = u"network.host"_qs;
            host = r.id;
            s.relationships.append({r.id, router, u"routed_via"_qs});
        } else {
            r.type = u"container"_qs;
            s.relationships.append({r.id, host, u"runs_on"_qs});
        }
        s.resources.append(r);
    }
    return s;
}

struct Figures
{
    double median;
    double p95;
    /// CPU time of the drawing threads per frame (renderThreadsCpuMs).
    double cpu = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.at(std::min(ms.size() - 1, ms.size() * 95 / 100))};
}

/// CPU time the scene graph's render thread and llvmpipe's rasteriser threads (or the thread
/// pool's) have run so far, in ms. Unlike the wall time of a frame it barely moves with the
/// machine's load: it is the work a frame costs, not how long it waited for a core.
double threadsCpuMs(bool pool)
{
    double ms = 0;
    const QDir tasks(u"/proc/self/task"_qs);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_qs));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        const bool drawing = name.startsWith("llvmpipe") || name.startsWith("QSGRenderThread");
        if (pool ? !name.startsWith("Thread (pooled)") : !drawing)
            continue;
        QFile stat(tasks.filePath(tid + u"/schedstat"_qs));
        if (stat.open(QIODevice::ReadOnly))
            ms += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return ms;
}

double renderThreadsCpuMs()
{
    return threadsCpuMs(false);
}

/// The thread pool's: the plan and the rasterising of images.
double poolCpuMs()
{
    return threadsCpuMs(true);
}

void printLoad()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

/// Shows `window`, then runs `steps` changes, each until its frame is swapped.
Figures swappedFrames(QQuickWindow &window, int steps, const std::function<void(int)> &change)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {0, 0};
    QTest::qWait(50);
    std::vector<double> ms;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    const double cpuBefore = renderThreadsCpuMs();
    for (int i = 0; i < steps; ++i) {
        swapped = false;
        QElapsedTimer timer;
        timer.start();
        change(i);
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Figures f = figures(ms);
    f.cpu = (renderThreadsCpuMs() - cpuBefore) / steps;
    return f;
}

/// The floor: `steps` frames of an empty window of the same size, each asked for and waited
/// for exactly as a canvas step is.
Figures floorFrames(int steps)
{
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(Qt::white);
    return swappedFrames(window, steps, [&](int) { window.update(); });
}

/// Runs `steps` transform changes, each until its frame is on screen. A step that leaves the
/// transform as it was (a clamped zoom) asks for no frame, so it is not counted.
Figures measure(QQuickWindow &window, TopologyGraphViewController &controller,
                const std::function<void(int)> &step, int steps, bool anyChange = false)
{
    std::vector<double> ms;
    bool swapped = false;
    const auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    const double cpuBefore = renderThreadsCpuMs();
    for (int i = 0; i < steps; ++i) {
        swapped = false;
        QElapsedTimer timer;
        timer.start();
        const QTransform before = controller.transform();
        step(i);
        if (!anyChange && controller.transform() == before)
            continue;
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QObject::disconnect(connection);
    const double cpu = renderThreadsCpuMs() - cpuBefore;
    const double frames = double(std::max<size_t>(ms.size(), 1));
    if (ms.empty())
        ms.push_back(0);
    Figures f = figures(ms);
    f.cpu = cpu / frames;
    return f;
}

/// The bound of a tile cache: `layers` grids of textured tiles (`tile` pixels square, 0 for one
/// window-sized texture) covering the window and a tile beyond it, each frame moved by a pan.
/// Opaque tiles (the background drawn in) go through the renderer's opaque pass. Optionally a
/// window-sized rectangle of the background under them, as a canvas draws for its empty cells:
/// a rectangle node (vertex colours, so blended) or a flat-colour one (opaque).
class TileBound : public QQuickItem
{
public:
    enum Under { nothing, blendedRect, opaqueRect };
    int tile = 0;
    int layers = 1;
    bool opaque = true;
    bool nearest = false;
    Under under = nothing;
    QPointF offset;

    TileBound() { setFlag(ItemHasContents, true); }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
    {
        QSGNode *top = old;
        if (!top) {
            top = new QSGNode;
            if (under == blendedRect) {
                QSGRectangleNode *rect = window()->createRectangleNode();
                rect->setRect(boundingRect());
                rect->setColor(Qt::white);
                top->appendChildNode(rect);
            } else if (under == opaqueRect) {
                auto *rect = new QSGGeometryNode;
                auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 4);
                QSGGeometry::updateRectGeometry(geometry, boundingRect());
                auto *material = new QSGFlatColorMaterial;
                material->setColor(Qt::white);
                rect->setGeometry(geometry);
                rect->setMaterial(material);
                rect->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
                top->appendChildNode(rect);
            }
            auto *root = new QSGTransformNode;
            top->appendChildNode(root);
            const int w = tile ? tile : int(width());
            const int h = tile ? tile : int(height());
            QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
            image.fill(opaque ? Qt::white : Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 40; ++i) {
                p.setPen(QColor(90, 90, 120, 200));
                p.drawLine(QPointF(i * 37 % w, 0), QPointF(w - i * 53 % w, h));
                p.fillRect(QRectF(i * 61 % w, i * 29 % h, 120, 48), QColor(63, 81, 181, 230));
            }
            p.end();
            QSGTexture *texture = window()->createTextureFromImage(
                image, opaque ? QQuickWindow::CreateTextureOptions()
                              : QQuickWindow::TextureHasAlphaChannel);
            const int cols = tile ? int(width()) / tile + 2 : 1;
            const int rows = tile ? int(height()) / tile + 2 : 1;
            for (int l = 0; l < layers; ++l) {
                for (int y = 0; y < rows; ++y) {
                    for (int x = 0; x < cols; ++x) {
                        QSGImageNode *node = window()->createImageNode();
                        node->setTexture(texture);
                        node->setOwnsTexture(l == 0 && x == 0 && y == 0);
                        node->setFiltering(nearest ? QSGTexture::Nearest : QSGTexture::Linear);
                        node->setRect(QRectF(x * w, y * h, w, h));
                        root->appendChildNode(node);
                    }
                }
            }
        }
        QTransform t;
        t.translate(offset.x(), offset.y());
        static_cast<QSGTransformNode *>(top->lastChild())->setMatrix(QMatrix4x4(t));
        return top;
    }
};

/// Frames of a TileBound panned by a few pixels each, measured as the floor is.
Figures tileBoundFrames(int tile, int layers, bool opaque, bool nearest, TileBound::Under under,
                        int steps)
{
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(Qt::white);
    TileBound item;
    item.setParentItem(window.contentItem());
    item.setSize(QSizeF(1280, 800));
    item.tile = tile;
    item.layers = layers;
    item.opaque = opaque;
    item.nearest = nearest;
    item.under = under;
    return swappedFrames(window, steps, [&](int i) {
        item.offset = QPointF(i % 2 ? -7 : -14, -3 * (i % 3));
        item.update();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Optional filters, for profiling one case: a node count and a layout ("layered", "force").
    const QStringList args = app.arguments();
    const int onlyNodes = args.size() > 1 ? args.at(1).toInt() : 0;
    const QString onlyLayout = args.size() > 2 ? args.at(2) : QString();
    if (args.value(1) == u"bound"_qs) {
        // What a tile cache could reach: a pan over textured tiles, beside the floor.
        printLoad();
        for (int run = 0; run < 3; ++run) {
            const Figures floor = floorFrames(120);
            std::printf("floor %5.2f / %5.2f cpu %.1f\n", floor.median, floor.p95, floor.cpu);
            struct Case
            {
                int tile, layers;
                bool opaque, nearest;
                TileBound::Under under;
                const char *name;
            };
            constexpr auto none = TileBound::nothing;
            constexpr auto blendedRect = TileBound::blendedRect;
            constexpr auto opaqueRect = TileBound::opaqueRect;
            for (const Case c :
                 {Case{0, 1, true, false, none, "1 window texture, opaque"},
                  Case{0, 1, true, true, none, "1 window texture, opaque, nearest"},
                  Case{0, 1, false, false, none, "1 window texture, blended"},
                  Case{512, 1, true, false, none, "512 tiles, opaque"},
                  Case{512, 1, true, true, none, "512 tiles, opaque, nearest"},
                  Case{512, 1, false, false, none, "512 tiles, blended"},
                  Case{512, 1, true, false, blendedRect, "512 tiles, opaque, blended rect under"},
                  Case{512, 1, true, false, opaqueRect, "512 tiles, opaque, opaque rect under"},
                  Case{512, 1, true, true, blendedRect, "512 tiles, nearest, blended rect under"},
                  Case{512, 1, true, true, opaqueRect, "512 tiles, nearest, opaque rect under"},
                  Case{0, 4, false, false, none, "4 window textures, blended"}}) {
                const Figures f =
                    tileBoundFrames(c.tile, c.layers, c.opaque, c.nearest, c.under, 120);
                std::printf("%-40s %5.2f / %5.2f (%.2fx) cpu %.1f\n", c.name, f.median, f.p95,
                            f.median / floor.median, f.cpu);
            }
        }
        printLoad();
        return 0;
    }
    std::printf("topology canvas, 1280x800 window, median / p95 frame time in ms\n");
    printLoad();
    // Any other node count (17000: the seeded home at scale 500) when asked for.
    const std::vector<int> sizes =
        onlyNodes > 0 ? std::vector<int>{onlyNodes} : std::vector<int>{300, 1000};
    for (const int n : sizes) {
        for (const bool force : {false, true}) {
            if ((onlyNodes && n != onlyNodes) ||
                (!onlyLayout.isEmpty() && onlyLayout != (force ? u"force"_qs : u"layered"_qs)))
                continue;
            TopologyGraphViewController controller(makeSnapshot(n), std::nullopt);
            controller.setColorScheme(
                KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), false, {}));
            controller.setAlgorithm(force ? 1 : 0);
            while (!controller.ready() ||
                   controller.layout()->algorithm != (force ? TopologyLayoutAlgorithm::forceDirected
                                                            : TopologyLayoutAlgorithm::layered))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

            // The floor first, in the same run, so both see the same load.
            const Figures floor = floorFrames(120);

            QQuickWindow window;
            window.resize(1280, 800);
            TopologyCanvas canvas(window.contentItem());
            canvas.setSize(QSizeF(1280, 800));
            canvas.setBackground(Qt::white);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                std::fprintf(stderr, "no window: run under xvfb-run\n");
                return 1;
            }
            controller.setCanvasSize(1280, 800, false);
            QTest::qWait(50);
            // From handing the canvas its drawing to the frame with every card in view.
            QElapsedTimer firstTimer;
            firstTimer.start();
            const double poolBefore = poolCpuMs();
            canvas.setController(&controller);
            bool swapped = false;
            const auto c =
                QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
            // Until a frame after the plan's arrival with nothing pending: that frame asked for
            // the images of the view, if any (far out, the drawing is meshes and asks for none).
            bool planned = false;
            do {
                planned = canvas.planCount() > 0;
                swapped = false;
                // Asked for: the frame that takes the plan may have been swapped already.
                window.update();
                while (!swapped)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            } while (!planned || canvas.texturesPending());
            const double firstMs = double(firstTimer.nsecsElapsed()) / 1e6;
            const double firstPoolMs = poolCpuMs() - poolBefore;
            QObject::disconnect(c);

            QElapsedTimer planTimer;
            planTimer.start();
            for (int i = 0; i < 5; ++i)
                (void)controller.painter().plan();
            const double planMs = double(planTimer.nsecsElapsed()) / 1e6 / 5;
            // A highlight's plan, made from the plan before it as the canvas makes it: hovering
            // a card and leaving it, in turn.
            double highlightMs = 0;
            {
                TopologyPaintPlan previous = controller.painter().plan();
                const auto &layoutNodes = controller.layout()->nodes;
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < 10; ++i) {
                    const TopologyGraphPainter painter(
                        controller.layout(), controller.colorScheme(),
                        i % 2
                            ? std::nullopt
                            : std::optional(layoutNodes.at((i * 7) % layoutNodes.size()).node.id));
                    previous = painter.plan(&previous);
                }
                highlightMs = double(timer.nsecsElapsed()) / 1e6 / 10;
            }

            const char *layout = force ? "force" : "layered";
            // At the fitted scale: the whole drawing in view.
            const Figures fittedPan = measure(
                window, controller,
                [&](int i) { controller.panBy(i % 2 ? -7 : 7, 3 * (i % 3 - 1)); }, 120);
            // Hovering card after card and off again: a new highlight each frame.
            const auto &nodes = controller.layout()->nodes;
            const Figures hover = measure(
                window, controller,
                [&](int i) {
                    if (i % 2) {
                        controller.clearPointer();
                        return;
                    }
                    controller.updatePointer(nodes.at((i * 7) % nodes.size()).rect().center());
                },
                60, true);
            controller.clearPointer();
            // Zoomed in to 1: a part of the drawing, panned across.
            controller.setTransform(QTransform());
            const Figures pan = measure(
                window, controller, [&](int i) { controller.panBy(-6, i % 2 ? -2 : 2); }, 120);
            const Figures zoom = measure(
                window, controller,
                [&](int i) {
                    // In and out in turn: a run of steps one way would stop at the zoom limit.
                    controller.wheel(QPointF(0, i % 2 ? 60 : -60), QPointF(), 640, 400);
                },
                120);
            std::printf("%5d nodes %-7s plan %6.2f | first full frame %7.1f | floor %5.2f / %5.2f "
                        "| pan (fitted) %5.2f / %5.2f | pan (1x) %5.2f / %5.2f | wheel zoom %5.2f "
                        "/ %5.2f | hover %5.2f / %5.2f\n",
                        controller.nodeCount(), layout, planMs, firstMs, floor.median, floor.p95,
                        fittedPan.median, fittedPan.p95, pan.median, pan.p95, zoom.median, zoom.p95,
                        hover.median, hover.p95);
            std::printf(
                "      first full frame: %.0f ms of the thread pool's CPU; a highlight's plan "
                "from the one before: %.1f ms\n",
                firstPoolMs, highlightMs);
            std::printf("      ratio to the floor (medians): pan (fitted) %.2f, pan (1x) %.2f, "
                        "zoom %.2f, hover %.2f\n",
                        fittedPan.median / floor.median, pan.median / floor.median,
                        zoom.median / floor.median, hover.median / floor.median);
            std::printf("      CPU ms per frame of the render and rasteriser threads: floor %.1f | "
                        "pan (fitted) %.1f | pan (1x) %.1f | wheel zoom %.1f | hover %.1f\n",
                        floor.cpu, fittedPan.cpu, pan.cpu, zoom.cpu, hover.cpu);
            window.hide();
            // The bound beside it, against the same floor: the cheapest window of tiles (nearest,
            // as a pan at the tiles' own scale samples) and the filtered one (as a zoom does).
            const Figures nearest = tileBoundFrames(512, 1, true, true, TileBound::nothing, 120);
            const Figures linear = tileBoundFrames(512, 1, true, false, TileBound::nothing, 120);
            std::printf("      bound, 512 tiles, opaque: nearest %.2fx (cpu %.1f), linear %.2fx "
                        "(cpu %.1f)\n",
                        nearest.median / floor.median, nearest.cpu, linear.median / floor.median,
                        linear.cpu);
        }
    }
    printLoad();
    return 0;
}
