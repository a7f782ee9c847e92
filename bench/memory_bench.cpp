// Resident memory of the signed-in console against the minimal Material window.
//
// The console is built here as main builds it, in a throwaway home, with a private copy of the
// test daemon as its hosted daemon. The bench creates the first account through the screens
// (as the end-to-end test does), waits for the dashboard and the daemon's first pull, lets the
// process settle and reads its resident set. Then it starts `startup_minimal` (built beside it)
// with the same renderer, reads its resident set after its first frame, and prints both, the
// store's size on disk and the ratio to the goal's yardstick (minimal window plus store).
// With --smaps, both processes' resident memory is broken down by mapping, with their threads,
// and the console's heap into what malloc has in use and what it holds free (with what a
// malloc_trim gives back);
// with --objects, the console's window is broken down by the types of the objects it holds,
// with how many of each are in a hidden part of the scene (what the dashboard does not show).
// With --alerts MB [--pulls N], the signed-in console pulls an alerts listing of about MB
// megabytes N times (default 2) instead: its peak and what stays after each pull.
//
// Needs a display, a session bus with a keyring (scripts/with-keyring.sh) and port 7420: run it
// inside a private network namespace.
//
//   unshare -n bash -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1920x1080x24"
//     bash scripts/with-keyring.sh build/bench/memory_bench [--smaps] [--objects]'  (one line)
//   QT_QUICK_BACKEND=software ... the same
#include "console_driver.h"

#include "core/common/async.h"
#include "core/session/runtime_connection_notifier.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kestrune_AppPlugin)

using namespace kestrune;
using namespace kestrune::bench;

namespace {

double rssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Resident kilobytes per mapping: a file by its name, anonymous memory as one line.
void printSmaps(const char *who, qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<QByteArray, qint64> byName;
    QByteArray current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A mapping's header starts with its address range; its fields end their name with ':'.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (!parts.first().endsWith(':')) {
            current = parts.size() > 5 ? parts.mid(5).join(' ') : QByteArray("[anonymous]");
            if (current.startsWith("/memfd:") || current.startsWith("/dev/dri"))
                current = "[shared: " + current + "]";
            continue;
        }
        if (line.startsWith("Rss:"))
            byName[current] += line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    std::vector<std::pair<qint64, QByteArray>> sorted;
    for (const auto &[name, kb] : byName)
        sorted.emplace_back(kb, name);
    std::sort(sorted.rbegin(), sorted.rend());
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::map<QByteArray, int> threadNames;
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        if (comm.open(QIODevice::ReadOnly))
            ++threadNames[comm.readAll().trimmed()];
    }
    QByteArray names;
    for (const auto &[name, count] : threadNames)
        names += (names.isEmpty() ? "" : ", ") + name +
                 (count > 1 ? " x" + QByteArray::number(count) : "");
    std::printf("%s, %d threads (%s)\n", who, int(tasks.size()), names.constData());
    std::printf("%s, resident by mapping (largest 40):\n", who);
    for (size_t i = 0; i < sorted.size() && i < 40; ++i)
        std::printf("  %8.1f MiB  %s\n", sorted[i].first / 1024.0, sorted[i].second.constData());
}

