// Frame time of the topology canvas while panning and zooming, at 300 and 1,000 nodes, in a
// real window (run it under xvfb-run: llvmpipe renders). Each step changes the transform and
// waits for the frame to be swapped; prints the median and 95th percentile per graph size and
// gesture, and how long making the paint plan takes (once per change of highlight or theme).
#include "modules/resources/topology/topology_canvas.h"
#include "modules/resources/topology/topology_graph_view_controller.h"
#include "shared/themes/kestrune_color_scheme.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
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
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.at(std::min(ms.size() - 1, ms.size() * 95 / 100))};
}

/// Runs `steps` transform changes, each until its frame is on screen. A step that leaves the
/// transform as it was (a clamped zoom) asks for no frame, so it is not counted.
Figures measure(QQuickWindow &window, TopologyGraphViewController &controller,
                const std::function<void(int)> &step, int steps)
{
    std::vector<double> ms;
    bool swapped = false;
    const auto connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    for (int i = 0; i < steps; ++i) {
        swapped = false;
        QElapsedTimer timer;
        timer.start();
        const QTransform before = controller.transform();
        step(i);
        if (controller.transform() == before)
            continue;
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QObject::disconnect(connection);
    if (ms.empty())
        ms.push_back(0);
    return figures(ms);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::printf("topology canvas, 1280x800 window, median / p95 frame time\n");
    for (const int n : {300, 1000}) {
        for (const bool force : {false, true}) {
            TopologyGraphViewController controller(makeSnapshot(n), std::nullopt);
            controller.setColorScheme(
                KestruneColorScheme::fromSeed(QColor(u"#3f51b5"_qs), false, {}));
            controller.setAlgorithm(force ? 1 : 0);
            while (!controller.ready() ||
                   controller.layout()->algorithm != (force ? TopologyLayoutAlgorithm::forceDirected
                                                            : TopologyLayoutAlgorithm::layered))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

            QQuickWindow window;
            window.resize(1280, 800);
            TopologyCanvas canvas(window.contentItem());
            canvas.setSize(QSizeF(1280, 800));
            canvas.setBackground(Qt::white);
            canvas.setController(&controller);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                std::fprintf(stderr, "no window: run under xvfb-run\n");
                return 1;
            }
            controller.setCanvasSize(1280, 800, false);
            QTest::qWait(50);

            QElapsedTimer planTimer;
            planTimer.start();
            for (int i = 0; i < 5; ++i)
                (void)controller.painter().plan();
            const double planMs = double(planTimer.nsecsElapsed()) / 1e6 / 5;

            const char *layout = force ? "force" : "layered";
            // At the fitted scale: the whole drawing in view.
            const Figures fittedPan = measure(
                window, controller,
                [&](int i) { controller.panBy(i % 2 ? -7 : 7, 3 * (i % 3 - 1)); }, 120);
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
            const int nodes = controller.nodeCount();
            std::printf("%5d nodes %-7s plan %6.2f ms | pan (fitted) %6.2f / %6.2f | pan (1x) "
                        "%6.2f / %6.2f | wheel zoom %6.2f / %6.2f\n",
                        nodes, layout, planMs, fittedPan.median, fittedPan.p95, pan.median, pan.p95,
                        zoom.median, zoom.p95);
        }
    }
    return 0;
}
