// Page open time of the real console against the test daemon: from a user's click on the
// shell's control for the page (the router told for a page no control leads to) to the first
// frame swapped that shows the page's content, and the longest time the UI thread did not come
// back to its event loop meanwhile (and in the second after), paired in every round with a
// trivial page of the same window (the not-found page, the router told) as the floor. Every
// opening starts from the same resting page in the shell (the assistant page, which loads
// nothing). The render loop is the one
// Qt picks for the display, as in the console (threaded where the driver allows it);
// QSG_RENDER_LOOP=basic gives the second row, every frame drawn in the UI thread's gaps.
//
// The console is what main builds (KestruneProcess), hosting a private copy of the test daemon;
// the first account is created through its screens and the first pull awaited before any page
// is timed. KESTRUNE_TEST_SEED_SCALE (default 50) sets the home's size. It holds port 7420 and
// needs a display and a keyring:
//
//   unshare -n bash -c 'ip link set lo up && KESTRUNE_TEST_SEED_SCALE=500 xvfb-run -a
//     -s "-screen 0 1920x1080x24" scripts/with-keyring.sh build/bench/page_open_bench
//     [rounds] [--cold]'   (one line)
//
// The first visit of each page (before the rounds) is printed as a row of its own.
//
// --cold writes one resource back unchanged before each page opens (what a live update of a
// resource does), so that no page finds a list read before.
//
// --page NAME times only the floor and the pages whose name starts with NAME (for a profiler).
//
// --trace prints every timed opening and, for each, a line per frame, per model change of the
// resources list, per UI-thread stretch over 5 ms and per Qt message (with the categories set
// in QT_LOGGING_RULES, e.g. qt.qml.gc.statistics=true), each at its time since the navigation.
//
// --search then types a query into the resources page's search field a key at a time, submits
// it and clears it, and prints the longest UI-thread gap of each step (keys: until 300 ms after
// the key; submit and clear: until 1 s after).
#include "console_driver.h"
#include "stall_probe.h"
#include "topology_shown.h"

#include "core/common/async.h"
#include "core/repositories/repository_providers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QAbstractItemModel>
#include <QPointer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <iterator>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;

namespace {

struct PageCase
{
    const char *name;
    const char *location;
    // Shown (and, for a view, holding rows) once the page has its data; alternatives after '|'
    // (a home without areas shows the empty state as its content).
    const char *contentItem;
    // The shell's control a user clicks to open the page; none: the router is told (a tab of
    // the resources hub, which a click opens on the tab the device remembers; a place no
    // control leads to).
    const char *control;
};

// The floor first: the same window, navigation and frame, with a page that loads nothing.
const PageCase kPages[] = {
    {"floor (not found)", "/bench/floor", "notFound", nullptr},
    {"dashboard", "/", "dashboardTiles", "railDestination_/"},
    {"resources", "/resources?tab=resources", "resourcesGrid", nullptr},
    {"areas", "/resources?tab=areas", "areasGrid|areasEmpty", nullptr},
    {"alerts", "/alerts", "alertsList", "alertsButton"},
    {"events", "/events", "eventTitle", "railDestination_/events"},
    {"topology", "/topology", "topologyGraphView", "railDestination_/topology"},
};

// --trace: lines stamped with the time since the navigation of the opening being timed.
struct Trace
{
    bool on = false;
    std::atomic<bool> recording = false;
    // Frames are made on the render thread in the threaded loop.
    std::mutex lock;
    QElapsedTimer clock;
    double cpuStartMs = 0;
    std::vector<QString> lines;