// With MEMORY_BENCH_SMAPS_COPY=<file>, the raw table of each process is kept (the minimal
// window's with ".minimal" added), to split the anonymous mappings (heaps, stacks) by hand.
void copySmaps(qint64 pid, const QString &suffix)
{
    const QString target = qEnvironmentVariable("MEMORY_BENCH_SMAPS_COPY");
    if (target.isEmpty())
        return;
    QFile in(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile out(target + suffix);
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
        out.write(in.readAll());
}

// The suffix the engine adds to the class name of a QML type.
const QRegularExpression &qmlTypeSuffix()
{
    static const QRegularExpression suffix(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
    return suffix;
}

// Calls visit(object, hidden) once for root and each object under it: items by their visual
// children, other objects by their QObject children; both can hold what the other does not (a
// delegate's parent item is not its QObject parent). Returns how many there were.
template<typename Visit> int visitObjects(QObject *root, Visit visit)
{
    QSet<QObject *> seen;
    auto walk = [&](auto &&self, QObject *object, bool hidden) -> void {
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item && !item->isVisible())
            hidden = true;
        visit(object, hidden);
        if (item) {
            for (QQuickItem *child : item->childItems())
                self(self, child, hidden);
        }
        for (QObject *child : object->children())
            self(self, child, hidden);
    };
    walk(walk, root, false);
    return int(seen.size());
}

// Objects under the window by type: QML types by their own name, each with how many sit in a
// hidden part of the scene.
void printObjects(QQuickWindow *window)
{
    struct Count
    {
        int all = 0;
        int hidden = 0;
    };
    std::map<QString, Count> byType;
    const int objects = visitObjects(window->contentItem(), [&](QObject *object, bool hidden) {
        Count &count =
            byType[QString::fromLatin1(object->metaObject()->className()).remove(qmlTypeSuffix())];
        ++count.all;
        count.hidden += hidden ? 1 : 0;
    });
    std::vector<std::pair<int, QString>> sorted;
    for (const auto &[type, count] : byType)
        sorted.emplace_back(count.all, type);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("console, %d objects under the window; by type (largest 60: all, hidden):\n",
                objects);
    for (size_t i = 0; i < sorted.size() && i < 60; ++i)
        std::printf("  %6d %6d  %s\n", sorted[i].first, byType[sorted[i].second].hidden,
                    qPrintable(sorted[i].second));
}

// The executable's resident pages by section (from this process's page map): which of its code,
// tables and embedded data (compiled QML, resources) a start and the dashboard touched.
void printExecutableSections()
{
    QFile exe(QStringLiteral("/proc/self/exe"));
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!exe.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly))
        return;
    // Mapped, not read: the file with its debug information is larger than what is measured.
    const qint64 fileSize = exe.size();
    const auto *file = reinterpret_cast<const char *>(exe.map(0, fileSize));
    if (!file || fileSize < qint64(sizeof(Elf64_Ehdr)))
        return;
    Elf64_Ehdr header;
    std::memcpy(&header, file, sizeof header);
    if (header.e_shoff == 0 ||
        qint64(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr)) > fileSize)
        return;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    if (header.e_shstrndx >= sections.size() ||
        qint64(sections[header.e_shstrndx].sh_offset) >= fileSize)
        return;
    const char *names = file + sections[header.e_shstrndx].sh_offset;
    // The load bias: where the executable's address 0 lies in this process.
    const auto bias = quintptr(_r_debug.r_map ? _r_debug.r_map->l_addr : 0);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::printf("console executable, resident by section (KiB resident of KiB):\n");
    for (const Elf64_Shdr &section : sections) {
        if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS ||
            section.sh_size < 64 * 1024)
            continue;
        const quintptr first = (bias + section.sh_addr) / pageSize;
        const quintptr last = (bias + section.sh_addr + section.sh_size - 1) / pageSize;
        std::vector<quint64> entries(last - first + 1);
        if (!pagemap.seek(qint64(first * sizeof(quint64))) ||
            pagemap.read(reinterpret_cast<char *>(entries.data()),
                         qint64(entries.size() * sizeof(quint64))) !=
                qint64(entries.size() * sizeof(quint64)))
            continue;
        const auto resident = std::count_if(entries.begin(), entries.end(),
                                            [](quint64 entry) { return entry >> 63; });
        std::printf("  %8ld %8ld  %s\n", long(resident * pageSize / 1024),
                    long(entries.size() * pageSize / 1024), names + section.sh_name);
    }
}

double storeMiB(const QString &dataHome)
{
    qint64 bytes = 0;
    QDirIterator it(dataHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.contains(QLatin1String(".sqlite")) &&
            !it.filePath().contains(QLatin1String("kestrune-runtime")))
            bytes += it.fileInfo().size();
    }
    return bytes / (1024.0 * 1024.0);
}

