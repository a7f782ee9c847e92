// The topology page at scale: how long from opening it, and from the page's data (its graph laid
// out), to the first frame that shows its graph as pixels, the longest stall of the UI thread
// meanwhile and in the second after, beside the floor (an empty frame of the same window in the
// same run); then the page's resident memory with its canvases and without them.
//
// The console is signed in against the test daemon seeded with KESTRUNE_TEST_SEED_SCALE copies
// of the home (500 by default: about 19,500 resources), after its first pull; then the bench
// opens the topology page a few times (back to the dashboard in between). A 2 ms timer on the
// UI thread measures the stalls: the longest gap between its ticks beyond its interval.
//
//   unshare -n bash -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1920x1080x24"
//     bash scripts/with-keyring.sh build-release/bench/topology_page_bench [SCALE] [RUNS]'
//   (one line)
#include "console_driver.h"
#include "topology_shown.h"

#include "modules/resources/topology/topology_page_backend.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineF>
#include <QWheelEvent>
#include <QFile>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>
#include <vector>

#include <malloc.h>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;
using namespace kestrune::bench;

namespace {

// The longest time the UI thread did not get back to its event loop.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    /// Leaves out `ns` of the stretch still open: the bench's own reading of a frame is not
    /// the page's stall.
    void exclude(qint64 ns) { m_last = std::min(m_last + ns, m_clock.nsecsElapsed()); }

    double stop()
    {
        m_timer.stop();
        return std::max<qint64>(0, m_longest - 2'000'000) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

/// The floor: the median of frames of the window asked for with nothing changed.
double emptyFrameMs(QQuickWindow *window)
{
    std::vector<double> ms;
    bool swapped = false;
    const QMetaObject::Connection c = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; },
        Qt::DirectConnection);
    for (int i = 0; i < 21; ++i) {
        swapped = false;
        QElapsedTimer timer;
        timer.start();
        window->update();
        while (!swapped && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    QObject::disconnect(c);
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

/// Resident memory, in MiB, after giving what malloc holds free back to the system.
double residentMiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

/// Lets the window run for `ms`.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

/// Waits for a frame after which nothing of the canvas is being made.
void waitForDrawn(QQuickWindow *window, TopologyCanvas &canvas)
{
    QElapsedTimer timer;
    timer.start();
    do {
        bool swapped = false;
        const QMetaObject::Connection c = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; },
            Qt::DirectConnection);
        window->update();
        while (!swapped && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(c);
    } while (canvas.texturesPending() && timer.elapsed() < 30000);
}

/// The look check: the fitted graph has pixels where its cards are, and wheel steps at a card
/// (the first of the layout near the middle of the drawing) bring its title to a readable size,
/// drawn in full (many pixels far from the card's fill inside the title's line). Saves both
/// views as PNG files in `folder`. False when either fails.
bool checkLook(QQuickWindow *window, TopologyCanvas &canvas, const QString &folder)
{
    TopologyGraphViewController *view = canvas.controller();
    view->zoomToFit();
    waitForDrawn(window, canvas);
    const bool fitted = topologyCardsOnScreen(*window, canvas);
    window->grabWindow().save(folder + QStringLiteral("/topology_fit.png"));
    const auto layout = view->layout();
    const QPointF middle(layout->contentSize.width() / 2, layout->contentSize.height() / 2);
    const TopologyLayoutNode *chosen = &layout->nodes.front();
    for (const TopologyLayoutNode &n : layout->nodes) {
        if (QLineF(n.rect().center(), middle).length() <
            QLineF(chosen->rect().center(), middle).length())
            chosen = &n;
    }
    int steps = 0;
    for (; steps < 60 && topology_view::scaleOf(view->transform()) < 1; ++steps) {
        const QPointF at = canvas.mapToScene(view->transform().map(chosen->rect().center()));
        QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QCoreApplication::processEvents();
    }
    const qreal scale = topology_view::scaleOf(view->transform());
    waitForDrawn(window, canvas);
    QTest::qWait(400); // past the rest delay, so the tiles are drawn at the view's own scale
    waitForDrawn(window, canvas);
    const QImage image = window->grabWindow();
    image.save(folder + QStringLiteral("/topology_zoomed.png"));
    const qreal dpr = image.devicePixelRatio();
    const QRectF card = chosen->rect();
    const QRectF title(card.left() + 40, card.top() + 12, card.width() - 44, 16);
    const QRect box = QRectF(canvas.mapToScene(view->transform().map(title.topLeft())) * dpr,
                             canvas.mapToScene(view->transform().map(title.bottomRight())) * dpr)
                          .toAlignedRect()
                          .intersected(image.rect());
    const QColor fill = image.pixelColor(
        (canvas.mapToScene(view->transform().map(QPointF(card.left() + 6, card.center().y()))) *
         dpr)
            .toPoint());
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink += std::abs(c.lightness() - fill.lightness()) > 80 ? 1 : 0;
        }
    }
    image.copy(box.adjusted(-int(40 * scale), -int(12 * scale), 0, int(28 * scale)))
        .save(folder + QStringLiteral("/topology_zoomed_card.png"));
    const bool readable = scale >= 1 && ink >= 40;
    std::printf("look check: fitted graph %s; \"%s\" after %d wheel steps at scale %.2f, %d "
                "pixels of its title's ink: %s (PNG files in %s)\n",
                fitted ? "drawn where its cards are" : "NOT drawn where its cards are",
                qPrintable(chosen->node.label), steps, scale, ink,
                readable ? "readable" : "NOT readable", qPrintable(folder));
    return fitted && readable;
}

