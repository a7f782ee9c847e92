// The topology page at scale, opened as a user opens it: from a click on the rail's Topology to
// the first frame swapped that shows the graph as pixels (every card in view on screen), then to
// the frame with every card in view textured, the longest time the UI thread did not come back
// to its event loop meanwhile and in the second after (with its CPU in that gap), and the UI
// thread's CPU until the pixels; beside the floor (an empty frame of the same window in the same
// run). Then the page's resident memory with its canvases and without them.
//
// The console is signed in against the test daemon seeded with KESTRUNE_TEST_SEED_SCALE copies
// of the home (500 by default: about 19,500 resources), after its first pull; then the bench
// opens the topology page a few times from the dashboard (run 1 the first visit). The render
// loop is the one Qt picks, as in the console (the line "render loop:" says which);
// QSG_RENDER_LOOP=basic gives the second row.
//
//   unshare -n bash -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1920x1080x24"
//     bash scripts/with-keyring.sh build/bench/topology_page_bench [SCALE] [RUNS]'
//   (one line)
// With `--sign-out CYCLES [SCALE]` instead: sign-outs with the topology shown, each followed by
// a sign-in (see signOutCycles).
#include "console_driver.h"
#include "stall_probe.h"
#include "topology_shown.h"

#include "core/common/async.h"
#include "core/session/user_session.h"
#include "modules/resources/topology/topology_page_backend.h"
#include "modules/resources/topology/topology_view_geometry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineF>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;
using namespace kestrune::bench;

namespace {

/// The floor: the median of frames of the window asked for with nothing changed.
double emptyFrameMs(QQuickWindow *window)
{
    std::vector<double> ms;
    std::atomic<bool> swapped = false; // set where frames are swapped
    const QMetaObject::Connection c = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; }, Qt::DirectConnection);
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

