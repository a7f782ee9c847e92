// The UI thread's longest gap while a burst of messages on the event socket is published on the
// event bus, against an idle window of the same length. A server thread in the process sends
// the whole burst at once (each message a daemon's "resource.state_changed", one in a hundred an
// "alert.raised"); the UI thread runs the console's event client, the bus and a listener that
// reads every event as the desktop notifications do. Checks that every message arrives, in
// order, or is dropped by the client's bounded inbox and counted.
//
//   event_burst_bench [rounds] [messages]
#include "core/events/app_event_bus.h"
#include "core/runtime/runtime_websocket_client.h"

#include "stall_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kestrune;
using kestrune::bench::nowNs;
using kestrune::bench::threadCpuMs;

namespace {

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

/// The daemon's side, on a thread of its own: sends a burst to every client on request.
class BurstServer : public QObject
{
public:
    BurstServer()
        : m_server(
              new QWebSocketServer(QStringLiteral("burst"), QWebSocketServer::NonSecureMode, this))
    {
        connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server->nextPendingConnection())
                m_clients.append(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        port = m_server->serverPort();
    }

    void send(int first, int count)
    {
        for (QWebSocket *socket : std::as_const(m_clients)) {
            for (int n = first; n < first + count; ++n) {
                const bool alert = n % 100 == 0;
                socket->sendTextMessage(
                    alert
                        ? QStringLiteral(
                              R"({"type":"alert.raised","timestamp":"2026-12-17T10:00:00Z","data":{"id":"al-%1","n":%1,"title":"Disk almost full","severity":"warning","resource_id":"res-0042","context_id":"personal"}})")
                              .arg(n)
                        : QStringLiteral(
                              R"({"type":"resource.state_changed","timestamp":"2026-12-17T10:00:00Z","n":%1,"resource_id":"res-0042","data":{"state":"on","previous_state":"off","attributes":{"brightness":%2,"power_w":12.5}}})")
                              .arg(n)
                              .arg(n % 255));
            }
            socket->flush();
        }
    }

    quint16 port = 0;

private:
    QWebSocketServer *m_server;
    QList<QWebSocket *> m_clients;
};

template<typename Predicate> bool spinUntil(Predicate done, int timeoutMs)
{
    const qint64 end = nowNs() + qint64(timeoutMs) * 1000000;
    while (!done()) {
        if (nowNs() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int messages = argc > 2 ? std::atoi(argv[2]) : 200000;

    QThread serverThread;
    serverThread.start();
    auto *server = new BurstServer;
    server->moveToThread(&serverThread);

    auto bus = std::make_shared<AppEventBus>();
    // What arrives: the message numbers must follow one another, every one once.
    int expected = 0;
    int published = 0;
    int alerts = 0;
    bool inOrder = true;
    auto subscription = bus->subscribe([&](const AppEvent &event) {
        if (event.type == AppEventType::alertRaised) {
            // As the desktop notifications read a raised alert.
            if (event.data.value("title", std::string()).empty())
                inOrder = false;
            ++alerts;
            return;
        }
        const Json &data = event.data;
        const auto inner = data.find("data");
        const int n = data.contains("n") ? data.at("n").get<int>() : inner->at("n").get<int>();
        // A message the inbox had no room for is dropped (and counted): numbers may skip, never
        // repeat or go back.
        if (n < expected)
            inOrder = false;
        expected = n + 1;
        ++published;
    });

    auto client = std::make_shared<RuntimeWebSocketClient>(bus);
    bool connected = false;
    auto connecting = [&]() -> QCoro::Task<> {
        const RuntimeConfig config{true, QStringLiteral("http://127.0.0.1:%1").arg(server->port),
                                   QStringLiteral("bench")};
        co_await client->connect(config);
        connected = true;
    }();
    if (!spinUntil([&] { return connected && client->isOpen(); }, 10000)) {
        std::fprintf(stderr, "the event socket did not open\n");
        return 1;
    }

    std::printf("event_burst_bench: %d rounds of %d messages; load %s\n", rounds, messages,
                loadAverage().constData());
    bench::StallProbe probe;
    int first = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The burst.
        const int before = published;
        const int droppedBefore = int(client->droppedMessages());
        const auto dropped = [&] { return int(client->droppedMessages()) - droppedBefore; };
        probe.reset();
        const double cpuBefore = threadCpuMs();
        const qint64 start = nowNs();
        QMetaObject::invokeMethod(
            server, [server, first, messages] { server->send(first, messages); },
            Qt::QueuedConnection);
        const bool all =
            spinUntil([&] { return published - before + dropped() >= messages; }, 600000);
        const double wallMs = (nowNs() - start) / 1e6;
        const double worst = probe.worst();
        const double worstCpu = probe.worstCpu();
        const double cpuMs = threadCpuMs() - cpuBefore;
        first += messages;

        // An idle window as long as the burst took.
        probe.reset();
        const qint64 idleEnd = nowNs() + qint64(wallMs * 1e6);
        while (nowNs() < idleEnd)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double idleWorst = probe.worst();

        std::printf("round %d: %s %d of %d published (%d dropped) in %.0f ms, %s; UI thread CPU "
                    "%.0f ms; longest UI gap %.1f ms (%.1f ms CPU in it); idle window's %.1f ms; "
                    "load %s\n",
                    round, all ? "all" : "ONLY", published - before, messages, dropped(), wallMs,
                    inOrder ? "in order" : "OUT OF ORDER", cpuMs, worst, worstCpu, idleWorst,
                    loadAverage().constData());
        std::fflush(stdout);
        if (!all)
            break;
    }
    std::printf("alerts published: %d\n", alerts);

    subscription.cancel();
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    client.reset();
    return inOrder ? 0 : 2;
}