    // The UI thread's own CPU time: what the wall time holds beyond it is waiting (another
    // process on the core, or the rasteriser's threads at the swap).
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    // Why the thread was off its core: it waited (voluntary switches: a lock, a read from
    // disk), it was preempted (involuntary), or it read its own code or data back from disk
    // (major page faults).
    static rusage threadUsage()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u;
    }
    rusage usageStart{};
    void start()
    {
        std::lock_guard guard(lock);
        lines.clear();
        clock.start();
        // The same clock as a profiler's (perf record -k CLOCK_MONOTONIC): to find an opening
        // in a profile.
        timespec origin{};
        clock_gettime(CLOCK_MONOTONIC, &origin);
        if (on)
            lines.push_back(QStringLiteral("trace clock starts at monotonic %1.%2")
                                .arg(qint64(origin.tv_sec))
                                .arg(qint64(origin.tv_nsec), 9, 10, QLatin1Char('0')));
        cpuStartMs = threadCpuMs();
        usageStart = threadUsage();
        recording = on;
    }
    void add(const QString &line)
    {
        if (!recording)
            return;
        std::lock_guard guard(lock);
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            lines.push_back(QStringLiteral("%1 ms (render thread)                         ")
                                .arg(clock.nsecsElapsed() / 1e6, 7, 'f', 1) +
                            line);
            return;
        }
        const rusage u = threadUsage();
        lines.push_back(QStringLiteral("%1 ms (cpu %2, waits %3, preempted %4, faults %5)  ")
                            .arg(clock.nsecsElapsed() / 1e6, 7, 'f', 1)
                            .arg(threadCpuMs() - cpuStartMs, 6, 'f', 1)
                            .arg(u.ru_nvcsw - usageStart.ru_nvcsw, 3)
                            .arg(u.ru_nivcsw - usageStart.ru_nivcsw, 3)
                            .arg(u.ru_majflt - usageStart.ru_majflt, 3)
                        + line);
    }
    void flush()
    {
        std::lock_guard guard(lock);
        for (const QString &line : lines)
            std::printf("    %s\n", qPrintable(line));
        lines.clear();
        std::fflush(stdout);
    }
};
Trace g_trace;

void traceMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_trace.recording)
        g_trace.add(QStringLiteral("[%1] ").arg(QLatin1String(context.category)) + message);
    else if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    // Hidden or not drawn (a list kept transparent until its rows are made).
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem *child : item->childItems())
        collectNamed(child, name, out);
}

QQuickItem *shownItem(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> items;
    collectNamed(window->contentItem(), name, items);
    for (QQuickItem *item : items) {
        if (item->width() <= 0 || item->height() <= 0)
            continue;
        const QVariant count = item->property("count");
        if (count.isValid() && count.toInt() <= 0)
            continue;
        return item;
    }
    return nullptr;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spin(20);
    }
    return true;
}

/// The longest interval between two turns of the UI thread's event loop, seen by a 1 ms
/// precise timer (what a user feels as a frozen window).
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
        m_longestWaitMs = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = cpuNs();
        m_lastWaitMs = m_coreWait.ms();
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return m_longestNs / 1e6;
    }
    double longestMs() const { return m_longestNs / 1e6; }
    /// The UI thread's own CPU time within the longest gap: what is left of it is waiting
    /// (for the render thread at a sync, for a core on a loaded machine).
    double longestCpuMs() const { return m_longestCpuNs / 1e6; }
    /// The time the UI thread was runnable but had no core within the longest gap.
    double longestCoreWaitMs() const { return m_longestWaitMs; }
    /// Leaves out `ns` of the stretch still open: the bench's own work, not the page's.
    void exclude(qint64 ns) { m_last = std::min(m_last + ns, m_clock.nsecsElapsed()); }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = cpuNs();
        const double wait = m_coreWait.ms();
        if (now - m_last > 5000000)
            g_trace.add(QStringLiteral("UI thread away %1 ms (its cpu %2, waiting for a core %3)")
                            .arg((now - m_last) / 1e6, 0, 'f', 1)
                            .arg((cpu - m_lastCpu) / 1e6, 0, 'f', 1)
                            .arg(wait - m_lastWaitMs, 0, 'f', 1));
        if (now - m_last > m_longestNs) {
            m_longestNs = now - m_last;
            m_longestCpuNs = cpu - m_lastCpu;
            m_longestWaitMs = wait - m_lastWaitMs;
        }
        m_last = now;
        m_lastCpu = cpu;
        m_lastWaitMs = wait;
    }
    static qint64 cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    bench::CoreWait m_coreWait;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    double m_lastWaitMs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    double m_longestWaitMs = 0;
};

