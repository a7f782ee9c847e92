// Resident memory under a steady event stream: the test daemon seeded at scale 500 pushes
// 300 events a second on its event socket; the console's side runs as it does signed in (the
// event socket open, the search's indexes prepared) and synchronises every 10 s, so that the
// stream reaches the store. Prints the resident size each minute, the store's size and the
// load, and at the end the growth after the first minute against the goal (+64 MiB).
//
//   stream_memory_bench [minutes] [per_second] [scale] [sync_seconds] [--no-search]
//
// --no-search leaves the search's indexes unmade: what they cost shows against a run with them.
#include "pull_service.h"
#include "seeded_daemon.h"

#include "core/common/errors.h"
#include "core/database/app_database.h"
#include "core/events/app_event_bus.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_websocket_client.h"
#include "core/search/search_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>

using namespace kestrune;
using kestrune::test::SeededDaemon;

namespace {

// Resident set size from the VmRSS line, which the kernel gives in kB: "VmRSS:   204800 kB" loses
// its label and unit, and 204800 / 1024 gives 200.0. The result is -1 when the file cannot be
// opened or has no such line.
double residentMiB()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Read whole, because files under /proc report a size of 0 and a loop that asks for the end of
    // the file would stop at once.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().left(16) : QByteArray("?");
}

// The pattern also takes in the side files SQLite keeps next to the database, such as a -wal, so
// data not yet moved into the main file counts too.
double storeMiB(const QString &dir)
{
    qint64 bytes = 0;
    for (const QFileInfo &info :
         QDir(dir).entryInfoList({QStringLiteral("*.sqlite*")}, QDir::Files))
        bytes += info.size();
    return bytes / 1048576.0;
}

/// Runs the task in an event loop until it ends; its failure as text, else empty.
template<typename Task> QString runToEnd(Task task)
{
    QEventLoop loop;
    QString failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            // Any exception ends here as text, so callers test for an empty string and need no try
            // block of their own.
            failure = errorText(std::current_exception());
        }
        loop.quit();
    };
    auto running = run();
    loop.exec();
    return failure;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 300;
    const int scale = argc > 3 ? std::atoi(argv[3]) : 500;
    const int syncSeconds = argc > 4 ? std::atoi(argv[4]) : 10;
    // Looked for only as the fifth argument, so the four numbers have to be given before it.
    const bool searched = !(argc > 5 && qstrcmp(argv[5], "--no-search") == 0);

    // The environment is set before the start, since a process receives it when it is launched.
    SeededDaemon daemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_CONTROL"), QStringLiteral("1"));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_SEED_SCALE"), QString::number(scale));
    if (daemon.startAndWait().isEmpty()) {
        std::fprintf(stderr, "the test daemon did not start\n");
        return 1;
    }
    const RuntimeConfig config{true, daemon.url(), SeededDaemon::token()};

    // Declared before the database, so it is destroyed after this function's own reference to it,
    // and the directory is removed last.
    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("user.sqlite"))));
    auto bus = std::make_shared<AppEventBus>();
    const auto sync = bench::pullServiceFor(db, bus);
    SearchService search(db);
    auto socket = std::make_shared<RuntimeWebSocketClient>(bus);
    qint64 heard = 0;
    auto listening = bus->subscribe([&](const AppEvent &event) {
        if (event.type == AppEventType::resourceUpdated)
            ++heard;
    });

    // Signed in: the first pull, the search's indexes, the event socket.
    QString failure = runToEnd(sync->syncAll(config));
    // Each step runs only if the one before it succeeded, so the text printed below belongs to the
    // first failure.
    if (failure.isEmpty() && searched)
        failure = runToEnd(search.prepare());
    if (failure.isEmpty())
        failure = runToEnd(socket->connect(config));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "setting up failed: %s\n", qPrintable(failure));
        return 1;
    }
    auto control = createHttpClient({.baseUrl = daemon.url() + QStringLiteral("/__test/")});
    // The stream starts once the socket is connected. The lambda is a temporary, but it lives
    // until the full expression ends, and runToEnd returns only when the coroutine is done, so its
    // captures stay valid.
    failure = runToEnd([&]() -> QCoro::Task<> {
        Json rate = Json::object();
        rate["per_second"] = perSecond;
        HttpRequest start{
            .method = "POST", .url = QStringLiteral("event-stream"), .json = std::move(rate)};
        co_await control->send(std::move(start));
    }());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "the stream did not start: %s\n", qPrintable(failure));
        return 1;
    }

    std::printf("stream_memory_bench: %d min, %d events/s, scale %d, a pull every %d s, %s; "
                "load %s\n",
                minutes, perSecond, scale, syncSeconds,
                searched ? "search indexes made" : "no search indexes", loadAverage().constData());
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    double firstMinute = 0;
    double highest = 0;
    int pulls = 0;
    int failedPulls = 0;
    // Zero makes the first pass of the loop pull at once.
    qint64 nextSync = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
        // Counted from the clock's start, not from the previous sample: minute 3 ends at 180000 ms
        // even if a pull ran past the end of minute 2.
        const qint64 end = qint64(minute) * 60000;
        while (clock.elapsed() < end) {
            if (clock.elapsed() >= nextSync) {
                // A failed pull is counted and printed, and the run goes on.
                const QString error = runToEnd(sync->syncAll(config));
                ++pulls;
                if (!error.isEmpty()) {
                    ++failedPulls;
                    std::printf("  pull failed: %s\n", qPrintable(error.left(120)));
                }
                // The interval runs from the end of a pull: with 10 s between them, a pull that
                // starts at 0 s and takes 2 s is followed by one at 12 s.
                nextSync = clock.elapsed() + qint64(syncSeconds) * 1000;
            }
            QEventLoop wait;
            // Sleeps in an event loop so that socket events are still handled. The wait ends at
            // the next pull or the minute's end, whichever is first: at 55000 ms, with a pull due
            // at 62000 and the minute ending at 60000, it is 5000 ms. The lower bound of 1 covers
            // a deadline that has already passed.
            QTimer::singleShot(std::max<qint64>(1, std::min(nextSync, end) - clock.elapsed()),
                               &wait, &QEventLoop::quit);
            wait.exec();
        }
        const double rss = residentMiB();
        if (minute == 1)
            firstMinute = rss;
        // The first sample is the baseline and stays out of the maximum: 180, 210 and 195 MiB give
        // a growth of 30. Peaks between two samples are not seen.
        if (minute > 1)
            highest = std::max(highest, rss);
        std::printf("minute %2d: resident %.1f MiB (%+.1f on the first minute); store %.1f MiB; "
                    "%lld events heard; %d pulls; load %s\n",
                    minute, rss, rss - firstMinute, storeMiB(dir.path()), qlonglong(heard), pulls,
                    loadAverage().constData());
        // Output sent to a file or pipe is buffered in blocks, so without the flush a long run
        // would show nothing for many minutes.
        std::fflush(stdout);
    }
    std::printf("highest after the first minute: %+.1f MiB (goal: within +64): %s; %d of %d "
                "pulls failed; load %s\n",
                highest - firstMinute, highest - firstMinute <= 64 ? "met" : "NOT met", failedPulls,
                pulls, loadAverage().constData());

    // Every pull was awaited in the loop above, so none is running when the database closes.
    // Failures while closing are dropped.
    runToEnd(socket->disconnect());
    runToEnd(db->close());
    // The exit status does not depend on the goal: a missed goal shows only in the printed line,
    // and 1 is returned only when setting up fails.
    return 0;
}
