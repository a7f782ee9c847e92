// The global search overlay in the real window (Main.qml), over the real search service and a
// store of 100,800 index entries (size 4 of search_bench; another size may be given), searched
// without a context. Each sample types, one key at a time: "s" (nearly every entry holds it),
// "e", a backspace back to "s" and one back to the empty query; then "sensor" and six
// backspaces, a key every 40 ms and again every 5 ms. For every step it prints, median and
// maximum: the longest gap between the ticks of a 1 ms precise timer on the UI thread from the
// key on (a stall; with the UI thread's CPU time in that gap), the UI thread's CPU time for the
// whole step, and when the first frame showing the new query's results (or the hint) and the
// frame showing all of them were swapped. The floor: the same timer's longest gap in the open,
// idle overlay. The window searches through a new connection prepared as at sign-in, so the
// first "s" of the first sample is the session's first search, a row of its own. With
// --at-once, a returning user who types at once: each sample opens a new connection to the
// store, begins its preparation as sign-in does and types the first key straight away, so every
// step of the sample may run while the indexes are being prepared. Run it under xvfb-run:
//
//     search_overlay_bench [--samples N] [--at-once] [size]
#include "app/global_search_model.h"
#include "core/common/async.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"

#include "app_window.h"
#include "search_store.h"
#include "stall_probe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::bench;
using test::await;

namespace {

int kSamples = 20;

void printLoad(const char *prefix = "")
{
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%sload average %.1f %.1f %.1f\n", prefix, load[0], load[1], load[2]);
}

/// When the frames showing a step's results were swapped: what the model holds is noted when
/// the scene is synchronised (the UI thread waits then), and the time taken at the swap.
class Frames
{
public:
    Frames(QQuickWindow *window, GlobalSearchModel *model)
    {
        QObject::connect(model, &GlobalSearchModel::resultsChanged, window, [this, model, window] {
            if (model->status() == QLatin1String("loading"))
                return;
            if (!m_modelFirst.load())
                m_modelFirstAt = nowNs() - m_start.load();
            m_modelFirst = true;
            if (model->results().size() == m_expected)
                m_modelAll = true;
            // A frame even when the rows on screen stay the same (the first hits of "senso" and
            // "sensor" are one list): the next frame then shows the new query's results, rather
            // than whichever later one something else asks for.
            window->update();
        });
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                m_syncedFirst = m_modelFirst.load();
                m_syncedAll = m_modelAll.load();
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                const qint64 at = nowNs() - m_start.load();
                if (m_first.load() < 0 && m_syncedFirst.load())
                    m_first = at;
                if (m_all.load() < 0 && m_syncedAll.load())
                    m_all = at;
            },
            Qt::DirectConnection);
    }
    /// From now on, waits for the frame with the first results of the next query and the one
    /// with all of its `expected` hits.
    void expect(int expected)
    {
        m_modelFirst = m_modelAll = m_syncedFirst = m_syncedAll = false;
        m_first = -1;
        m_all = -1;
        m_modelFirstAt = -1;
        m_expected = expected;
        m_start = nowNs();
    }
    bool allShown() const { return m_all.load() >= 0; }
    double firstMs() const { return m_first.load() / 1e6; }
    double allMs() const { return m_all.load() / 1e6; }
    /// When the first results reached the model: what is before it is the search's, what is
    /// after it the frame's.
    double answeredMs() const { return m_modelFirstAt / 1e6; }

private:
    int m_expected = 0;
    std::atomic<bool> m_modelFirst{false};
    std::atomic<bool> m_modelAll{false};
    std::atomic<bool> m_syncedFirst{false};
    std::atomic<bool> m_syncedAll{false};
    std::atomic<qint64> m_start{0};
    std::atomic<qint64> m_first{-1};
    std::atomic<qint64> m_all{-1};
    qint64 m_modelFirstAt = -1;
};