struct Sample
{
    double contentMs = -1; // -1: not shown in time
    double gapToContentMs = 0;
    double gapAfterMs = 0;
    double gapAfterCpuMs = 0; // the UI thread's CPU time in that gap
    double gapAfterWaitMs = 0; // and its time waiting for a core in it
    double cpuMs = 0;         // the UI thread's CPU time from the action until 1 s after content
    int idleFrames = 0;       // frames swapped from 0.5 s to 1 s after content: nothing moves then
};

class Bench
{
public:
    explicit Bench(QQuickWindow *window, AppRouter *router)
        : m_window(window)
        , m_router(router)
        , m_reader(*window)
    {
        // The topology page is shown when its cards in view are pixels on screen: its graph
        // item alone is a canvas still empty. Every frame made while the canvas had its drawing
        // is read back and checked; the reading is left out of the times.
        // Asked as each frame is synchronised (the UI thread held in either loop).
        m_reader.setWanted([this]() -> TopologyCanvas * {
            // Found here, not later: a kept view's first frame shows it.
            if (!m_canvas && m_topology)
                m_canvas = qobject_cast<TopologyCanvas *>(
                    shownItem(m_window, QStringLiteral("topologyCanvas")));
            TopologyCanvas *canvas = m_canvas;
            const bool drawable = canvas && !canvas->planPending() && canvas->controller() &&
                                  canvas->controller()->ready();
            return drawable && m_contentNs < 0 ? canvas : nullptr;
        });
        // Checked after polish, before the scene is synchronised: what holds here is what the
        // frame being made shows. In the threaded loop this runs on the render thread while the
        // UI thread waits for the sync, and the swap on the render thread alone.
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                         [this] {
                             if (g_trace.recording)
                                 traceFrame();
                             if (m_want.isEmpty() || m_inFrame)
                                 return;
                             for (const QString &name : m_want)
                                 m_inFrame = m_inFrame || shownItem(m_window, name);
                         },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window,
                         [this] {
                             const kestrune::bench::FrameReader::Frame frame = m_reader.frame();
                             // Read on the UI thread only in the basic loop: the stall it
                             // makes is the bench's.
                             if (QThread::currentThread() == m_window->thread())
                                 m_gaps.exclude(frame.readingNs);
                             else
                                 m_threaded = true;
                             if (frame.checked)
                                 g_trace.add(QStringLiteral("read back (%1 ms, left out): %2")
                                                 .arg(frame.readingNs / 1e6, 0, 'f', 1)
                                                 .arg(frame.drawn ? "the cards drawn"
                                                                  : "cards missing"));
                             const qint64 now = m_clock.nsecsElapsed();
                             if (m_contentNs >= 0 && now - m_contentNs >= kQuietAfterNs)
                                 ++m_idleFrames;
                             if (m_inFrame && m_contentNs < 0 && (!m_topology || frame.drawn)) {
                                 m_contentNs = m_clock.nsecsElapsed() - frame.readingNs;
                                 g_trace.add(QStringLiteral("swapped: the content frame"));
                             } else {
                                 g_trace.add(QStringLiteral("swapped"));
                             }
                         },
                         Qt::DirectConnection);
    }

    /// Pays for the first read-back of the process before anything is timed.
    void warmUp() { m_reader.warmUp(); }

    /// Whether frames are swapped on a thread of their own (Qt's threaded loop); known once a
    /// frame was swapped.
    bool threaded() const { return m_threaded; }

    /// Runs at the resting place before each page opens.
    void setBeforeOpen(std::function<void()> before) { m_beforeOpen = std::move(before); }

    Sample open(const PageCase &page)
    {
        // From the same resting place every time: the assistant page, which loads nothing, in
        // the shell (whose controls a user clicks); the previous page gone.
        m_router->go(QStringLiteral("/assistant"));
        spinUntil([this] { return shownItem(m_window, QStringLiteral("aiAssistantPage")); },
                  10000);
        if (m_beforeOpen)
            m_beforeOpen();
        spin(600);

        Sample sample;
        // Where a user clicks, found before the clock starts (a walk of the item tree).
        QPointF click(-1, -1);
        if (page.control)
            click = bench::Driver(m_window).centreOf(QString::fromLatin1(page.control));
        m_want = QString::fromLatin1(page.contentItem).split(QLatin1Char('|'));
        m_topology = m_want == QStringList{QStringLiteral("topologyGraphView")};
        m_canvas = nullptr;
        m_inFrame = false;
        m_contentNs = -1;
        m_idleFrames = 0;
        m_traced = nullptr;
        g_trace.start();
        m_gaps.start();
        const double cpuStart = Trace::threadCpuMs();
        m_clock.start();
        if (page.control) {
            bench::Driver(m_window).clickAndMoveOff(click);
            g_trace.add(QStringLiteral("clicked %1").arg(QLatin1String(page.control)));
        } else {
            m_router->go(QString::fromLatin1(page.location));
            g_trace.add(QStringLiteral("navigated"));
        }
        const bool shown = spinUntil([this] { return m_contentNs >= 0; }, 20000);
        sample.gapToContentMs = m_gaps.longestMs();
        if (shown) {
            sample.contentMs = m_contentNs / 1e6;
            spin(1000);
        }
        sample.gapAfterMs = m_gaps.stopMs();
        sample.idleFrames = m_idleFrames;
        sample.gapAfterCpuMs = m_gaps.longestCpuMs();
        sample.gapAfterWaitMs = m_gaps.longestCoreWaitMs();
        sample.cpuMs = Trace::threadCpuMs() - cpuStart;
        g_trace.recording = false;
        m_want.clear();
        m_topology = false;
        return sample;
    }

