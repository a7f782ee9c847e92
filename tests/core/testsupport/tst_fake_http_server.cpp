/*
 * Checks a scriptable HTTP server from both ends: what a client receives and what the server's log
 * records. Most slots send through Qt's network client with fetch(), which copies the needed parts
 * of a reply into a Fetched value. exchange() writes bytes to a plain socket instead, for split or
 * malformed requests that the client would not produce. Each test starts its own server, so
 * scripts, logs and connection counts begin empty. Replies have to be scripted before the request
 * that should get them, since an unmatched request is answered with 404.
 */
#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>

#include <QCoro/QCoroNetworkReply>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// What remains of a reply once it is deleted. A status of 0 means that no HTTP status arrived, as
// in hangEndsByClientTimeout().
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray trace;
};

// The request, method and body are taken by value, so the coroutine's frame keeps them alive while
// it is suspended.
QCoro::Task<Fetched> fetch(QNetworkAccessManager *nam, QNetworkRequest request,
                           QByteArray method = "GET", QByteArray body = {}) {
    QNetworkReply *reply = nam->sendCustomRequest(request, method, body);
    co_await reply;
    Fetched fetched;
    fetched.error = reply->error();
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is already closed, and reading a closed device only prints a warning, so
    // the body stays empty then.
    if (reply->isOpen())
        fetched.body = reply->readAll();
    fetched.contentType = reply->rawHeader("Content-Type");
    fetched.trace = reply->rawHeader("X-Trace");
    reply->deleteLater();
    co_return fetched;
}

// Sends raw bytes in pieces (each once the server has read the one before, so they arrive
// apart) and collects all the server sends until it closes the connection.
QByteArray exchange(FakeHttpServer &server, const QList<QByteArray> &pieces) {
    // The socket works through this thread's event loop, so every wait below uses qWaitFor(),
    // which keeps that loop running.
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    for (const QByteArray &piece : pieces) {
        // The target is taken before writing and builds on the server's running total: with 25
        // bytes already read and a piece of 3, the wait ends at 28.
        const qint64 sent = server.bytesReceived() + piece.size();
        socket.write(piece);
        // A server that refuses a request may close before it has read everything, so a closed
        // socket ends the wait as well.
        const auto readOrClosed = [&] {
            return server.bytesReceived() >= sent ||
                   socket.state() != QAbstractSocket::ConnectedState;
        };
        if (!QTest::qWaitFor(readOrClosed, 5000))
            return {};
    }
    // This works only for requests after which the server closes: those with Connection: close,
    // HTTP/1.0 ones and refused ones.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                         5000)) {
        // The prefix makes the caller's status-line check fail, and the failure message then shows
        // what had arrived.
        return "(server did not close the connection) " + received;
    }
    // Picks up bytes that were still buffered when the connection ended.
    return received + socket.readAll();
}

} // namespace

class TestFakeHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers how a reply is chosen: queued replies are used up once each in order, then the
    // route's default answers repeatedly, and without either the server sends 404.
    void scriptedReplies() {
        FakeHttpServer server;
        QCOMPARE(server.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
        QVERIFY(server.port() > 0);

        server.enqueue("GET", QStringLiteral("/api/items"),
                       FakeReply::json(Json::array({1}), 201).withHeader("X-Trace", "first"));
        server.enqueue("GET", QStringLiteral("/api/items"), FakeReply::jsonText("[2]"));
        server.setDefault("GET", QStringLiteral("/api/items"), FakeReply::withStatus(503, "old"));
        // A second default for the same route replaces the first, so "old" is never sent.
        server.setDefault("GET", QStringLiteral("/api/items"),
                          FakeReply::withStatus(500, "sticky"));
        server.enqueue(Route::prefix("DELETE", QStringLiteral("/api/items/")),
                       FakeReply::withStatus(204));
        // This route looks at the body instead of the path; a request it does not match leaves the
        // reply in the queue.
        server.enqueue(
            Route::matching("POST",
                            [](const RecordedRequest &r) { return r.body.contains("\"b\""); }),
            FakeReply::json(Json{{"matched", "b"}}));
        // Two GET replies, one DELETE and one POST are waiting; the defaults are not counted.
        QCOMPARE(server.pendingReplies(), 4);

        struct Step {
            QByteArray method;
            QString path;
            QByteArray body;
            int status;
            QByteArray replyBody;
        };
        // The GETs take 201 and 200 from the queue and then get the default 500 twice. The first
        // DELETE uses up the prefix reply, so the second finds nothing. The POST with "a" fails
        // the body test and gets 404, and the one with "b" still finds its reply.
        const QList<Step> steps{
            {"GET", QStringLiteral("/api/items"), {}, 201, "[1]"},
            {"GET", QStringLiteral("/api/items"), {}, 200, "[2]"},
            {"GET", QStringLiteral("/api/items"), {}, 500, "sticky"},
            {"GET", QStringLiteral("/api/items"), {}, 500, "sticky"},
            {"DELETE", QStringLiteral("/api/items/42"), {}, 204, ""},
            {"DELETE",
             QStringLiteral("/api/items/42"),
             {},
             404,
             R"({"error":"No scripted reply","method":"DELETE","path":"/api/items/42"})"},
            {"POST", QStringLiteral("/api/items"), R"({"kind":"a"})", 404,
             R"({"error":"No scripted reply","method":"POST","path":"/api/items"})"},
            {"POST", QStringLiteral("/api/items"), R"({"kind":"b"})", 200, R"({"matched":"b"})"},
        };
        QNetworkAccessManager nam;
        for (const Step &step : steps) {
            const Fetched got =
                await(fetch(&nam, QNetworkRequest(server.url(step.path)), step.method, step.body));
            QCOMPARE(got.status, step.status);
            QCOMPARE(got.body, step.replyBody);
        }
        QCOMPARE(server.pendingReplies(), 0);
        // All eight requests are logged, including the two that had no scripted reply.
        QCOMPARE(server.requests().size(), steps.size());

        // Headers of the first reply.
        server.enqueue("GET", QStringLiteral("/h"),
                       FakeReply::json(Json{{"a", 1}}).withHeader("X-Trace", "t1"));
        const Fetched got = await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/h")))));
        QCOMPARE(got.contentType, QByteArray("application/json"));
        QCOMPARE(got.trace, QByteArray("t1"));
        QCOMPARE(got.error, QNetworkReply::NoError);

        // This removes defaults too: the path that answered 500 above now gives 404.
        server.clearScript();
        QCOMPARE(
            await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/api/items"))))).status,
            404);
    }

    // A delayed reply must not hold up requests that arrive later on another connection.
    void delayedReply() {
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/slow"),
                       FakeReply::withStatus(200, "slow").withDelay(500));
        server.enqueue("GET", QStringLiteral("/fast"), FakeReply::withStatus(200, "fast"));
        QNetworkAccessManager nam;
        QStringList finished;
        // The body is noted when each reply finishes, so the list shows the order of completion
        // and not of sending.
        auto track = [&](QNetworkReply *reply) {
            connect(reply, &QNetworkReply::finished, this,
                    [&finished, reply] { finished.append(QString::fromUtf8(reply->readAll())); });
        };
        QNetworkReply *slow = nam.get(QNetworkRequest(server.url(QStringLiteral("/slow"))));
        track(slow);
        // The second request is sent only after the server has the first, so finishing first
        // cannot be due to arriving first.
        QVERIFY(server.waitForRequests(1));
        QVERIFY(!slow->isFinished());
        QNetworkReply *fast = nam.get(QNetworkRequest(server.url(QStringLiteral("/fast"))));
        track(fast);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(finished, QStringList({QStringLiteral("fast"), QStringLiteral("slow")}));
        QCOMPARE(slow->error(), QNetworkReply::NoError);
        // Replies from get() belong to the caller; both have finished and no signal of theirs is
        // running, so they can be deleted directly.
        delete slow;
        delete fast;
    }

    void hangEndsByClientTimeout() {
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/hang"), FakeReply::hanging());
        QNetworkAccessManager nam;
        QNetworkRequest request(server.url(QStringLiteral("/hang")));
        // The server never answers, so this 300 ms limit is what ends the request; Qt reports it
        // as a cancelled operation.
        request.setTransferTimeout(300);
        const Fetched got = await(fetch(&nam, request));
        QCOMPARE(got.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(got.status, 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.lastRequest().path, QStringLiteral("/hang"));

        // The server itself is not stuck.
        QCOMPARE(await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/next"))))).status,
                 404);
    }

    // Qt Test runs the slot without the _data suffix once for each row. The last column is the
    // most requests the server may see: 3 is the first try plus two resends.
    void closedConnectionIsANetworkError_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("afterHeaders");
        QTest::addColumn<int>("maxRequests");
        // The client resends any request (POST too) up to twice when the connection closes
        // before a reply byte, so the close is the route's default.
        QTest::newRow("close before reply, POST") << QByteArray("POST") << false << 3;
        QTest::newRow("close before reply, GET") << QByteArray("GET") << false << 3;
        // Here the client has already received part of a reply, so it does not send the request
        // again.
        QTest::newRow("close after headers") << QByteArray("GET") << true << 1;
    }

    void closedConnectionIsANetworkError() {
        QFETCH(QByteArray, method);
        QFETCH(bool, afterHeaders);
        QFETCH(int, maxRequests);
        FakeHttpServer server;
        FakeReply reply = FakeReply::closing();
        if (afterHeaders) {
            // The headers of this reply are sent but its body is not, so the client must report an
            // error although a status came.
            reply = FakeReply::json(Json{{"never", "sent"}});
            reply.dropAfterHeaders = true;
        }
        server.setDefault(method, QStringLiteral("/x"), reply);

        QNetworkAccessManager nam;
        const Fetched got =
            await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/x"))), method, "body"));
        QCOMPARE(got.error, QNetworkReply::RemoteHostClosedError);
        QVERIFY(got.body.isEmpty());
        QVERIFY(!server.requests().isEmpty());
        // An upper bound, because the number of resends is up to the client.
        QVERIFY(server.requests().size() <= maxRequests);
        QCOMPARE(server.lastRequest().body, QByteArray("body"));
        QCOMPARE(server.lastRequest().method, method);
    }

    // Follows one request through every field of its log entry, then checks what a request without
    // a query leaves and what clear() resets.
    void requestLog() {
        FakeHttpServer server;
        // Routes match the raw spelling of a path as well as the decoded one.
        server.setDefault("PUT", QStringLiteral("/api/items/a%20b%2Fc"),
                          FakeReply::withStatus(200, "raw"));
        // Both routes name the same resource, one spelled raw and one decoded. They use different
        // methods, so each reply shows which spelling matched.
        server.setDefault("GET", QStringLiteral("/api/items/a b/c"),
                          FakeReply::withStatus(200, "decoded"));
        QNetworkAccessManager nam;

        // The query holds an encoded plus, a bare plus and an empty value, three cases that
        // decoding could confuse.
        QNetworkRequest request(
            server.url(QStringLiteral("/api/items/a%20b%2Fc?q=a%2Bb&raw=x+y&empty=")));
        request.setRawHeader("X-Custom", "Value One");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray body = R"({"name":"a b","n":1})";
        Fetched got = await(fetch(&nam, request, "PUT", body));
        QCOMPARE(got.body, QByteArray("raw"));

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest r = server.lastRequest();
        QCOMPARE(r.method, QByteArray("PUT"));
        QCOMPARE(r.httpVersion, QByteArray("HTTP/1.1"));
        QCOMPARE(r.target, QByteArray("/api/items/a%20b%2Fc?q=a%2Bb&raw=x+y&empty="));
        QCOMPARE(r.rawPath, QByteArray("/api/items/a%20b%2Fc"));
        // Decoding turns %2F into a slash, so only rawPath still tells it from a real separator.
        QCOMPARE(r.path, QStringLiteral("/api/items/a b/c"));
        QVERIFY(r.hasQuery);
        QCOMPARE(r.rawQuery, QByteArray("q=a%2Bb&raw=x+y&empty="));
        QCOMPARE(r.queryValue(QStringLiteral("q")), QStringLiteral("a+b"));
        // A bare plus stays a plus and is not read as a blank, so both q and raw contain one after
        // decoding.
        QCOMPARE(r.queryValue(QStringLiteral("raw")), QStringLiteral("x+y"));
        // Asks for presence, because an empty value would look the same as a missing item.
        QVERIFY(r.query.hasQueryItem(QStringLiteral("empty")));
        // Lookup ignores case, while the headers list checked below keeps the spelling that was
        // sent.
        QCOMPARE(r.header("x-custom"), QByteArray("Value One"));
        QCOMPARE(r.headerValues("X-CUSTOM"), QList<QByteArray>{"Value One"});
        QVERIFY(r.headers.contains(qMakePair(QByteArray("X-Custom"), QByteArray("Value One"))));
        QVERIFY(r.hasHeader("content-type"));
        QVERIFY(!r.hasHeader("X-Absent"));
        // A missing header reads as empty, so hasHeader() is needed to tell it from one with an
        // empty value.
        QCOMPARE(r.header("X-Absent"), QByteArray());
        QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(r.body, body);
        QCOMPARE(r.json().at("n").get<int>(), 1);
        QCOMPARE(r.connectionId, 1);

        got =
            await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/api/items/a%20b%2Fc")))));
        QCOMPARE(got.body, QByteArray("decoded"));
        QCOMPARE(server.lastRequest().rawQuery, QByteArray());
        QVERIFY(!server.lastRequest().hasQuery);

        QSignalSpy received(&server, &FakeHttpServer::requestReceived);
        server.clear();
        QVERIFY(server.requests().isEmpty());
        // With an empty log, lastRequest() gives a blank record instead of failing.
        QVERIFY(server.lastRequest().method.isEmpty());
        await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/again")))));
        QCOMPARE(received.size(), 1);
        // The signal's argument starts again at 0 after clear(), although two requests came before
        // it.
        QCOMPARE(received.at(0).at(0).toInt(), 0);
    }

    // The first request has a body that must be consumed exactly: leftover bytes would be read as
    // the start of the second request on the same connection.
    void keepAliveServesSeveralRequests() {
        FakeHttpServer server;
        server.enqueue("POST", QStringLiteral("/one"), FakeReply::withStatus(200, "1"));
        server.enqueue("GET", QStringLiteral("/two"), FakeReply::withStatus(200, "2"));
        QNetworkAccessManager nam;
        QCOMPARE(
            await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/one"))), "POST", "abc"))
                .body,
            QByteArray("1"));
        // Sent only after the first reply is complete, so the client can use the open connection
        // again.
        QCOMPARE(await(fetch(&nam, QNetworkRequest(server.url(QStringLiteral("/two"))))).body,
                 QByteArray("2"));
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).connectionId, server.requests().at(1).connectionId);
        QCOMPARE(server.requests().at(0).body, QByteArray("abc"));
        QCOMPARE(server.requests().at(1).body, QByteArray());
    }

    // The logged column is 1 for a request the server could parse, answered 404 as nothing is
    // scripted, and 0 for one refused with 400.
    void rawRequests_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<int>("logged");
        QTest::addColumn<QByteArray>("body");

        // Chunks of 4 and 6 bytes join to "Wikipedia " with its final blank. The extension after
        // the size and the trailer after the zero chunk must not end up in the body.
        QTest::newRow("chunked body with extension and trailer")
            << QList<QByteArray>{"POST /up HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                                 "Connection: close\r\n\r\n4\r\nWiki\r\n6;name=x\r\npedia \r\n"
                                 "0\r\nX-Trailer: t\r\n\r\n"}
            << QByteArray("HTTP/1.1 404 Not Found") << 1 << QByteArray("Wikipedia ");
        // The first cut falls inside the name Host and the second after "he", so the parser has to
        // keep unfinished input between reads.
        QTest::newRow("request split mid-header and mid-body")
            << QList<QByteArray>{"POST /up HTTP/1.1\r\nHo",
                                 "st: a\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhe", "llo"}
            << QByteArray("HTTP/1.1 404 Not Found") << 1 << QByteArray("hello");
        // The size a is hexadecimal for 10; five bytes come in each piece.
        QTest::newRow("chunked body split inside a chunk")
            << QList<QByteArray>{"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
                                 "Connection: close\r\n\r\na\r\n01234",
                                 "56789\r\n0\r\n\r\n"}
            << QByteArray("HTTP/1.1 404 Not Found") << 1 << QByteArray("0123456789");
        // No Connection header is sent: for HTTP/1.0 the server has to close by itself, or
        // exchange() would time out.
        QTest::newRow("HTTP/1.0 closes by default")
            << QList<QByteArray>{"GET /old HTTP/1.0\r\n\r\n"}
            << QByteArray("HTTP/1.1 404 Not Found") << 1 << QByteArray();
        QTest::newRow("bad request line")
            << QList<QByteArray>{"GARBAGE\r\n\r\n"} << QByteArray("HTTP/1.1 400 Bad Request") << 0
            << QByteArray();
        // The whole value has to be a number; accepting the leading 5 would fit the body "hello"
        // and hide the error.
        QTest::newRow("bad content length")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello"}
            << QByteArray("HTTP/1.1 400 Bad Request") << 0 << QByteArray();
        // The body would be "abc" by one header and "abcd" by the other, so the request is
        // refused.
        QTest::newRow("conflicting content lengths")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 3\r\n"
                                 "Content-Length: 4\r\n\r\nabcd"}
            << QByteArray("HTTP/1.1 400 Bad Request") << 0 << QByteArray();
        // The bad size alone brings the refusal; no closing chunk is ever sent.
        QTest::newRow("bad chunk size")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}
            << QByteArray("HTTP/1.1 400 Bad Request") << 0 << QByteArray();
        // A line starting with blanks would continue the header before it; the server refuses that
        // form.
        QTest::newRow("folded header line")
            << QList<QByteArray>{"GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n"}
            << QByteArray("HTTP/1.1 400 Bad Request") << 0 << QByteArray();
    }

    void rawRequests() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, statusLine);
        QFETCH(int, logged);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        const QByteArray response = exchange(server, pieces);
        // The response is passed as the message, so a failure shows what the server sent.
        QVERIFY2(response.startsWith(statusLine + "\r\n"), response.constData());
        QVERIFY(response.contains("\r\nContent-Type: application/json\r\n"));
        // Holds for the 400 rows too, although their requests did not ask for the connection to be
        // closed.
        QVERIFY(response.contains("\r\nConnection: close\r\n"));
        QVERIFY(response.contains("{\"error\":"));
        QCOMPARE(server.requests().size(), logged);
        // Refused requests leave no entry, so there is no body to compare.
        if (logged > 0)
            QCOMPARE(server.lastRequest().body, body);
    }
};

KESTRUNE_TEST(TestFakeHttpServer)
#include "tst_fake_http_server.moc"