// The minimal window with the same renderer: its resident set a moment after its first frame.
double minimalWindowMiB(const QString &binary, const QString &home, bool smaps)
{
    QProcess minimal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    minimal.setProcessEnvironment(environment);
    minimal.setProcessChannelMode(QProcess::SeparateChannels);
    minimal.start(binary, {});
    if (!minimal.waitForStarted(10000))
        fail("the minimal window did not start");
    QByteArray seen;
    if (!QTest::qWaitFor(
            [&] {
                seen += minimal.readAllStandardError();
                return seen.contains("First frame shown");
            },
            30000))
        fail("the minimal window drew no frame");
    QTest::qWait(3000);
    const double mib = rssMiB(minimal.processId());
    copySmaps(minimal.processId(), QStringLiteral(".minimal"));
    if (smaps)
        printSmaps("minimal window", minimal.processId());
    minimal.terminate();
    if (!minimal.waitForFinished(5000))
        minimal.kill();
    return mib;
}

/// A field of /proc/self/status in MiB.
double statusMiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void waitInLoopMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A post to the test daemon's control interface that may take a while (a large listing made).
QJsonObject postToDaemonSlowly(const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:7420") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(600000);
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson());
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QJsonObject result = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return result;
}

// The signed-in console pulls a large alerts listing, as its own connection state pulls: the
// open-alert count and the dashboard follow it as they do for a user. Prints, per pull, the
// peak over the resident size before it (VmHWM, started again) against the reply's size, and
// what stays 1, 3, 10 and 50 s after the pull ended.
void alertPulls(KestruneProcess &process, double megabytes, int pulls)
{
    waitInLoopMs(3000);
    // The seeded alerts give the size of one copy; the listing is filled up to the size asked.
    const QJsonObject base =
        postToDaemonSlowly(QStringLiteral("/__test/alert-copies"), {{"count", 0}});
    const double baseBytes = base.value(QStringLiteral("listing_bytes")).toDouble();
    const int baseCount = base.value(QStringLiteral("alerts")).toInt();
    if (baseCount <= 0)
        fail("the daemon lists no alert to copy");
    const int copies = int((megabytes * 1048576.0 - baseBytes) / (baseBytes / baseCount));
    // One copy at a time gives the listing in steps of a few thousand: one post of them all.
    const QJsonObject filled =
        postToDaemonSlowly(QStringLiteral("/__test/alert-copies"), {{"count", copies}});
    if (filled.value(QStringLiteral("alerts")).toInt() <= baseCount)
        fail("the daemon did not make the listing");
    const double reply = filled.value(QStringLiteral("listing_bytes")).toDouble() / 1048576.0;
    std::printf("alerts listing: %d alerts, %.1f MiB; goal: peak at most 3x the reply, given "
                "back within seconds; load %.1f\n",
                filled.value(QStringLiteral("alerts")).toInt(), reply, loadAverage());
    std::fflush(stdout);
    auto notifier = process.container().notifier(runtimeConnectionProvider);
    const double first = statusMiB("VmRSS:");
    for (int pull = 1; pull <= pulls; ++pull) {
        const double idle = statusMiB("VmRSS:");
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        detach(
            [](std::shared_ptr<RuntimeConnectionNotifier> notifier, bool *done) -> QCoro::Task<> {
                auto syncing = notifier->syncIfConfigured();
                co_await syncing;
                *done = true;
            }(notifier, &done));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = clock.elapsed() / 1000.0;
        double after[4] = {};
        const int at[4] = {1000, 3000, 10000, 50000};
        for (int i = 0, waited = 0; i < 4; ++i) {
            waitInLoopMs(at[i] - waited);
            waited = at[i];
            after[i] = statusMiB("VmRSS:") - idle;
        }
        const double peak = statusMiB("VmHWM:") - idle;
        const RuntimeConnectionState state = notifier->state();
        std::printf("console pull %d: %s in %.1f s; resident before %.1f MiB (%+.1f over the "
                    "first); peak %+.1f MiB (%.2fx the reply); after 1 s %+.1f, 3 s %+.1f, 10 s "
                    "%+.1f, 50 s %+.1f MiB; load %.1f\n",
                    pull, state.status == RuntimeConnectionStatus::connected ? "pulled" : "failed",
                    seconds, idle, idle - first, peak, peak / reply, after[0], after[1], after[2],
                    after[3], loadAverage());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    bool smaps = false;
    bool objects = false;
    double alertMegabytes = 0;
    int alertPullCount = 2;
    for (int i = 1; i < argc; ++i) {
        smaps = smaps || qstrcmp(argv[i], "--smaps") == 0;
        objects = objects || qstrcmp(argv[i], "--objects") == 0;
        if (qstrcmp(argv[i], "--alerts") == 0 && i + 1 < argc)
            alertMegabytes = QByteArray(argv[++i]).toDouble();
        else if (qstrcmp(argv[i], "--pulls") == 0 && i + 1 < argc)
            alertPullCount = std::max(1, QByteArray(argv[++i]).toInt());
    }
    ConsoleHome home;
    QGuiApplication app(argc, argv);
    home.prepare();

    const double loadBefore = loadAverage();
    double consoleMiB = 0;
    double store = 0;
    {
        auto process = signedInConsole(8000);
        if (alertMegabytes > 0) {
            alertPulls(*process, alertMegabytes, alertPullCount);
            process->window()->close();
            return 0;
        }
        consoleMiB = rssMiB(QCoreApplication::applicationPid());
        store = storeMiB(home.filePath(QStringLiteral("data")));
        if (smaps) {
            // Blocks in use against free blocks malloc keeps (all arenas): what a trim could
            // give back, and what it does once asked.
            const struct mallinfo2 heap = mallinfo2();
            std::printf("console, malloc: %.1f MiB in use, %.1f MiB free but held\n",
                        (heap.uordblks + heap.hblkhd) / 1048576.0, heap.fordblks / 1048576.0);
            printSmaps("console", QCoreApplication::applicationPid());
            printExecutableSections();
        }
        if (objects)
            printObjects(process->window());
        copySmaps(QCoreApplication::applicationPid(), QString());
        // For a heap profiler (heaptrack): what is still allocated at exit is what was held at
        // the measuring point.
        if (qEnvironmentVariableIsSet("MEMORY_BENCH_EXIT_AT_MEASURE")) {
            std::printf("console: %.1f MiB\n", consoleMiB);
            std::fflush(stdout);
            std::exit(0);
        }
        if (smaps) {
            // Against the figure measured, not the moment before: the tables above took heap.
            malloc_trim(0);
            std::printf("console, resident after malloc_trim(0): %.1f MiB (measured: %.1f)\n",
                        rssMiB(QCoreApplication::applicationPid()), consoleMiB);
        }
        process->window()->close();
    }

    const QString minimal =
        QCoreApplication::applicationDirPath() + QStringLiteral("/startup_minimal/startup_minimal");
    const double minimalMiB = minimalWindowMiB(minimal, home.path(), smaps);
    const double loadAfter = loadAverage();

    std::printf("renderer: %s\n", qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
                                      ? qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND"))
                                      : "default (OpenGL)");
    std::printf("console signed in, dashboard pulled: %.1f MiB resident\n", consoleMiB);
    std::printf("minimal window: %.1f MiB resident; store on disk: %.1f MiB\n", minimalMiB, store);
    std::printf("ratio console / (minimal window + store): %.2f\n",
                consoleMiB / (minimalMiB + store));
    std::printf("load average (1 min) before and after: %.1f, %.1f\n", loadBefore, loadAfter);
    return 0;
}