/// A profiler's switch: with KESTRUNE_BENCH_PERF=CONTROL,ACK (the fifos of `perf record -D -1
/// --control fifo:CONTROL,ACK`), the profile holds only the openings, from the click until every
/// card is textured.
void profiling(bool on)
{
    const QList<QByteArray> fifos = qgetenv("KESTRUNE_BENCH_PERF").split(',');
    if (fifos.size() != 2)
        return;
    QFile control(QString::fromLocal8Bit(fifos[0]));
    QFile ack(QString::fromLocal8Bit(fifos[1]));
    if (!control.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        control.write(on ? "enable\n" : "disable\n") < 0 || !ack.open(QIODevice::ReadOnly))
        fail("the profiler's fifos could not be used");
    ack.readLine();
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
        std::atomic<bool> swapped = false; // set where frames are swapped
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

/// Resident memory as the system sees it, in MiB: nothing is trimmed first.
double vmRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

/// `--sign-out CYCLES [SCALE]`: the user signs out while the topology shows, and back in, CYCLES
/// times. Per cycle: resident memory with the graph shown, the UI thread's longest gap from the
/// sign-out until a second after the sign-in page shows, and resident memory 4 s after.
int signOutCycles(int argc, char *argv[], int cycles, int scale)
{
    ConsoleHome home(Caches::Lasting);
    qputenv("KESTRUNE_TEST_SEED_SCALE", QByteArray::number(scale));
    QGuiApplication app(argc, argv);
    home.prepare();
    auto process = signedInConsole(15000);
    QQuickWindow *window = process->window();
    AppRouter *router = process->root().router();
    Driver driver(window);
    StallProbe stall;
    auto session = process->container().notifier(userSessionProvider);
    std::printf("scale %d, %d sign-outs with the topology shown; load %.1f\n", scale, cycles,
                loadAverage());
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        router->go(QStringLiteral("/topology"));
        QPointer<TopologyCanvas> canvas;
        QElapsedTimer opening;
        opening.start();
        while (opening.elapsed() < 120000) {
            if (!canvas)
                canvas = visibleCanvas(driver);
            if (canvas && canvas->controller() && canvas->controller()->ready() &&
                canvas->controller()->hasNodes())
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (!canvas || !canvas->controller() || !canvas->controller()->hasNodes())
            fail("the topology page showed no graph");
        waitForDrawn(window, *canvas);
        settle(2000);
        const double shown = vmRssMiB();

        stall.reset();
        bool signedOut = false;
        detach([](std::shared_ptr<UserSessionNotifier> session, bool *done) -> QCoro::Task<> {
            auto leaving = session->signOut();
            co_await leaving;
            *done = true;
        }(session, &signedOut));
        QElapsedTimer leaving;
        leaving.start();
        while (!(signedOut && router->path() == QLatin1String("/login") &&
                 driver.visibleItem(QStringLiteral("userTap_ann"))) &&
               leaving.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!signedOut || router->path() != QLatin1String("/login"))
            fail("the sign-out did not reach the sign-in page");
        settle(1000);
        const double gap = stall.worst();
        const double gapCpu = stall.worstCpu();
        settle(3000);
        std::printf("cycle %d: topology shown %.1f MiB; sign-out: longest UI gap %.0f ms (%.1f ms "
                    "CPU in it); resident 4 s after %.1f MiB (trimmed: %.1f); load %.1f\n",
                    cycle, shown, gap, gapCpu, vmRssMiB(), residentMiB(), loadAverage());
        std::fflush(stdout);
        if (cycle == cycles)
            break;

        driver.click(QStringLiteral("userTap_ann"));
        if (!driver.waitFor(QStringLiteral("passwordField")))
            fail("no password field");
        driver.type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        QTest::keyClick(window, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return router->path() == QLatin1String("/"); }, 60000) ||
            !driver.waitFor(QStringLiteral("dashboardTiles")))
            fail("the sign-in did not reach the dashboard");
        settle(10000);
    }
    process->window()->close();
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "--sign-out") == 0)
        return signOutCycles(argc, argv, std::max(1, std::atoi(argv[2])),
                             argc > 3 ? std::atoi(argv[3]) : 500);
    const int scale = argc > 1 ? std::atoi(argv[1]) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // With a folder: the look check after the runs, its pictures saved there.
    const QString shots = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    ConsoleHome home(Caches::Lasting);
    qputenv("KESTRUNE_TEST_SEED_SCALE", QByteArray::number(scale));
    QGuiApplication app(argc, argv);
    home.prepare();

    auto process = signedInConsole(15000);
    QQuickWindow *window = process->window();
    AppRouter *router = process->root().router();
    Driver driver(window);
    FrameReader frames(*window);
    StallProbe stall;

    // Set from the thread that swaps, before anything is timed.
    std::atomic<bool> threaded = false;
    std::atomic<bool> swapped = false;
    // The first frame of a run whose pixels show every card in view: from the click, the
    // reading left out.
    std::atomic<qint64> shownNs = -1;
    QElapsedTimer clock;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const FrameReader::Frame frame = frames.frame();
            if (QThread::currentThread() == window->thread())
                stall.exclude(frame.readingNs);
            else
                threaded = true;
            if (frame.drawn && shownNs < 0)
                shownNs = clock.nsecsElapsed() - frame.readingNs;
            swapped = true;
        },
        Qt::DirectConnection);
    frames.warmUp();
    // The warm-up ends inside a frame; its swap, which tells the loop apart, may come just after.
    QElapsedTimer swapWait;
    swapWait.start();
    while (!swapped && swapWait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    std::printf("render loop: %s (QSG_RENDER_LOOP=%s)\n",
                threaded ? "threaded, frames drawn and swapped on a thread of their own"
                         : "basic, frames drawn and swapped on the UI thread",
                qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")
                    ? "unset"
                    : qgetenv("QSG_RENDER_LOOP").constData());
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average before: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    std::fflush(stdout);

    std::vector<double> shownMs;
    std::vector<double> textured;
    std::vector<double> gaps;
    std::vector<double> dataMs;
    std::vector<double> uiCpu;
    std::vector<double> floors;
    int nodes = 0;
    for (int run = 0; run < runs; ++run) {
        router->go(QStringLiteral("/"));
        if (!driver.waitFor(QStringLiteral("dashboardTiles")))
            fail("no dashboard");
        settle(1000);
        floors.push_back(emptyFrameMs(window));
        const QPointF rail = driver.centreOf(QStringLiteral("railDestination_/topology"));
        settle(300);

        // Found as a frame is synchronised (the UI thread held in either loop): a kept view's
        // first frame may show the graph.
        QPointer<TopologyCanvas> found;
        frames.setWanted([&]() -> TopologyCanvas * {
            if (!found)
                found = visibleCanvas(driver);
            TopologyCanvas *canvas = found;
            const bool drawable = canvas && shownNs < 0 && !canvas->planPending() &&
                                  canvas->controller() && canvas->controller()->ready();
            return drawable ? canvas : nullptr;
        });
        shownNs = -1;
        swapped = false;
        double laidOutMs = -1;
        double cpuToShown = -1;
        timespec origin{};
        clock_gettime(CLOCK_MONOTONIC, &origin);
        const double cpuStart = threadCpuMs();
        profiling(true);
        stall.reset();
        clock.start();
        driver.clickAndMoveOff(rail);
        // Waits in the event loop itself: QTest::qWaitFor sleeps between polls, which the stall
        // probe would count.
        const auto texturedYet = [&] {
            if (shownNs >= 0 && cpuToShown < 0)
                cpuToShown = threadCpuMs() - cpuStart;
            TopologyCanvas *canvas = found;
            TopologyGraphViewController *view = canvas ? canvas->controller() : nullptr;
            if (laidOutMs < 0 && view && view->ready() && view->hasNodes()) {
                // Seen between turns of the loop: the frame that shows it may be seen first.
                laidOutMs = clock.nsecsElapsed() / 1e6;
                if (shownNs >= 0)
                    laidOutMs = std::min(laidOutMs, shownNs / 1e6);
                nodes = view->nodeCount();
            }
            if (laidOutMs < 0 || shownNs < 0 || !swapped.exchange(false))
                return false;
            return !canvas->texturesPending();
        };
        bool ok = false;
        while (!(ok = texturedYet()) && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = clock.nsecsElapsed() / 1e6;
        profiling(false);
        if (!ok)
            fail("the topology page showed no graph");
        while (clock.elapsed() < ms + 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double longest = stall.worst();
        const double longestCpu = stall.worstCpu();
        frames.setWanted(nullptr);
        shownMs.push_back(shownNs / 1e6);
        dataMs.push_back(laidOutMs);
        textured.push_back(ms);
        gaps.push_back(longest);
        uiCpu.push_back(cpuToShown);
        std::printf("run %d: graph on screen %.0f ms after the click (laid out at %.0f ms), every "
                    "card textured %.0f ms; UI thread: longest gap %.0f ms (%.1f ms CPU in it), "
                    "%.0f ms CPU until on screen (the bench's 1 ms probe included); empty frame "
                    "%.1f ms; clicked at monotonic "
                    "%lld.%09ld\n",
                    run + 1, shownMs.back(), laidOutMs, ms, longest, longestCpu, cpuToShown,
                    floors.back(), qint64(origin.tv_sec), origin.tv_nsec);
        std::fflush(stdout);
    }

    // What the view kept for the next visit (snapshot, graph, layout and drawing) holds once
    // the page is left: on the dashboard with it and after forgetting it. Then the page again,
    // made afresh, for the look check and its memory.
    router->go(QStringLiteral("/"));
    if (!driver.waitFor(QStringLiteral("dashboardTiles")))
        fail("no dashboard");
    settle(2000);
    const double leftWithKept = residentMiB();
    // What letting go of the kept view costs the UI thread when it holds the last reference
    // (as the page does when the user goes while it shows): held here, forgotten by its
    // keeper, then let go here once the keeper's reference is gone.
    std::shared_ptr<TopologyKeptView> held = topologyPageBackend().keptView->view();
    forgetTopologyKeptView();
    QElapsedTimer alone;
    alone.start();
    while (held && held.use_count() > 1 && alone.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool heldAlone = held && held.use_count() == 1;
    const double freeCpuStart = threadCpuMs();
    alone.restart();
    held.reset();
    const double freeMs = alone.nsecsElapsed() / 1e6;
    const double freeCpu = threadCpuMs() - freeCpuStart;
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

    const int goalMs = scale <= 50 ? 100 : 300;
    const auto line = [](const char *what, std::vector<double> v, const char *goal) {
        std::sort(v.begin(), v.end());
        std::printf("%s: median %.0f ms (min %.0f, max %.0f%s)\n", what, v[v.size() / 2], v.front(),
                    v.back(), goal);
    };
    std::printf("scale %d: %d nodes in the graph; first visit (run 1): graph on screen %.0f ms "
                "after the click (goal: under %d ms), longest UI-thread gap %.0f ms (goal: none "
                "over 50 ms)\n",
                scale, nodes, shownMs.front(), goalMs, gaps.front());
    const std::string goal = "; goal: under " + std::to_string(goalMs) + " ms";
    line("graph on screen after the click", shownMs, goal.c_str());
    line("graph laid out after the click", dataMs, "");
    line("every card textured after the click", textured, "");
    line("longest UI-thread gap", gaps, "; goal: none over 50 ms");
    line("UI thread's CPU from the click until on screen, the bench's 1 ms probe included", uiCpu,
         "");
    line("floor, an empty frame", floors, "");
    std::printf("resident memory on the page: %.0f MiB with its %d canvases as opened (%.0f MiB "
                "after the look check), %.0f MiB without them: %.0f MiB for the canvases (goal: "
                "at most 40 MiB)\n",
                withCanvasFitted, int(canvases.size()), withCanvas, withoutCanvas,
                std::max(withCanvasFitted, withCanvas) - withoutCanvas);
    std::printf("resident memory on the dashboard after the page: %.0f MiB with the view kept for "
                "the next visit, %.0f MiB without it: %.0f MiB kept\n",
                leftWithKept, leftWithoutKept, leftWithKept - leftWithoutKept);
    std::printf("the kept view let go last on the UI thread%s: %.1f ms (%.1f ms of its CPU)\n",
                heldAlone ? "" : " (NOT its last reference)", freeMs, freeCpu);
    if (getloadavg(load, 3) == 3)
        std::printf("load average after: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    window->close();
    return looks ? 0 : 1;
}
