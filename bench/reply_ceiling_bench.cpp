// Peak resident memory while the alerts listing of a sync, 1.5 GB of it, is refused by the
// reply ceiling (256 MiB), and what stays resident once it is refused; against a floor that
// reads the same body from a plain socket and drops it. A server thread in the process sends
// the body from one small buffer, with no length up front, as fast as loopback takes it.
//
//   reply_ceiling_bench [rounds] [megabytes]
#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <arpa/inet.h>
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

/// Answers each connection with `bytes` of body after the headers, then closes it.
class BodyServer
{
public:
    explicit BodyServer(qint64 bytes)
        : m_bytes(bytes)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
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
template<typename Work>
Sample measure(Work work)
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
    std::printf("%-8s idle %6.1f MiB  peak %7.1f MiB (+%6.1f)  after %6.1f MiB (+%5.1f)  %5.2f s  %s\n",
                arm, s.idle, s.peak, s.peak - s.idle, s.after, s.after - s.idle, s.seconds,
                qPrintable(s.outcome));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