private:
    // A frame about to be synchronised, and what the resources list holds then.
    void traceFrame()
    {
        QString line = QStringLiteral("frame");
        for (const QString &name : m_want)
            line += QStringLiteral(" %1=%2").arg(name).arg(shownItem(m_window, name) ? 1 : 0);
        QList<QQuickItem *> panels;
        collectNamed(m_window->contentItem(), QStringLiteral("resourcesListPanel"), panels);
        if (!panels.isEmpty()) {
            QObject *panel = panels.first();
            auto *controller = panel->property("controller").value<QObject *>();
            auto *model = panel->property("model").value<QAbstractItemModel *>();
            if (controller && model) {
                line += QStringLiteral(" loading=%1 firstScreen=%2 results=%3 rows=%4")
                            .arg(controller->property("loading").toBool())
                            .arg(model->property("firstScreen").toBool())
                            .arg(model->property("resultCount").toInt())
                            .arg(model->rowCount());
                if (m_traced != model) {
                    m_traced = model;
                    QObject::connect(model, &QAbstractItemModel::modelReset, model,
                                     [] { g_trace.add(QStringLiteral("model reset")); });
                    QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                                     [](const QModelIndex &, int first, int last) {
                                         g_trace.add(QStringLiteral("rows inserted %1..%2")
                                                         .arg(first).arg(last));
                                     });
                    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                                     [](const QModelIndex &, int first, int last) {
                                         g_trace.add(QStringLiteral("rows removed %1..%2")
                                                         .arg(first).arg(last));
                                     });
                    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                                     [](const QModelIndex &a, const QModelIndex &b) {
                                         g_trace.add(QStringLiteral("rows changed %1..%2")
                                                         .arg(a.row()).arg(b.row()));
                                     });
                }
            }
        }
        g_trace.add(line);
    }

    QQuickWindow *m_window;
    AppRouter *m_router;
    QPointer<QAbstractItemModel> m_traced;
    GapMeter m_gaps;
    /// The topology canvas of the page being opened, and whether it had its drawing when the
    /// frame being made was synchronised.
    std::atomic<bool> m_topology = false;
    QPointer<TopologyCanvas> m_canvas;
    std::atomic<bool> m_threaded = false;
    kestrune::bench::FrameReader m_reader;
    QElapsedTimer m_clock;
    QStringList m_want;
    std::atomic<bool> m_inFrame = false;
    std::atomic<qint64> m_contentNs = -1;
    // Half a second after the content frame the click's ripple and the page's entrance are
    // over: a frame drawn then, with nothing on the page moving, is drawn for nothing.
    static constexpr qint64 kQuietAfterNs = 500'000'000;
    std::atomic<int> m_idleFrames = 0;
    std::function<void()> m_beforeOpen;
};

