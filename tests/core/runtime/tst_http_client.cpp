/*
 * Exercises the HTTP client over loopback sockets: how requests are built, how replies are
 * decoded, which failure kind a broken exchange gives, and how limits on time and size, downloads
 * and streamed bodies behave. Most tests script routes on a FakeHttpServer, build a client with
 * createHttpClient, and either await send() or pass its task to failureOf(), which turns an
 * HttpClientException into a value to inspect. PacedServer serves the cases where the timing of
 * the reply matters, and bare QTcpServer listeners give refused, stalled and unanswered
 * connections. The remaining tests call the proxy, path segment, local host and duration helpers
 * directly.
 */
#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "core/storage/app_files_io.h"
#include "small_filesystem.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>

#include <thread>

using namespace kestrune;
using namespace kestrune::test;

/// Json values compared by their compact text, which keeps member order and number kinds.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))
using namespace std::chrono_literals;
using Kind = HttpClientException::Kind;

namespace {

/// The failure of a request, or none when it succeeded.
std::optional<HttpClientException> failureOf(QCoro::Task<HttpResponse> task)
{
    // Only HttpClientException becomes a return value. Another exception type passes through to
    // the caller, which is why downloadOnAFullDiskSaysSo() has its own try block.
    try {
        await(std::move(task));
    } catch (const HttpClientException &error) {
        return error;
    }
    return std::nullopt;
}

/// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // Listening on port 0 makes the system choose a free port. The number is read before close(),
    // since a server that is not listening reports port 0; callers treat 0 as a failure to find
    // one.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

/// Answers every request with a body of `size` bytes: the headers after `headerDelayMs`, then
/// `piece` bytes every `intervalMs`, going quiet once `sent` bytes are out.
class PacedServer : public QObject
{
public:
    // `size` is what Content-Length announces and `sent` is what really goes out. With size 1000
    // and sent 10 the client is left waiting for 990 bytes that never come; with both equal the
    // reply completes.
    struct Pace
    {
        int headerDelayMs = 0;
        int size = 0;
        int sent = 0;
        int piece = 1;
        int intervalMs = 10;
    };

    explicit PacedServer(Pace pace)
        : m_pace(pace)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting; nextPendingConnection() returns null when
            // none is left, which ends the loop.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        // A request head may arrive in several reads, so the bytes are gathered per connection.
        // The buffer is on the heap because it outlives this call, and it is deleted together with
        // the socket.
        auto *received = new QByteArray;
        connect(socket, &QObject::destroyed, [received] { delete received; });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            // The blank line marks the end of the headers. The property, which reads as false
            // until it is set, keeps later bytes from scheduling a second answer on the same
            // connection.
            if (!received->contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            // With the socket as context, the delayed answer is dropped if the client has gone and
            // the socket is destroyed first.
            QTimer::singleShot(m_pace.headerDelayMs, socket, [this, socket] { answer(socket); });
        });
    }
    void answer(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(m_pace.size) + "\r\n\r\n");
        // As a child of the socket the timer ends with it, so no tick can write to a destroyed
        // socket.
        auto *timer = new QTimer(socket);
        // Shared with the timeout handler, which goes on counting after answer() has returned.
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            // Cuts the last piece to what is left: a `sent` of 10 with a `piece` of 4 goes out as
            // 4, 4 and 2 bytes. The first piece follows one interval after the headers.
            const int count = std::min(m_pace.piece, m_pace.sent - *sent);
            socket->write(QByteArray(count, 'x'));
            *sent += count;
            if (*sent >= m_pace.sent)
                timer->stop();
        });
        timer->start(m_pace.intervalMs);
    }

    QTcpServer m_server;
    Pace m_pace;
};

} // namespace

// Lets a Pace be a column value in slowAndDrippingReplies_data(). The macro specializes a Qt
// template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PacedServer::Pace)

class TestHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestShape()
    {
        FakeHttpServer server;
        // A single default reply serves both paths requested below.
        server.setDefault(Route::prefix("", QStringLiteral("/")), FakeReply::json(Json::object()));
        auto client =
            createHttpClient({.baseUrl = server.baseUrl().toString() + QStringLiteral("/api/"),
                              .headers = {{"X-Default", "1"}, {"Accept", "text/plain"}}});

        HttpRequest request;
        // Given in lower case on purpose: the server must see "POST".
        request.method = "post";
        request.url = QStringLiteral("/items");
        // "accept" differs from the client's default "Accept" only in case, so it must replace
        // that header and not travel beside it. X-Default has no counterpart here and is kept.
        request.headers = {{"accept", "application/json"}, {"X-Extra", "2"}};
        request.query = {{QStringLiteral("since"), QStringLiteral("2024-01-01T00:00:00+05:30")},
                         {QStringLiteral("q"), QStringLiteral("a b&c=d")}};
        // Members in the given order, not sorted.
        request.json = Json::object();
        (*request.json)["zeta"] = 1;
        (*request.json)["alpha"] = Json::array({true, nullptr});
        const HttpResponse response = await(client->send(request));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.isJson);
        QCOMPARE_JSON(response.body, Json::object());

        const RecordedRequest got = server.lastRequest();
        QCOMPARE(got.method, QByteArray("POST"));
        // The base ends in a slash and the request path starts with one; joining them must leave a
        // single slash.
        QCOMPARE(got.rawPath, QByteArray("/api/items"));
        // Reserved characters inside a value are escaped so that they cannot split the query: "a
        // b&c=d" becomes a%20b%26c%3Dd. The plus of the time zone has to be %2B, because many
        // servers read a bare plus as a blank.
        QCOMPARE(got.rawQuery,
                 QByteArray("since=2024-01-01T00%3A00%3A00%2B05%3A30&q=a%20b%26c%3Dd"));
        QCOMPARE(got.queryValue(QStringLiteral("since")),
                 QStringLiteral("2024-01-01T00:00:00+05:30"));
        QCOMPARE(got.body, QByteArray(R"({"zeta":1,"alpha":[true,null]})"));
        // The request set no Content-Type; it follows from sending `json`.
        QCOMPARE(got.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(got.headerValues("Accept"), QList<QByteArray>{"application/json"});
        QCOMPARE(got.header("X-Default"), QByteArray("1"));
        QCOMPARE(got.header("X-Extra"), QByteArray("2"));

        // A full URL ignores the base; a GET carries no body.
        HttpRequest plain;
        // No method is set here, and the request is expected to go out as GET.
        plain.url = server.url(QStringLiteral("/elsewhere")).toString();
        await(client->send(plain));
        QCOMPARE(server.lastRequest().rawPath, QByteArray("/elsewhere"));
        QCOMPARE(server.lastRequest().method, QByteArray("GET"));
        QVERIFY(server.lastRequest().body.isEmpty());
    }

    void replyBodies()
    {
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/json"),
                       FakeReply::jsonText(R"({"b":1,"a":2})")
                           .withHeader("Content-Type", "application/problem+json; charset=utf-8"));
        server.enqueue("GET", QStringLiteral("/text"),
                       FakeReply::withStatus(200, R"({"looks":"like json"})")
                           .withHeader("Content-Type", "text/plain"));
        server.enqueue("GET", QStringLiteral("/empty"), FakeReply::jsonText(""));
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString()});

        HttpResponse json = await(client->send({.url = QStringLiteral("/json")}));
        // A "+json" type with a charset parameter still counts as JSON, and the members keep the
        // order they had in the reply.
        QCOMPARE(json.body.dump(), std::string(R"({"b":1,"a":2})"));

        // Only JSON content types are decoded.
        HttpResponse text = await(client->send({.url = QStringLiteral("/text")}));
        QVERIFY(!text.isJson);
        QVERIFY(text.body.is_null());
        QCOMPARE(text.rawBody, QByteArray(R"({"looks":"like json"})"));

        HttpResponse empty = await(client->send({.url = QStringLiteral("/empty")}));
        // An empty body under a JSON type gives null and no failure, unlike the text "{oops" in
        // failureKinds().
        QVERIFY(empty.body.is_null());
    }

    // Maps each way of failing to its kind: an error status gives badResponse, a lost or refused
    // connection gives connectionError, and an unreadable body or a non-web URL gives unknown.
    // Only badResponse carries a status and a body to look at.
    void failureKinds()
    {
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/forbidden"),
                       FakeReply::json(Json{{"error", "nope"}}, 403));
        server.enqueue("GET", QStringLiteral("/broken"),
                       FakeReply::withStatus(502, "<html>bad gateway</html>")
                           .withHeader("Content-Type", "text/html"));
        server.enqueue("GET", QStringLiteral("/malformed"), FakeReply::jsonText("{oops"));
        // A close before any reply byte is resent by Qt, so it stays the route's default.
        server.setDefault("GET", QStringLiteral("/close"), FakeReply::closing());
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString()});

        auto forbidden = failureOf(client->send({.url = QStringLiteral("/forbidden")}));
        QVERIFY(forbidden);
        QCOMPARE(forbidden->kind(), Kind::badResponse);
        QCOMPARE(forbidden->statusCode(), 403);
        // The body of an error reply is decoded too when its type is JSON, so callers can read the
        // server's own explanation.
        QCOMPARE_JSON(forbidden->body(), (Json{{"error", "nope"}}));
        QVERIFY(forbidden->message().contains(QLatin1String("403")));

        auto broken = failureOf(client->send({.url = QStringLiteral("/broken")}));
        QVERIFY(broken);
        QCOMPARE(broken->kind(), Kind::badResponse);
        QCOMPARE(broken->statusCode(), 502);
        // HTML is not decoded: body() stays null and the text is found in rawBody().
        QVERIFY(broken->body().is_null());
        QCOMPARE(broken->rawBody(), QStringLiteral("<html>bad gateway</html>"));

        auto malformed = failureOf(client->send({.url = QStringLiteral("/malformed")}));
        QVERIFY(malformed);
        QCOMPARE(malformed->kind(), Kind::unknown);
        // The server did reply here, yet hasResponse() is false, so it cannot be used to tell
        // whether the peer was reached.
        QVERIFY(!malformed->hasResponse());

        auto closed = failureOf(client->send({.url = QStringLiteral("/close")}));
        QVERIFY(closed);
        QCOMPARE(closed->kind(), Kind::connectionError);
        QVERIFY(!closed->hasResponse());

        const quint16 port = closedPort();
        // closedPort() returns 0 when it could not listen, and the refusal below would then prove
        // nothing.
        QVERIFY(port != 0);
        auto refused =
            failureOf(client->send({.url = QStringLiteral("http://127.0.0.1:%1/x").arg(port)}));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), Kind::connectionError);
        QVERIFY(!refused->hasResponse());

        // Only the web: a configured URL cannot make the client read local files.
        auto file = failureOf(client->send({.url = QStringLiteral("file:///etc/hostname")}));
        QVERIFY(file);
        QCOMPARE(file->kind(), Kind::unknown);
        QVERIFY(!file->hasResponse());
    }

    void closeBeforeReplySendsChangesOnce_data()
    {
        // GET is left out, because Qt may send it again after an early close, as failureKinds()
        // notes. The methods below must reach the server once only.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("POST with a body") << QByteArray("POST") << true;
        QTest::newRow("POST without a body") << QByteArray("POST") << false;
        QTest::newRow("PUT") << QByteArray("PUT") << true;
        QTest::newRow("PATCH") << QByteArray("PATCH") << true;
        QTest::newRow("DELETE") << QByteArray("DELETE") << false;
    }

    // The server reads the whole request, then closes without a byte of reply: the action
    // may have run, so it must not run again; the caller hears that the connection failed.
    void closeBeforeReplySendsChangesOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        FakeHttpServer server;
        // A default reply, not a queued one, so a resend would meet the same close and show up in
        // the request count.
        server.setDefault(method, QStringLiteral("/act"), FakeReply::closing());
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString()});
        // `json` stays unset for the rows without a body.
        HttpRequest request{.method = method, .url = QStringLiteral("/act")};
        if (withBody)
            request.json = Json{{"action", "switch.toggle"}};

        auto failure = failureOf(client->send(request));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::connectionError);
        // A resend would come before the failure; the request below would follow it.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, method);
        if (withBody)
            QCOMPARE_JSON(server.requests().first().json(), (Json{{"action", "switch.toggle"}}));

        // The same request answered normally still goes through, body and all.
        server.setDefault(method, QStringLiteral("/act"), FakeReply::json(Json{{"ok", true}}));
        const HttpResponse response = await(client->send(request));
        QCOMPARE(response.statusCode, 200);
        // One request that was closed on and one that was answered; a hidden resend of either
        // would raise the count.
        QCOMPARE(server.requests().size(), 2);
    }

    void receiveTimeoutPerRequest()
    {
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/hang"), FakeReply::hanging());
        server.setDefault("GET", QStringLiteral("/ok"), FakeReply::json(Json{{"ok", true}}));
        // The connect limit is shorter than the receive limit: once the request is out, only
        // the receive limit may end it.
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString(),
                                        .connectTimeout = 300ms,
                                        .receiveTimeout = 60s});

        HttpRequest request{.url = QStringLiteral("/hang")};
        // Overrides the client's 60 s for this request alone.
        request.timeouts.receive = 900ms;
        auto failure = failureOf(client->send(request));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::receiveTimeout);
        // The message names the limit that fired: 900 ms shows that neither the 300 ms connect
        // limit nor the client's 60 s ended the request.
        QVERIFY(failure->message().contains(QLatin1String("900 ms")));
        QVERIFY(!failure->hasResponse());

        // The aborted request leaves the client usable.
        const HttpResponse next = await(client->send({.url = QStringLiteral("/ok")}));
        QCOMPARE_JSON(next.body, (Json{{"ok", true}}));
    }

    // A slow reply that keeps coming completes, however long it takes; a dripping or silent
    // one is cut. The floor's window is scaled down from 30 s to 300 ms.
    void slowAndDrippingReplies_data()
    {
        QTest::addColumn<PacedServer::Pace>("pace");
        // The longest pause allowed between pieces of the reply, in milliseconds.
        QTest::addColumn<int>("receiveMs");
        // Zero leaves the total deadline unset.
        QTest::addColumn<int>("totalMs");
        // Empty when the reply must complete; otherwise the text the failure message has to start
        // with.
        QTest::addColumn<QString>("failure");
        // Sent in pieces of 6 KiB this makes 100 pieces, and at 15 ms apart they take 1.5 s.
        const int all = 600 * 1024;
        // About 400 KiB/s for 1.5 s, three times the longest pause allowed.
        QTest::newRow("slow reply completes")
            << PacedServer::Pace{0, all, all, 6 * 1024, 15} << 500 << 0 << QString();
        // The headers come after 900 ms, three times the rate window but within the 2000 ms limit.
        // The rate floor must therefore not count the wait before the reply starts.
        QTest::newRow("reply slow to start")
            << PacedServer::Pace{900, 64 * 1024, 64 * 1024, 64 * 1024, 10} << 2000 << 0
            << QString();
        // 100 bytes a second, never pausing long: 40 s unless cut.
        QTest::newRow("dripping reply")
            << PacedServer::Pace{0, 4000, 4000, 1, 10} << 60000 << 0
            << QStringLiteral("The reply arrived at under 1 KiB/s for 300 ms");
        // Ten of the 1000 announced bytes arrive, then nothing. The 200 ms pause limit is shorter
        // than the 300 ms rate window, so it fires first and names itself in the message.
        QTest::newRow("reply goes quiet")
            << PacedServer::Pace{0, 1000, 10, 10, 10} << 200 << 0
            << QStringLiteral("No reply data arrived for 200 ms");
        // The same pace as the first row, which needs 1.5 s. With a receive limit of 60 s, only
        // the total deadline can end it at 700 ms.
        QTest::newRow("total deadline asked for")
            << PacedServer::Pace{0, all, all, 6 * 1024, 15} << 60000 << 700
            << QStringLiteral("The request did not complete within 700 ms");
    }
    void slowAndDrippingReplies()
    {
        QFETCH(PacedServer::Pace, pace);
        QFETCH(int, receiveMs);
        QFETCH(int, totalMs);
        QFETCH(QString, failure);
        PacedServer server(pace);
        // At 1 KiB/s the floor asks for about 307 bytes in each 300 ms window. The dripping row
        // delivers about 30 and is cut, while the slow row delivers about 120 KiB and passes.
        auto client = createHttpClient({.receiveTimeout = std::chrono::milliseconds(receiveMs),
                                        .receiveRateWindow = 300ms});
        HttpRequest request{.url = QStringLiteral("http://127.0.0.1:%1/slow").arg(server.port())};
        if (totalMs > 0)
            request.timeouts.total = std::chrono::milliseconds(totalMs);
        if (failure.isEmpty()) {
            // In the rows that complete, `sent` equals `size`, so the whole announced body must be
            // there.
            QCOMPARE(await(client->send(request)).rawBody.size(), pace.size);
            return;
        }
        const auto error = failureOf(client->send(request));
        QVERIFY(error);
        // The pause limit, the rate floor and the total deadline share this kind; only the message
        // tells them apart.
        QCOMPARE(error->kind(), Kind::receiveTimeout);
        QVERIFY2(error->message().startsWith(failure), qPrintable(error->message()));
    }

    void replyOverTheCeiling_data()
    {
        QTest::addColumn<FakeReply>("reply");
        // Builds a valid JSON array of ones: 3000 digits become 1500 pairs of "1,", and with "["
        // in front and "1]" behind the body is 3003 bytes, over the ceiling of 2000.
        const QByteArray body = "[" + QByteArray(3000, '1').replace(QByteArray("11"), "1,") + "1]";
        QTest::newRow("announced length") << FakeReply::jsonText(body);
        // No length up front: counted as it arrives.
        QByteArray chunked;
        for (qsizetype at = 0; at < body.size(); at += 500) {
            // Each chunk is its length in hexadecimal, the data and a line end: 500 bytes are
            // announced as 1f4. The 3003 bytes make six full chunks and a last one of 3 bytes.
            const QByteArray part = body.mid(at, 500);
            chunked += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        // A chunk of length zero ends a chunked body.
        chunked += "0\r\n\r\n";
        QTest::newRow("chunked") << FakeReply::withStatus(200, chunked)
                                        .withHeader("Content-Type", "application/json")
                                        .withHeader("Transfer-Encoding", "chunked");
        // The size failure takes precedence over the error status: the message must speak of the
        // reply's size, not of the 500.
        QTest::newRow("error status") << FakeReply::jsonText(body, 500);
    }
    void replyOverTheCeiling()
    {
        QFETCH(FakeReply, reply);
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/big"), reply);
        server.setDefault("GET", QStringLiteral("/small"), FakeReply::json(Json{{"ok", true}}));
        auto client =
            createHttpClient({.baseUrl = server.baseUrl().toString(), .maxReplyBytes = 2000});
        const auto failure = failureOf(client->send({.url = QStringLiteral("/big")}));
        QVERIFY(failure);
        QVERIFY2(failure->message().startsWith(QLatin1String("Reply too large")),
                 qPrintable(failure->message()));
        // A request may raise its own ceiling, and the client stays usable.
        const HttpResponse small = await(client->send({.url = QStringLiteral("/small")}));
        QCOMPARE_JSON(small.body, (Json{{"ok", true}}));
    }

    void compressedReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // A zlib stream without qCompress's length prefix is a "deflate" body.
        const auto deflated = [](const QByteArray &plain) { return qCompress(plain, 9).mid(4); };
        // 64 MiB of zeros in about 64 KiB.
        QTest::newRow("bomb") << deflated(QByteArray(qsizetype(64) << 20, '\0'))
                              << QStringLiteral("Reply too large: the body is over 16 MiB");
        // 12 MiB that pack a thousand to one, under the ceiling: read whole.
        QTest::newRow("large listing that packs well")
            << deflated("[\"" + QByteArray(qsizetype(12) << 20, 'a') + "\"]") << QString();
        // The header promises deflate but the bytes are no zlib stream. The failure must say so,
        // where handing the raw bytes to the JSON parser would only report bad JSON.
        QTest::newRow("damaged")
            << QByteArray("not a compressed body")
            << QStringLiteral("The reply's compressed body cannot be decoded (status 200)");
    }
    void compressedReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/packed"),
                          FakeReply::withStatus(200, body)
                              .withHeader("Content-Type", "application/json")
                              .withHeader("Content-Encoding", "deflate"));
        // The ceiling counts bytes after unpacking. The 64 MiB of zeros cross the wire as about 64
        // KiB, so a check on the transferred size would let them through.
        auto client = createHttpClient(
            {.baseUrl = server.baseUrl().toString(), .maxReplyBytes = qint64(16) << 20});
        if (failure.isEmpty()) {
            const HttpResponse response = await(client->send({.url = QStringLiteral("/packed")}));
            // The array's one string must have its full 12 MiB. With brackets and quotes the
            // unpacked body is only 4 bytes longer, well below the 16 MiB ceiling.
            QCOMPARE(response.body.at(0).get<std::string>().size(), std::size_t(12) << 20);
            return;
        }
        const auto error = failureOf(client->send({.url = QStringLiteral("/packed")}));
        QVERIFY(error);
        QVERIFY2(error->message().startsWith(failure), qPrintable(error->message()));
    }

    void downloadStreamsToAFile()
    {
        FakeHttpServer server;
        const QByteArray clip(5000, 'c');
        server.setDefault("GET", QStringLiteral("/clip"), FakeReply::withStatus(200, clip));
        server.setDefault("GET", QStringLiteral("/gone"), FakeReply::withStatus(404, "gone"));
        QTemporaryDir dir;
        // The "media" folder does not exist yet; the download has to create it.
        const QString target = dir.filePath(QStringLiteral("media/clip.mp4"));
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString()});

        HttpRequest request{.url = QStringLiteral("/clip"), .saveTo = target};
        const HttpResponse response = await(client->send(request));
        // The bytes went to the file, so none are kept in the response.
        QVERIFY(response.rawBody.isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), clip);
        file.close();

        // Over its own ceiling, or refused: the earlier copy stays and nothing else is left.
        request.maxReplyBytes = 4000;
        // The clip is 5000 bytes against a ceiling of 4000. The target already holds the first
        // download, which must survive.
        const auto tooLarge = failureOf(client->send(request));
        QVERIFY(tooLarge);
        QVERIFY(tooLarge->message().startsWith(QLatin1String("Reply too large")));
        const auto missing =
            failureOf(client->send({.url = QStringLiteral("/gone"), .saveTo = target}));
        QVERIFY(missing);
        // The 404 has a body of its own, "gone", which must not end up in the target.
        QCOMPARE(missing->statusCode(), std::optional<int>(404));
        // Nothing is left once the failure has reached the caller.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("media"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("clip.mp4")});
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content is compared as well as the name, since a failed download that wrote straight
        // into the target would leave the same file list.
        QCOMPARE(file.readAll(), clip);
    }

    void downloadOnAFullDiskSaysSo()
    {
        // Room for 64 KiB against a clip of 300 KiB, so writing has to fail partway through the
        // body.
        SmallFilesystem full(64 * 1024);
        if (!full.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/clip"),
                          FakeReply::withStatus(200, QByteArray(300 * 1024, 'c')));
        auto client = createHttpClient({.baseUrl = server.baseUrl().toString()});
        const QString target = full.filePath(QStringLiteral("clip.mp4"));
        // A full disk is reported as a FileSystemException, which failureOf() does not catch, so
        // the exception is handled here.
        try {
            await(client->send({.url = QStringLiteral("/clip"), .saveTo = target}));
            QFAIL("a download larger than the disk succeeded");
        } catch (const FileSystemException &error) {
            QVERIFY2(error.osError() == QStringLiteral("No space left on device"),
                     qPrintable(error.textForm()));
            // The error names the path the caller asked for.
            QCOMPARE(error.path(), target);
        }
        // The part already written must be gone, or it would go on filling the disk.
        QCOMPARE(QDir(full.path()).entryList(QDir::Files), QStringList());
    }

    void sendTimeout()
    {
        // A peer whose connection is never accepted, with a small receive buffer: the upload
        // stalls once the socket buffers are full.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        silent.pauseAccepting();
        // Set on the listening socket because connections made through it inherit the size. The
        // system completes the connection even though it is never accepted here, so connecting
        // succeeds and only the upload stalls.
        const int small = 4096;
        QCOMPARE(::setsockopt(int(silent.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                              sizeof small),
                 0);
        // With the receive limit at 60 s, the 400 ms send limit is the one that ends the request.
        auto client = createHttpClient({.sendTimeout = 400ms, .receiveTimeout = 60s});
        HttpRequest request{
            .method = "POST",
            .url = QStringLiteral("http://127.0.0.1:%1/upload").arg(silent.serverPort())};
        // Sixteen MiB, far more than the socket buffers on both sides are expected to take in.
        request.json = Json(std::string(16 * 1024 * 1024, 'x'));
        auto failure = failureOf(client->send(request));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::sendTimeout);
        QVERIFY(!failure->hasResponse());
    }

    void connectTimeout()
    {
        // A listener whose accept queue is full: new connections are never completed.
        QTcpServer full;
        // The smallest queue, so that a few connections are enough to fill it.
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost, 0));
        full.pauseAccepting();
        // Keeps the sockets open until the test ends; closing them could free places in the queue.
        QList<std::shared_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_shared<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, full.serverPort());
            // The result is ignored, because once the queue is full the later fillers are not
            // expected to connect. Each one costs at most 200 ms.
            socket->waitForConnected(200);
            fillers.append(socket);
        }
        auto client = createHttpClient({.connectTimeout = 400ms, .receiveTimeout = 60s});
        auto failure = failureOf(
            client->send({.url = QStringLiteral("http://127.0.0.1:%1/x").arg(full.serverPort())}));
        QVERIFY(failure);
        // A kind of its own, apart from the connectionError of a refused port in failureKinds().
        QCOMPARE(failure->kind(), Kind::connectionTimeout);
        QVERIFY(!failure->hasResponse());
    }

    void localHostsBypassTheProxy()
    {
        // The application proxy is shared by the whole process, so the earlier one is kept to be
        // put back.
        const QNetworkProxy previous = QNetworkProxy::applicationProxy();
        const QNetworkProxy configured(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"),
                                       3128);
        QNetworkProxy::setApplicationProxy(configured);
        LocalNetworkProxyFactory factory;
        const auto lan = factory.queryProxy(
            QNetworkProxyQuery(QUrl(QStringLiteral("http://192.168.1.5:7420/api/v1/health"))));
        const auto remote = factory.queryProxy(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://daemon.example.com/api/v1"))));
        // Restored before the checks: a failing QCOMPARE returns from the function at once and
        // would leave the test proxy set for the tests that follow.
        QNetworkProxy::setApplicationProxy(previous);

        QCOMPARE(lan.size(), 1);
        // A private address gets no proxy, while the public name below gets the configured one.
        QCOMPARE(lan.first().type(), QNetworkProxy::NoProxy);
        QVERIFY(!remote.isEmpty());
        QCOMPARE(remote.first().hostName(), QStringLiteral("proxy.test"));
        QCOMPARE(remote.first().port(), quint16(3128));
    }

    void pathSegments_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << QStringLiteral("res-1_a.b~") << QStringLiteral("res-1_a.b~");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a%2Fb");
        QTest::newRow("query") << QStringLiteral("a?b=c") << QStringLiteral("a%3Fb%3Dc");
        // The input is taken literally and never as already encoded: its percent sign becomes %25,
        // so "%2F" turns into "%252F" and decoding once gives the text back.
        QTest::newRow("fragment, percent")
            << QStringLiteral("a#b%2F") << QStringLiteral("a%23b%252F");
        // A blank becomes %20 and not a plus, a real plus is escaped, and é is written as its two
        // UTF-8 bytes, C3 and A9.
        QTest::newRow("blank, plus, unicode")
            << QStringLiteral("a b+é") << QStringLiteral("a%20b%2B%C3%A9");
    }

    void pathSegments()
    {
        QFETCH(QString, segment);
        QFETCH(QString, encoded);
        QCOMPARE(encodePathSegment(segment), encoded);
    }

    void pathSegmentsThatWouldMoveThePath()
    {
        // Escaping cannot help with these: dots are legal as they stand, "." and ".." are resolved
        // away as path steps, and an empty segment leaves nothing between two slashes. They are
        // refused instead.
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QVERIFY_THROWS_EXCEPTION(ArgumentError, encodePathSegment(bad));
    }

    void localHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("loopback range") << QStringLiteral("127.4.5.6") << true;
        // Mixed case, since host names compare without regard to case.
        QTest::newRow("localhost") << QStringLiteral("LocalHost") << true;
        // In brackets, as an IPv6 host is written in a URL.
        QTest::newRow("ipv6 loopback") << QStringLiteral("[::1]") << true;
        QTest::newRow("10/8") << QStringLiteral("10.20.30.40") << true;
        QTest::newRow("172.16/12") << QStringLiteral("172.31.255.1") << true;
        QTest::newRow("outside 172.16/12") << QStringLiteral("172.32.0.1") << false;
        QTest::newRow("192.168/16") << QStringLiteral("192.168.1.20") << true;
        QTest::newRow("link local") << QStringLiteral("169.254.3.4") << true;
        // IPv6 unique local addresses are fc00::/7, which includes those starting with fd.
        QTest::newRow("ipv6 unique local") << QStringLiteral("fd12:3456::1") << true;
        QTest::newRow("ipv6 link local") << QStringLiteral("fe80::1") << true;
        // An IPv4 address wrapped in IPv6 is judged by the IPv4 part, here 192.168.0.1.
        QTest::newRow("mapped private") << QStringLiteral("::ffff:192.168.0.1") << true;
        QTest::newRow("mdns name") << QStringLiteral("nas.local") << true;
        QTest::newRow("public address") << QStringLiteral("8.8.8.8") << false;
        QTest::newRow("public name") << QStringLiteral("example.com") << false;
        // The leading labels look like a private address, but the whole is an ordinary DNS name
        // that may point anywhere, so matching by prefix would be wrong.
        QTest::newRow("name that merely starts like one")
            << QStringLiteral("192.168.1.1.example.com") << false;
    }

    void localHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(isLocalNetworkHost(host), local);
    }

    // A streamed body is read no faster than its reader takes it, and the time the reader
    // holds it back is not the peer's: a reader slower than the receive limit still gets the
    // whole body, in order. A reader that leaves ends the request as cancelled.
    void streamedBodyFollowsItsReader()
    {
        FakeHttpServer server;
        QByteArray body = "[";
        // The counting numbers make about 2.7 million bytes, some forty times what the stream
        // holds, and a lost or swapped piece would show in the comparison.
        for (int i = 0; i < 400000; ++i)
            body += QByteArray::number(i) + ',';
        body += "0]";
        server.setDefault("GET", u"/list"_qs, FakeReply::jsonText(body));
        auto client =
            createHttpClient({.baseUrl = server.baseUrl().toString(), .receiveTimeout = 1s});
        // In the first round the reader pauses and then takes everything; in the second it leaves
        // after its first read.
        for (const bool leaves : {false, true}) {
            auto stream = std::make_shared<HttpBodyStream>(64 << 10);
            // The reply is typed as JSON, so decoding is turned off to have its bytes passed on as
            // they are.
            HttpRequest request{.url = u"/list"_qs, .decodeJson = false, .streamTo = stream};
            // Filled by the reader thread, and looked at here only after join().
            QByteArray received;
            // The reader needs a thread of its own: it blocks and sleeps, while this thread has to
            // keep the event loop running for the request.
            std::thread reader([&] {
                stream->read(received);
                // Longer than the receive limit, with the stream and Qt's buffer full.
                std::this_thread::sleep_for(1500ms);
                if (leaves) {
                    stream->leave();
                    return;
                }
                // Each read appends to what is already there, until one returns false at the end
                // of the stream.
                while (stream->read(received)) {
                }
            });
            const std::optional<HttpClientException> failure =
                failureOf(client->send(std::move(request)));
            // Finishing comes before joining, because the reader's loop ends only when read()
            // returns false.
            stream->finish();
            reader.join();
            if (leaves) {
                QVERIFY(failure);
                QCOMPARE(failure->kind(), Kind::cancel);
                // The reader left after one read, so it cannot have the whole body.
                QVERIFY(received.size() < body.size());
            } else {
                // The message is looked up only when there is a failure, since the optional is
                // empty in the passing case.
                QVERIFY2(!failure, failure ? qPrintable(failure->message()) : "");
                QCOMPARE(received.size(), body.size());
                QVERIFY(received == body);
            }
        }
    }

    void durations()
    {
        // Below a second the text is in milliseconds, from there on in seconds, with a decimal
        // only where needed: 15 s, but 1.5 s for 1500 ms. The timeout messages checked above, such
        // as "900 ms", have the same form.
        QCOMPARE(durationText(350ms), QStringLiteral("350 ms"));
        QCOMPARE(durationText(15s), QStringLiteral("15 s"));
        QCOMPARE(durationText(1500ms), QStringLiteral("1.5 s"));
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so the moc output is
// included below, after the class it refers to.
KESTRUNE_TEST(TestHttpClient)
#include "tst_http_client.moc"