struct Series
{
    std::vector<double> gap, gapCpu, gapWait, cpu, first, all, answered;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// Which sample took the maximum, from 1: a first-time cost shows as #1.
int slowest(const std::vector<double> &v)
{
    return int(std::max_element(v.begin(), v.end()) - v.begin()) + 1;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "search_overlay_bench: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    int size = 4;
    bool atOnce = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--samples" && i + 1 < argc)
            kSamples = std::max(1, std::atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--at-once")
            atOnce = true;
        else
            size = std::max(1, std::atoi(argv[i]));
    }

    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    fill(*db, size);
    SearchIndexService index(db);
    await(index.rebuild(), std::chrono::minutes(5));
    std::map<QString, int> hits;
    {
        SearchService counting(db);
        for (const QString &q : {u"s"_qs, u"se"_qs, u"sensor"_qs})
            hits[q] = int(await(counting.search(q), std::chrono::minutes(1)).size());
        await(db->close());
    }
    // The session's own connection, prepared as the console does at sign-in: the first key
    // typed is the session's first search.
    db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    auto search =
        std::make_shared<std::shared_ptr<SearchService>>(std::make_shared<SearchService>(db));
    QElapsedTimer preparing;
    preparing.start();
    if (!atOnce)
        await((*search)->prepare(), std::chrono::minutes(5));
    const double preparedMs = preparing.nsecsElapsed() / 1e6;
    std::printf("size %d: %d index entries, %d samples; hits: s %d, se %d, sensor %d\n", size,
                (kResources + kProviders + kEvents) * size, kSamples, hits[u"s"_qs], hits[u"se"_qs],
                hits[u"sensor"_qs]);
    if (atOnce)
        std::printf("each sample types at once on a new connection being prepared\n");
    else
        std::printf("a new connection's indexes prepared in %.1f ms (opening included)\n",
                    preparedMs);
    printLoad();

    KestruneApp::Services services;
    services.redirectState = [] {
        return RedirectState{RouterSessionState::Authenticated, true, false};
    };
    services.search =
        [search](QString query,
                 std::shared_ptr<SearchTicket> ticket) -> QCoro::Task<QList<SearchHit>> {
        const std::shared_ptr<SearchService> current = *search;
        co_return co_await current->search(std::move(query), std::nullopt, std::move(ticket));
    };
    test::AppWindow w(std::move(services), 1280, 800);
    if (!w.isReady())
        fail("the window was not shown");
    QMetaObject::invokeMethod(w.window(), "openSearch");
    if (!QTest::qWaitFor([&] {
            QQuickItem *field = w.find(u"searchOverlayField"_qs);
            return field && field->hasActiveFocus();
        }))
        fail("the overlay did not open");
    Frames frames(w.window(), w.app().search());
    StallProbe probe;
    QTest::qWait(200);

    std::map<std::string, Series> series;
    std::vector<double> floor;
    std::vector<std::string> order;
    QString query;
    // Waits for the frame with all of the step's results, then keeps the step's figures.
    const auto record = [&](const std::string &name, double cpuBefore) {
        if (!QTest::qWaitFor([&] { return frames.allShown(); }, 20000))
            fail("the results were not shown");
        QTest::qWait(20); // the gaps right after the last frame count too
        Series &s = series[name];
        if (s.gap.empty())
            order.push_back(name);
        s.gap.push_back(probe.worst());
        s.gapCpu.push_back(probe.worstCpu());
        s.gapWait.push_back(probe.worstCoreWait());
        s.cpu.push_back(threadCpuMs() - cpuBefore);
        s.first.push_back(frames.firstMs());
        s.all.push_back(frames.allMs());
        s.answered.push_back(frames.answeredMs());
    };
    // One key: its handling, then until the frame with all of its results.
    const auto key = [&](const std::string &name, int k, QChar c) {
        const QString next = k == Qt::Key_Backspace ? query.chopped(1) : query + c;
        frames.expect(next.isEmpty() ? 0 : hits.at(next));
        probe.reset();
        const double cpu = threadCpuMs();
        if (k == Qt::Key_Backspace)
            QTest::keyClick(w.window(), Qt::Key_Backspace);
        else
            QTest::keyClick(w.window(), c.toLatin1());
        query = next;
        record(name, cpu);
    };
    // Keys `ms` apart: the longest gap over the whole typing, and from the last key on.
    const auto typing = [&](const std::string &name, const QString &text, int ms) {
        probe.reset();
        const double cpu = threadCpuMs();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i > 0)
                QTest::qWait(ms);
            const QChar c = text.at(i);
            const int k = c == QLatin1Char('\b') ? int(Qt::Key_Backspace) : 0;
            const QString next = k ? query.chopped(1) : query + c;
            if (i == text.size() - 1)
                frames.expect(next.isEmpty() ? 0 : hits.at(next));
            if (k)
                QTest::keyClick(w.window(), Qt::Key_Backspace);
            else
                QTest::keyClick(w.window(), c.toLatin1());
            query = next;
        }
        record(name, cpu);
    };
    for (int i = 0; i < kSamples; ++i) {
        probe.reset();
        QTest::qWait(300);
        floor.push_back(probe.worst());
        if (atOnce) {
            // Signed in again: a new connection, its preparation begun, the first key at once.
            await(db->close());
            db = std::make_shared<AppDatabase>(
                sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
            await(db->customSelect(QStringLiteral("SELECT 1")));
            *search = std::make_shared<SearchService>(db);
            detach((*search)->prepare());
        }
        key(atOnce   ? "\"s\", typed as preparing begins"
            : i == 0 ? "\"s\", the session's first search"
                     : "\"s\" (from the empty query)",
            0, QLatin1Char('s'));
        key("\"e\" (\"s\" to \"se\")", 0, QLatin1Char('e'));
        key("backspace (\"se\" to \"s\")", Qt::Key_Backspace, {});
        key("backspace (\"s\" to the empty query)", Qt::Key_Backspace, {});
        typing("\"sensor\", a key every 40 ms", u"sensor"_qs, 40);
        typing("six backspaces, every 40 ms", u"\b\b\b\b\b\b"_qs, 40);
        typing("\"sensor\", a key every 5 ms", u"sensor"_qs, 5);
        typing("six backspaces, every 5 ms", u"\b\b\b\b\b\b"_qs, 5);
    }

    std::printf("floor: the idle overlay's longest gap between 1 ms ticks, median %.2f ms, max "
                "%.2f ms (over 300 ms, %d times)\n",
                median(floor), maximum(floor), kSamples);
    std::printf("%-44s %28s %22s %12s %12s %27s %21s %27s\n", "step",
                "longest gap (max, #sample)", "UI CPU in it (at max)", "no core (at max)",
                "UI CPU, all", "first shown (max, #sample)", "all shown (max)",
                "answered (at first's max)");
    for (const std::string &name : order) {
        const Series &s = series.at(name);
        std::printf("%-44s %10.2f (%7.2f, #%2d) ms %6.2f (%5.2f) ms %7.2f ms %9.2f ms "
                    "%8.2f (%7.2f, #%2d) "
                    "ms %8.2f (%7.2f) "
                    "ms %17.2f (%7.2f) ms\n",
                    name.c_str(), median(s.gap), maximum(s.gap), slowest(s.gap), median(s.gapCpu),
                    s.gapCpu.at(size_t(slowest(s.gap) - 1)),
                    s.gapWait.at(size_t(slowest(s.gap) - 1)), median(s.cpu), median(s.first),
                    maximum(s.first), slowest(s.first), median(s.all), maximum(s.all),
                    median(s.answered), s.answered.at(size_t(slowest(s.first) - 1)));
    }
    printLoad();
    std::fflush(stdout);
    // The window and the store go down with the process: their teardown is not measured.
    std::_Exit(0);
}
