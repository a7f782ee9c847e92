#include "await.h"
#include "core/runtime/http_client.h"
#include "core/services/kestrune_lan_discovery.h"
#include "test_main.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

using namespace kestrune;

namespace {

/// Answers every request on one loopback address and port with a fixed reply.
class FixedReplyServer
{
public:
    // Starts listening at once; a failure to bind is not thrown, so callers ask isListening.
    // Status and body are captured by value because the handlers run long after the constructor
    // has returned.
    FixedReplyServer(const QString &address, quint16 port, int status, QByteArray body)
    {
        m_server.listen(QHostAddress(address), port);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, status, body] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Each connection has its own buffer, since a request may arrive in several
                // pieces. The handler's copy of the shared pointer keeps it alive as long as the
                // connection to the socket exists.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket, received, status, body] {
                                     received->append(socket->readAll());
                                     // The empty line ends the request headers; before it has
                                     // arrived there is nothing to answer yet.
                                     if (!received->contains("\r\n\r\n"))
                                         return;
                                     // Content-Length is taken from the body in bytes, so a body
                                     // of size 0 is announced correctly too.
                                     socket->write("HTTP/1.1 " + QByteArray::number(status) +
                                                   " X\r\nContent-Type: application/json\r\n"
                                                   "Content-Length: " +
                                                   QByteArray::number(body.size()) +
                                                   "\r\nConnection: close\r\n\r\n" + body);
                                     // Closes only after the pending bytes are written, so the
                                     // reply is not cut off.
                                     socket->disconnectFromHost();
                                 });
                // The socket is a child of the server and would otherwise stay until the server is
                // destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

class TestLanDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostsOfTheSubnet_data()
    {
        QTest::addColumn<QString>("subnet");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        QTest::newRow("prefix 16") << "10.1.2.0/16"
                                   << "10.1.2.1"
                                   << "10.1.2.254" << 254;
        // Without a subnet the scan falls back to 192.168.1. The IPv6 text in the next row cannot
        // be used as a subnet and ends in the same fallback.
        QTest::newRow("none") << QString() << "192.168.1.1"
                              << "192.168.1.254" << 254;
        QTest::newRow("not a cidr") << "fe80::/64"
                                    << "192.168.1.1"
                                    << "192.168.1.254" << 254;
        QTest::newRow("loopback") << "127.0.0.0/24"
                                  << "127.0.0.2"
                                  << "127.0.0.254" << 253;
    }
    void hostsOfTheSubnet()
    {
        QFETCH(QString, subnet);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, count);
        // The null string of the "none" row stands for a missing subnet, which is passed as
        // nullopt.
        const QStringList hosts = KestruneLanDiscovery::hostsToScan(
            subnet.isNull() ? std::nullopt : std::optional<QString>(subnet));
        QCOMPARE(hosts.size(), count);
        QCOMPARE(hosts.first(), first);
        QCOMPARE(hosts.last(), last);
        QVERIFY(!hosts.contains(QStringLiteral("127.0.0.1")));
    }

    void scanListsDaemonsThatAnswerOk()
    {
        // Every fake shares one port on its own loopback address; the rest of 127.0.0.0/24
        // refuses.
        QTcpServer portProbe;
        // Port 0 lets the system choose a free port. The probe must be closed before the servers
        // start, because the first of them binds the same address and port.
        QVERIFY(portProbe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const quint16 port = portProbe.serverPort();
        portProbe.close();
        // Held by pointer because a server cannot be moved: its handler has captured this, and
        // QTcpServer is not movable either.
        std::vector<std::unique_ptr<FixedReplyServer>> servers;
        auto serve = [&](const char *address, int status, QByteArray body) {
            servers.push_back(std::make_unique<FixedReplyServer>(QLatin1String(address), port,
                                                                 status, std::move(body)));
            QVERIFY(servers.back()->isListening());
        };
        serve("127.0.0.2", 200, R"({"status":"ok"})");
        serve("127.0.0.10", 200, R"({"status":"ok","version":"1.4.0","service":"kestruned-lab"})");
        // This reply and the next three must not be listed: a 404, a version that is a number and
        // not a string, a 503 in spite of its good body, and a JSON array in place of an object.
        serve("127.0.0.3", 404, R"({"error":"nope"})");
        serve("127.0.0.4", 200, R"({"status":"ok","version":5})");
        serve("127.0.0.5", 503, R"({"status":"ok"})");
        serve("127.0.0.6", 200, R"(["status"])");
        serve("127.0.0.7", 200, "");

        KestruneLanDiscovery::Options options;
        options.port = port;
        options.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("127.0.0.0/24");
        };
        KestruneLanDiscovery discovery(createHttpClient(), options);
        QList<QPair<int, int>> progress;
        // The callback refers to a local list, which is fine because await returns only when the
        // scan is over. The longer time limit leaves room for 253 probes.
        const QList<DiscoveredKestruneRuntime> found =
            test::await(discovery.scan([&](int done, int total) {
                progress.append({done, total});
            }),
                        std::chrono::seconds(60));

        QCOMPARE(found.size(), 3);
        const QString base = QStringLiteral("http://%1:") + QString::number(port);
        QCOMPARE(found.at(0),
                 (DiscoveredKestruneRuntime{base.arg(QStringLiteral("127.0.0.10")),
                                            QStringLiteral("127.0.0.10"), QStringLiteral("1.4.0"),
                                            QStringLiteral("kestruned-lab")}));
        // This body has neither version nor service: the version stays unset and the name falls
        // back to "kestruned".
        QCOMPARE(found.at(1), (DiscoveredKestruneRuntime{base.arg(QStringLiteral("127.0.0.2")),
                                                         QStringLiteral("127.0.0.2"), std::nullopt,
                                                         QStringLiteral("kestruned")}));
        // An empty body reads as an empty object.
        QCOMPARE(found.at(2).host, QStringLiteral("127.0.0.7"));

        // Progress is reported once per host, whether it answered or refused, and the count rises
        // by one from 1 to 253 with the total unchanged.
        QCOMPARE(progress.size(), 253);
        for (int i = 0; i < progress.size(); ++i)
            QCOMPARE(progress.at(i), qMakePair(i + 1, 253));
    }

    void subnetDetectionFailureFailsTheScan()
    {
        KestruneLanDiscovery::Options options;
        options.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
            throw std::runtime_error("no interfaces");
            // Never reached, but it makes the lambda a coroutine. The exception is therefore kept
            // in the task and appears when the scan awaits it, not at the call itself.
            co_return std::nullopt;
        };
        KestruneLanDiscovery discovery(createHttpClient(), options);
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 test::await(discovery.scan([&](int, int) { ++calls; })));
        // Detection comes before the first probe, so a failure there leaves the progress callback
        // uncalled.
        QCOMPARE(calls, 0);
    }
};

KESTRUNE_TEST(TestLanDiscovery)
#include "tst_lan_discovery.moc"