QCoro::Task<> rewriteResource(std::shared_ptr<ResourceRepository> repository, QString id,
                              std::shared_ptr<bool> done)
{
    const std::optional<ResourceModel> resource = co_await repository->getById(id);
    if (resource)
        co_await repository->upsert(*resource);
    *done = true;
}

QCoro::Task<> firstResourceId(std::shared_ptr<ResourceRepository> repository,
                              std::shared_ptr<QString> id)
{
    const QList<ResourceModel> all = co_await repository->getAll();
    *id = all.isEmpty() ? QStringLiteral("-") : all.first().id;
}

QQuickItem *namedItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = namedItem(child, name))
            return found;
    }
    return nullptr;
}

// The search field of the resources page, typed into as a user would.
void measureSearch(QQuickWindow *window, AppRouter *router, int rounds)
{
    router->go(QStringLiteral("/resources?tab=resources"));
    if (!spinUntil([window] { return shownItem(window, QStringLiteral("resourcesGrid")); },
                   20000)) {
        std::printf("search: the resources grid did not show\n");
        return;
    }
    spin(1500);
    GapMeter gaps;
    std::vector<double> keys, submits, clears;
    const QString query = QStringLiteral("living");
    for (int round = 0; round < rounds; ++round) {
        QQuickItem *search = namedItem(window->contentItem(), QStringLiteral("resourcesSearch"));
        if (!search) {
            std::printf("search: no search field\n");
            return;
        }
        QMetaObject::invokeMethod(search, "expand");
        spin(500);
        for (const QChar c : query) {
            gaps.start();
            QTest::keyClick(window, c.toLatin1());
            spin(300);
            keys.push_back(gaps.stopMs());
        }
        gaps.start();
        QTest::keyClick(window, Qt::Key_Return);
        spin(1000);
        submits.push_back(gaps.stopMs());
        QQuickItem *grid = shownItem(window, QStringLiteral("resourcesGrid"));
        const int shownRows = grid ? grid->property("count").toInt() : 0;
        QMetaObject::invokeMethod(search, "expand");
        spin(500);
        gaps.start();
        QMetaObject::invokeMethod(search, "clear");
        spin(1000);
        clears.push_back(gaps.stopMs());
        if (round == 0)
            std::printf("search \"%s\": %d grid rows after submitting\n", qPrintable(query),
                        shownRows);
    }
    const auto line = [](const char *what, const std::vector<double> &v) {
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-34s median %7.1f ms   max %7.1f ms   (%zu)\n", what,
                    sorted[sorted.size() / 2], sorted.back(), sorted.size());
    };
    line("gap of a key typed", keys);
    line("gap of submitting the query", submits);
    line("gap of clearing the query", clears);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[at];
}

void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.1f %.1f %.1f\n", when, load[0], load[1], load[2]);
    std::fflush(stdout);
}