TopologyCanvas *visibleCanvas(const Driver &driver)
{
    return qobject_cast<TopologyCanvas *>(driver.visibleItem(QStringLiteral("topologyCanvas")));
}

} // namespace

int main(int argc, char *argv[])
{
    const int scale = argc > 1 ? std::atoi(argv[1]) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // With a folder: the look check after the runs, its pictures saved there.
    const QString shots = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    ConsoleHome home(Caches::Lasting);
    qputenv("KESTRUNE_TEST_SEED_SCALE", QByteArray::number(scale));
    // Frames are read back as drawn, which needs them drawn on the UI thread; one thread for
    // both also puts a frame's swap and the stalls on one clock.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    home.prepare();

    auto process = signedInConsole(15000);
    QQuickWindow *window = process->window();
    AppRouter *router = process->root().router();
    Driver driver(window);
    FrameReader frames(*window);
    frames.warmUp();

    std::vector<double> firstFrames;
    std::vector<double> shown;
    std::vector<double> stalls;
    std::vector<double> afterData;
    std::vector<double> floors;
    int nodes = 0;
    for (int run = 0; run < runs; ++run) {
        router->go(QStringLiteral("/"));
        if (!driver.waitFor(QStringLiteral("dashboardTiles")))
            fail("no dashboard");
        QTest::qWait(1000);
        floors.push_back(emptyFrameMs(window));

        // Shown: the first frame swapped, once the canvas has a laid-out graph with nodes, whose
        // pixels (read back as drawn, the reading left out) have every card in view on screen;
        // full: the first with every card in view textured.
        bool swapped = false;
        bool graphReady = false;
        double readyMs = -1;
        double dataMs = -1;
        QPointer<TopologyCanvas> found;
        StallMeter stall;
        QElapsedTimer clock;
        frames.setWanted([&]() -> TopologyCanvas * {
            TopologyCanvas *canvas = found;
            const bool drawable = canvas && readyMs < 0 && !canvas->planPending() &&
                                  canvas->controller() && canvas->controller()->ready();
            return drawable ? canvas : nullptr;
        });
        const QMetaObject::Connection onSwap = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                swapped = true;
                const FrameReader::Frame frame = frames.frame();
                stall.exclude(frame.readingNs);
                if (frame.drawn && readyMs < 0)
                    readyMs = (clock.nsecsElapsed() - frame.readingNs) / 1e6;
            },
            Qt::DirectConnection);
        stall.start();
        clock.start();
        router->go(QStringLiteral("/topology"));
        // Waits in the event loop itself: QTest::qWaitFor sleeps between polls, which the stall
        // meter would count. The canvas is looked up once: a walk of the whole item tree on
        // every pass of the loop is itself a stall the meter would count.
        const auto shownYet = [&] {
                if (!found)
                    found = visibleCanvas(driver);
                TopologyCanvas *canvas = found;
                QObject *controller = canvas ? canvas->property("controller").value<QObject *>()
                                             : nullptr;
                if (!graphReady && controller && controller->property("ready").toBool() &&
                    controller->property("hasNodes").toBool()) {
                    graphReady = true;
                    // Seen between turns of the loop: the frame that shows it may be seen first.
                    dataMs = clock.nsecsElapsed() / 1e6;
                    if (readyMs >= 0)
                        dataMs = std::min(dataMs, readyMs);
                    nodes = controller->property("nodeCount").toInt();
                    return false;
                }
                if (!graphReady || !swapped || readyMs < 0)
                    return false;
                swapped = false;
                return !canvas->texturesPending();
            };
        bool ok = false;
        while (!(ok = shownYet()) && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!ok)
            fail("the topology page showed no graph");
        while (clock.elapsed() < ms + 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double longest = stall.stop();
        QObject::disconnect(onSwap);
        frames.setWanted(nullptr);
        firstFrames.push_back(readyMs);
        afterData.push_back(readyMs - dataMs);
        std::printf("run %d: first frame of the graph %.0f ms (%.0f ms after the page's data), "
                    "every card textured %.0f ms, longest UI-thread stall %.0f ms, "
                    "empty frame %.1f ms\n",
                    run + 1, readyMs, readyMs - dataMs, ms, longest, floors.back());
        std::fflush(stdout);
        shown.push_back(ms);
        stalls.push_back(longest);
    }

    // What the view kept for the next visit (snapshot, graph, layout and drawing) holds once
    // the page is left: on the dashboard with it and after forgetting it. Then the page again,
    // made afresh, for the look check and its memory.
    router->go(QStringLiteral("/"));
    if (!driver.waitFor(QStringLiteral("dashboardTiles")))
        fail("no dashboard");
    settle(2000);
    const double leftWithKept = residentMiB();
    forgetTopologyKeptView();
    settle(2000);
    const double leftWithoutKept = residentMiB();
    router->go(QStringLiteral("/topology"));
    QPointer<TopologyCanvas> reopened;
    QElapsedTimer reopening;
    reopening.start();
    while (reopening.elapsed() < 60000) {
        if (!reopened)
            reopened = visibleCanvas(driver);
        if (reopened && reopened->controller() && reopened->controller()->ready())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (!reopened || !reopened->controller() || !reopened->controller()->ready())
        fail("the topology page did not open again");
    waitForDrawn(window, *reopened);

    settle(1000);
    const double withCanvasFitted = residentMiB();
    bool looks = true;
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        TopologyCanvas *canvas = visibleCanvas(driver);
        looks = canvas && checkLook(window, *canvas, shots);
    }

    // The page's memory with its canvases, then without them: taken out of the window (their
    // nodes and textures go with the scene graph), their drawing's planner deleted and the
    // drawing and tile images kept for the next visit let go.
    settle(1000);
    const double withCanvas = residentMiB();
    std::vector<TopologyCanvas *> canvases;
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (auto *canvas = qobject_cast<TopologyCanvas *>(item))
            canvases.push_back(canvas);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(window->contentItem());
    for (TopologyCanvas *canvas : canvases) {
        if (TopologyGraphViewController *controller = canvas->controller())
            delete controller->findChild<TopologyCanvasPlanner *>();
        canvas->setController(nullptr);
        canvas->setParentItem(nullptr);
    }
    if (const std::shared_ptr<TopologyKeptView> kept = topologyPageBackend().keptView->view()) {
        kept->drawing.reset();
        kept->tiles.reset();
    }
    window->update();
    settle(2000);
    const double withoutCanvas = residentMiB();

    std::sort(firstFrames.begin(), firstFrames.end());
    std::sort(afterData.begin(), afterData.end());
    std::sort(floors.begin(), floors.end());
    std::sort(shown.begin(), shown.end());
    std::sort(stalls.begin(), stalls.end());
    std::printf("scale %d: %d nodes in the graph\n", scale, nodes);
    std::printf("first frame of the graph: median %.0f ms (min %.0f, max %.0f)\n",
                firstFrames[firstFrames.size() / 2], firstFrames.front(), firstFrames.back());
    std::printf("first frame of the graph after the page's data: median %.0f ms (min %.0f, max "
                "%.0f; goal: under 300 ms)\n",
                afterData[afterData.size() / 2], afterData.front(), afterData.back());
    std::printf("floor, an empty frame: median %.1f ms (min %.1f, max %.1f)\n",
                floors[floors.size() / 2], floors.front(), floors.back());
    std::printf("graph shown, every card textured: median %.0f ms (min %.0f, max %.0f; goal: under 300 ms)\n",
                shown[shown.size() / 2], shown.front(), shown.back());
    std::printf("longest UI-thread stall: median %.0f ms (min %.0f, max %.0f; goal: none over "
                "50 ms)\n",
                stalls[stalls.size() / 2], stalls.front(), stalls.back());
    std::printf("resident memory on the page: %.0f MiB with its %d canvases as opened (%.0f MiB "
                "after the look check), %.0f MiB without them: %.0f MiB for the canvases (goal: "
                "at most 40 MiB)\n",
                withCanvasFitted, int(canvases.size()), withCanvas, withoutCanvas,
                std::max(withCanvasFitted, withCanvas) - withoutCanvas);
    std::printf("resident memory on the dashboard after the page: %.0f MiB with the view kept for "
                "the next visit, %.0f MiB without it: %.0f MiB kept\n",
                leftWithKept, leftWithoutKept, leftWithKept - leftWithoutKept);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("load average (1 min): %.1f\n", load[0]);
    window->close();
    return looks ? 0 : 1;
}
