// Peak resident memory while the alerts listing of a sync, 1.5 GB of it, is refused by the
// reply ceiling (256 MiB), and what stays resident once it is refused; against a floor that
// reads the same body from a plain socket and drops it. A server thread in the process sends
// the body from one small buffer, with no length up front, as fast as loopback takes it.
//
//   reply_ceiling_bench [rounds] [megabytes]
//
// With --pull, a valid alerts listing under the ceiling (100 MB by default) pulled by a whole
// synchronisation into a new store, from a daemon whose other listings are empty: the peak
// over idle against the reply's size, and what stays resident 1, 3 and 10 s after the pull. The
// store's search indexes are made first, as the console makes them at sign-in.
//
//   reply_ceiling_bench --pull [rounds] [megabytes]
#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/search_service.h"

#include "pull_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace kestrune;

namespace {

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

/// Starts the peak (VmHWM) again from the current resident size.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

/// A listening socket on 127.0.0.1 at an ephemeral port; gives the port.
int listenOnLoopback(quint16 &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

/// Answers each connection with `bytes` of body after the headers, then closes it.
class BodyServer
{
public:
    explicit BodyServer(qint64 bytes)
        : m_bytes(bytes)
    {
        m_listener = listenOnLoopback(m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~BodyServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void run()
    {
        static char piece[1 << 16];
        std::memset(piece, ' ', sizeof piece);
        while (!m_stop) {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            char request[4096];
            ::recv(peer, request, sizeof request, 0);
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Connection: close\r\n\r\n{\"alerts\":[";
            ::send(peer, head, sizeof head - 1, MSG_NOSIGNAL);
            for (qint64 sent = 0; sent < m_bytes;) {
                const ssize_t n = ::send(peer, piece, sizeof piece, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(peer);
        }
    }

    qint64 m_bytes;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// A daemon whose listings are empty but for the alerts: `bytes` of them, with a length.
class ListingServer
{
public:
    explicit ListingServer(qint64 bytes)
    {
        m_alerts = "{\"alerts\":[";
        m_alerts.reserve(bytes + 1024);
        for (int n = 0; m_alerts.size() < bytes; ++n) {
            if (n > 0)
                m_alerts += ',';
            m_alerts +=
                QStringLiteral(
                    R"({"id":"alert-%1","title":"Disk almost full on volume %1","summary":"The volume has less than 5 % free space left; writes may soon fail.","severity":"warning","status":"open","resource_id":"res-%2","provider_id":null,"context_id":"personal","created_at":"2026-12-17T10:%3:00Z","updated_at":"2026-12-17T11:%3:00Z","history":[{"at":"2026-12-17T10:%3:00Z","status":"open"}]})")
                    .arg(n)
                    .arg(n % 5000)
                    .arg(n % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8();
        }
        m_alerts += "]}";
        m_listener = listenOnLoopback(m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ListingServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    qint64 bytes() const { return m_alerts.size(); }

private:
    void run()
    {
        while (!m_stop) {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            QByteArray request;
            char piece[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(peer, piece, sizeof piece, 0);
                if (n <= 0)
                    break;
                request.append(piece, n);
            }
            const QByteArray path = request.split(' ').value(1).split('?').first();
            QByteArray body = "{}";
            if (path.endsWith("/health"))
                body = R"({"version":"bench"})";
            else if (path.endsWith("/providers"))
                body = R"({"providers":[]})";
            else if (path.endsWith("/resources"))
                body = R"({"resources":[]})";
            else if (path.endsWith("/relationships"))
                body = R"({"relationships":[]})";
            else if (path.endsWith("/events"))
                body = R"({"events":[]})";
            const QByteArray &sent = path.endsWith("/alerts") ? m_alerts : body;
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                    "Connection: close\r\nContent-Length: " +
                                    QByteArray::number(sent.size()) + "\r\n\r\n";
            ::send(peer, head.constData(), head.size(), MSG_NOSIGNAL);
            for (qint64 at = 0; at < sent.size();) {
                const ssize_t n = ::send(peer, sent.constData() + at,
                                         std::min<qint64>(1 << 16, sent.size() - at), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += n;
            }
            ::shutdown(peer, SHUT_WR);
            ::recv(peer, piece, sizeof piece, 0);
            ::close(peer);
        }
    }

    QByteArray m_alerts;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// One synchronisation into a new store; prints the peak and what stays after it.
double pullOnce(quint16 port, qint64 replyBytes)
{
    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("user.sqlite"))));
    const auto service = bench::pullServiceFor(db);
    const RuntimeConfig config{true, QStringLiteral("http://127.0.0.1:%1").arg(port),
                               QStringLiteral("token")};
    // The store opened, its tables and search indexes made before anything is measured.
    SearchService search(db);
    {
        QEventLoop loop;
        auto open = [&]() -> QCoro::Task<> {
            co_await db->customSelect(QStringLiteral("SELECT 1"));
            co_await search.prepare();
            loop.quit();
        };
        auto task = open();
        loop.exec();
    }
    waitMs(500);
    const double idle = statusMiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    {
        QEventLoop loop;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await service->syncAll(config);
                outcome = QStringLiteral("pulled");
            } catch (const std::exception &) {
                outcome = errorText(std::current_exception()).left(80);
            }
            loop.quit();
        };
        auto task = run();
        loop.exec();
    }
    const double seconds = clock.elapsed() / 1000.0;
    const double peak = statusMiB("VmHWM:") - idle;
    double after[3] = {0, 0, 0};
    const int at[3] = {1000, 3000, 10000};
    for (int i = 0, waited = 0; i < 3; ++i) {
        waitMs(at[i] - waited);
        waited = at[i];
        after[i] = statusMiB("VmRSS:") - idle;
    }
    // What of it is only the allocator's: freed, not yet given back.
    malloc_trim(0);
    const double trimmed = statusMiB("VmRSS:") - idle;
    const double reply = replyBytes / 1048576.0;
    std::printf("pull: %s in %.1f s; idle %.1f MiB; peak +%.1f MiB (%.2fx the %.1f MiB reply); "
                "after 1 s +%.1f, 3 s +%.1f, 10 s +%.1f MiB (+%.1f once trimmed)\n",
                qPrintable(outcome), seconds, idle, peak, peak / reply, reply, after[0], after[1],
                after[2], trimmed);
    std::fflush(stdout);
    QEventLoop loop;
    auto close = [&]() -> QCoro::Task<> {
        co_await db->close();
        loop.quit();
    };
    auto task = close();
    loop.exec();
    return peak / reply;
}

int pullMain(int rounds, qint64 megabytes)
{
    ListingServer server(megabytes * 1000 * 1000);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("alerts listing %.1f MiB; goal: peak at most 3x the reply, back within a few "
                "seconds; load %.1f %.1f %.1f\n",
                server.bytes() / 1048576.0, load[0], load[1], load[2]);
    double worst = 0;
    for (int round = 0; round < rounds; ++round)
        worst = std::max(worst, pullOnce(server.port(), server.bytes()));
    getloadavg(load, 3);
    std::printf("worst peak: %.2fx the reply (goal 3x): %s; load %.1f %.1f %.1f\n", worst,
                worst <= 3 ? "met" : "NOT met", load[0], load[1], load[2]);
    return 0;
}

struct Sample
{
    double idle = 0;
    double peak = 0;
    double after = 0;
    double seconds = 0;
    QString outcome;
};

/// Runs `work` in the event loop and samples the memory around it; `after` is read once the
/// resident size has settled (a second at most).
template<typename Work> Sample measure(Work work)
{
    Sample s;
    s.idle = statusMiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    s.outcome = work();
    s.seconds = clock.elapsed() / 1000.0;
    s.peak = statusMiB("VmHWM:");
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    s.after = statusMiB("VmRSS:");
    return s;
}

QString refusedByTheClient(quint16 port)
{
    RuntimeApiClient api(createHttpClient());
    RuntimeConfig config{true, QStringLiteral("http://127.0.0.1:%1").arg(port),
                         QStringLiteral("token")};
    QString outcome;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        try {
            const RuntimeListReply reply = co_await api.getAlertsReply(config);
            outcome = QStringLiteral("read whole: %1 bytes").arg(reply.text.size());
        } catch (const std::exception &error) {
            outcome = errorText(std::current_exception());
        }
        loop.quit();
    };
    auto task = run();
    loop.exec();
    return outcome.left(60);
}

QString droppedBySocket(quint16 port)
{
    QTcpSocket socket;
    qint64 total = 0;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET /api/v1/alerts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { total += socket.readAll().size(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    return QStringLiteral("dropped %1 MiB").arg(total >> 20);
}

void print(const char *arm, const Sample &s)
{
    std::printf(
        "%-8s idle %6.1f MiB  peak %7.1f MiB (+%6.1f)  after %6.1f MiB (+%5.1f)  %5.2f s  %s\n",
        arm, s.idle, s.peak, s.peak - s.idle, s.after, s.after - s.idle, s.seconds,
        qPrintable(s.outcome));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--pull") == 0) {
        return pullMain(argc > 2 ? std::atoi(argv[2]) : 3, argc > 3 ? std::atoll(argv[3]) : 100);
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const qint64 megabytes = argc > 2 ? std::atoll(argv[2]) : 1500;
    BodyServer server(megabytes * 1000 * 1000);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("body %lld MB, ceiling 256 MiB, goal: peak at most idle + 320 MiB; load %.1f\n",
                qlonglong(megabytes), load[0]);
    // Qt's network machinery loaded once before anything is measured.
    refusedByTheClient(server.port());
    double worst = 0;
    for (int round = 0; round < rounds; ++round) {
        print("floor", measure([&] { return droppedBySocket(server.port()); }));
        const Sample client = measure([&] { return refusedByTheClient(server.port()); });
        print("client", client);
        worst = std::max(worst, client.peak - client.idle);
    }
    getloadavg(load, 3);
    std::printf("worst client peak over idle: %.1f MiB (goal 320): %s; load %.1f\n", worst,
                worst <= 320 ? "met" : "NOT met", load[0]);
    return 0;
}