// The first pull is over when the resources list has stopped growing for a while.
bool awaitFirstPull(QQuickWindow *window, AppRouter *router)
{
    router->go(QStringLiteral("/resources?tab=resources"));
    int last = -1;
    QElapsedTimer still;
    still.start();
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 300000) {
        QQuickItem *grid = shownItem(window, QStringLiteral("resourcesGrid"));
        const int count = grid ? grid->property("count").toInt() : 0;
        if (count != last) {
            last = count;
            still.restart();
        } else if (count > 0 && still.elapsed() > 8000) {
            return true;
        }
        spin(200);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The render loop Qt picks for the display, as the console runs; QSG_RENDER_LOOP=basic
    // for the second row (every frame drawn on the UI thread, in its gaps).
    if (qEnvironmentVariableIsEmpty("KESTRUNE_TEST_SEED_SCALE"))
        qputenv("KESTRUNE_TEST_SEED_SCALE", "50");
    bench::ConsoleHome home(bench::Caches::Lasting);
    QGuiApplication app(argc, argv);
    home.prepare();
    int rounds = 10;
    bool cold = false;
    bool search = false;
    QByteArray only;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--cold")
            cold = true;
        else if (QByteArray(argv[i]) == "--page" && i + 1 < argc)
            only = argv[++i];
        else if (QByteArray(argv[i]) == "--search")
            search = true;
        else if (QByteArray(argv[i]) == "--trace")
            g_trace.on = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    if (g_trace.on)
        qInstallMessageHandler(traceMessage);
    auto process = bench::signedInConsole(0);
    QQuickWindow *window = process->window();
    AppRouter *router = process->root().router();
    QElapsedTimer pull;
    pull.start();
    if (!awaitFirstPull(window, router)) {
        const QString shot = QDir::temp().filePath(QStringLiteral("page_open_bench-pull.png"));
        window->grabWindow().save(shot);
        std::fprintf(stderr, "the first pull did not end (the window: %s)\n", qPrintable(shot));
        return 1;
    }
    std::printf("scale %s, first pull settled after %.1f s (8 s of it waiting for stillness), "
                "1280x800\n",
                qgetenv("KESTRUNE_TEST_SEED_SCALE").constData(), pull.elapsed() / 1000.0 - 8);

    Bench bench(window, router);
    bench.warmUp();
    std::printf("render loop: %s (QSG_RENDER_LOOP=%s)\n",
                bench.threaded() ? "threaded, frames drawn and swapped on a thread of their own"
                                 : "basic, frames drawn and swapped on the UI thread",
                qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")
                    ? "unset"
                    : qgetenv("QSG_RENDER_LOOP").constData());
    printLoad("before");
    if (cold) {
        Container *container = &process->container();
        auto id = std::make_shared<QString>();
        detach(firstResourceId(container->read(resourceRepositoryProvider), id));
        spinUntil([id] { return !id->isEmpty(); }, 60000);
        bench.setBeforeOpen([container, id] {
            auto done = std::make_shared<bool>(false);
            detach(rewriteResource(container->read(resourceRepositoryProvider), *id, done),
                   [done](std::exception_ptr) { *done = true; });
            spinUntil([done] { return *done; }, 60000);
        });
    }
    // The floor always, as the pair of every page timed.
    const auto timed = [&](size_t i) {
        return i == 0 || only.isEmpty() || QByteArray(kPages[i].name).startsWith(only);
    };
    const size_t n = std::size(kPages);
    // The first visit of each page pays for its QML type compilation, shader and glyph caches
    // and first reads: a row of its own, not part of the rounds.
    std::vector<Sample> first(n);
    for (size_t i = 0; i < n; ++i) {
        if (!timed(i))
            continue;
        first[i] = bench.open(kPages[i]);
        if (g_trace.on) {
            std::printf("first visit, %s: content %.1f ms, gap %.1f / %.1f ms (cpu %.1f, core "
                        "wait %.1f), idle frames %d\n",
                        kPages[i].name, first[i].contentMs, first[i].gapToContentMs,
                        first[i].gapAfterMs, first[i].gapAfterCpuMs, first[i].gapAfterWaitMs,
                        first[i].idleFrames);
            g_trace.flush();
        }
    }

    std::vector<std::vector<double>> content(n), gapTo(n), gapAfter(n), cpu(n);
    // The UI thread's CPU in the longest gap of each page's rounds.
    std::vector<Sample> worst(n);
    std::vector<int> missed(n, 0);
    // The most frames drawn with nothing moving, over the rounds.
    std::vector<int> idle(n, 0);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < n; ++i) {
            if (!timed(i))
                continue;
            const Sample s = bench.open(kPages[i]);
            if (g_trace.on) {
                std::printf("round %d, %s: content %.1f ms, gap %.1f / %.1f ms (cpu %.1f, core "
                            "wait %.1f), idle frames %d\n",
                            round + 1, kPages[i].name, s.contentMs, s.gapToContentMs,
                            s.gapAfterMs, s.gapAfterCpuMs, s.gapAfterWaitMs, s.idleFrames);
                g_trace.flush();
            }
            if (s.contentMs < 0) {
                ++missed[i];
                continue;
            }
            content[i].push_back(s.contentMs);
            gapTo[i].push_back(s.gapToContentMs);
            gapAfter[i].push_back(s.gapAfterMs);
            cpu[i].push_back(s.cpuMs);
            idle[i] = std::max(idle[i], s.idleFrames);
            if (s.gapAfterMs >= worst[i].gapAfterMs)
                worst[i] = s;
        }
    }

    std::printf("%d rounds, pages in turn%s; content: from the click on the page's control (the "
                "router told where none) to the first frame swapped with the page's data; gap: "
                "longest UI-thread stall until then / until 1 s after, and the UI thread's CPU "
                "time and its time runnable without a core (no core) in the latter; UI CPU: the "
                "UI thread's CPU time from the action until 1 s after (the bench's own 1 ms timer included, as in the floor); idle frames: the "
                "most frames swapped from 0.5 s to 1 s after the content, nothing moving\n",
                rounds, cold ? ", a resource written before each" : "");
    std::printf("%-18s %10s %10s %10s %12s %12s %8s %8s %8s %8s %8s\n", "page", "content",
                "content", "minus", "gap to", "gap incl.", "its CPU", "no core", "UI CPU",
                "missed", "idle");
    std::printf("%-18s %10s %10s %10s %12s %12s %8s %8s %8s %8s %8s\n", "", "median ms",
                "max ms", "floor ms", "content max", "1 s after max", "ms", "ms", "median", "",
                "frames");
    const double floor = percentile(content[0], 0.5);
    for (size_t i = 0; i < n; ++i) {
        if (!timed(i))
            continue;
        const double median = percentile(content[i], 0.5);
        std::printf("%-18s %10.1f %10.1f %10.1f %12.1f %12.1f %8.1f %8.1f %8.1f %8d %8d\n",
                    kPages[i].name, median, percentile(content[i], 1.0), median - floor,
                    percentile(gapTo[i], 1.0), percentile(gapAfter[i], 1.0),
                    worst[i].gapAfterCpuMs, worst[i].gapAfterWaitMs, percentile(cpu[i], 0.5),
                    missed[i], idle[i]);
    }
    std::printf("first visit of each page, before the rounds (one sample):\n");
    for (size_t i = 0; i < n; ++i) {
        if (!timed(i))
            continue;
        if (first[i].contentMs < 0) {
            std::printf("%-18s %10s\n", kPages[i].name, "missed");
            continue;
        }
        std::printf("%-18s %10.1f %10s %10.1f %12.1f %12.1f %8.1f %8.1f %8.1f %8s %8d\n",
                    kPages[i].name, first[i].contentMs, "",
                    first[i].contentMs - first[0].contentMs, first[i].gapToContentMs,
                    first[i].gapAfterMs, first[i].gapAfterCpuMs, first[i].gapAfterWaitMs,
                    first[i].cpuMs, "", first[i].idleFrames);
    }
    if (search)
        measureSearch(window, router, std::max(3, rounds));
    printLoad("after");

    window->close();
    process.reset();
    return 0;
}
