// The topology page at scale: how long from opening it to the first frame that shows its graph,
// and the longest stall of the UI thread meanwhile and in the second after.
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

#include <QElapsedTimer>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <vector>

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

    /// The bench's own pixel check is not the page's stall.
    void pause() { m_timer.stop(); }
    void resume()
    {
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }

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

TopologyCanvas *visibleCanvas(const Driver &driver)
{
    return qobject_cast<TopologyCanvas *>(driver.visibleItem(QStringLiteral("topologyCanvas")));
}

} // namespace

int main(int argc, char *argv[])
{
    const int scale = argc > 1 ? std::atoi(argv[1]) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    ConsoleHome home;
    qputenv("KESTRUNE_TEST_SEED_SCALE", QByteArray::number(scale));
    QGuiApplication app(argc, argv);
    home.prepare();

    auto process = signedInConsole(15000);
    QQuickWindow *window = process->window();
    AppRouter *router = process->root().router();
    Driver driver(window);

    std::vector<double> firstFrames;
    std::vector<double> shown;
    std::vector<double> stalls;
    int nodes = 0;
    for (int run = 0; run < runs; ++run) {
        router->go(QStringLiteral("/"));
        if (!driver.waitFor(QStringLiteral("dashboardTiles")))
            fail("no dashboard");
        QTest::qWait(1000);

        // Shown: the first frame swapped, once the canvas has a laid-out graph with nodes, after
        // which a grab of the window has every card in view on screen; full: the first with
        // every card in view textured.
        bool swapped = false;
        bool graphReady = false;
        double readyMs = -1;
        const QMetaObject::Connection onSwap =
            QObject::connect(window, &QQuickWindow::frameSwapped, window,
                             [&] { swapped = true; }, Qt::DirectConnection);
        StallMeter stall;
        QElapsedTimer clock;
        stall.start();
        clock.start();
        router->go(QStringLiteral("/topology"));
        // Waits in the event loop itself: QTest::qWaitFor sleeps between polls, which the stall
        // meter would count. The canvas is looked up once: a walk of the whole item tree on
        // every pass of the loop is itself a stall the meter would count.
        QPointer<TopologyCanvas> found;
        const auto shownYet = [&] {
                if (!found)
                    found = visibleCanvas(driver);
                TopologyCanvas *canvas = found;
                QObject *controller = canvas ? canvas->property("controller").value<QObject *>()
                                             : nullptr;
                if (!graphReady && controller && controller->property("ready").toBool() &&
                    controller->property("hasNodes").toBool()) {
                    graphReady = true;
                    swapped = false;
                    nodes = controller->property("nodeCount").toInt();
                    return false;
                }
                if (!graphReady || !swapped)
                    return false;
                swapped = false;
                // The plan is made off the UI thread: a frame before it shows no graph.
                if (canvas->planPending())
                    return false;
                if (readyMs < 0) {
                    // Shown is pixels: the cards in view on screen, not a graph in the scene.
                    const double at = clock.nsecsElapsed() / 1e6;
                    stall.pause();
                    const bool drawn = topologyCardsOnScreen(*window, *canvas);
                    stall.resume();
                    if (!drawn)
                        return false;
                    readyMs = at;
                }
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
        firstFrames.push_back(readyMs);
        std::printf("run %d: first frame of the graph %.0f ms, every card textured %.0f ms, "
                    "longest UI-thread stall %.0f ms\n",
                    run + 1, readyMs, ms, longest);
        std::fflush(stdout);
        shown.push_back(ms);
        stalls.push_back(longest);
    }

    std::sort(firstFrames.begin(), firstFrames.end());
    std::sort(shown.begin(), shown.end());
    std::sort(stalls.begin(), stalls.end());
    std::printf("scale %d: %d nodes in the graph\n", scale, nodes);
    std::printf("first frame of the graph: median %.0f ms (min %.0f, max %.0f)\n",
                firstFrames[firstFrames.size() / 2], firstFrames.front(), firstFrames.back());
    std::printf("graph shown, every card textured: median %.0f ms (min %.0f, max %.0f; goal: under 300 ms)\n",
                shown[shown.size() / 2], shown.front(), shown.back());
    std::printf("longest UI-thread stall: median %.0f ms (min %.0f, max %.0f; goal: none over "
                "50 ms)\n",
                stalls[stalls.size() / 2], stalls.front(), stalls.back());
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("load average (1 min): %.1f\n", load[0]);
    window->close();
    return 0;
}
