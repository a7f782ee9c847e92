#pragma once

#include "call_gate.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;

namespace kestrune::test {

/// Header lines in the order they were sent, names spelled as sent.
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// One request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    /// The request target exactly as sent (path and query, percent-encoding kept).
    QByteArray target;
    /// Path part of the target, percent-encoding kept.
    QByteArray rawPath;
    /// Path part, percent-decoded as UTF-8 ("/a%2Fb" gives "/a/b").
    QString path;
    /// Text after the first '?', as sent; empty when there is none.
    QByteArray rawQuery;
    bool hasQuery = false;
    /// The query as Qt reads it: '+' is a plain character, not a blank.
    QUrlQuery query;
    QByteArray httpVersion;
    HeaderList headers;
    /// The body, with any chunked framing removed.
    QByteArray body;
    /// Which accepted connection carried the request (1 for the first, ...).
    int connectionId = 0;

    /// First value of a header, names compared without case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    /// A query value fully percent-decoded; '+' stays '+'.
    QString queryValue(const QString &key) const;
    /// The body parsed as JSON; malformed text throws FormatException.
    Json json() const;
};

/// What the server answers to one request.
struct FakeReply {
    int status = 200;
    /// Reason phrase; empty gives the usual one for the status.
    QByteArray reason;
    /// Sent as given. Content-Length is added when neither it nor Transfer-Encoding is set;
    /// "Connection: close" here makes the server close the connection after the reply.
    HeaderList headers;
    QByteArray body;
    /// Wait this long after the request arrived before answering.
    int delayMs = 0;
    /// When set, answer only once this gate is open (for a reply that must arrive after others).
    QPointer<CallGate> gate;
    /// Read the request and never answer (the connection stays open).
    bool hang = false;
    /// Read the request, then close the connection without a byte of reply.
    bool closeWithoutReply = false;
    /// Send the status line and headers (announcing the body's length), then close.
    bool dropAfterHeaders = false;
    /// When above 0, the body is written this many bytes at a time, `pieceDelayMs` apart, as a
    /// slow peer sends it.
    int pieceBytes = 0;
    int pieceDelayMs = 0;
    /// When set, the reply is made from the request by this function (for stand-ins that
    /// answer what they were asked).
    std::function<FakeReply(const RecordedRequest &)> respond;

    static FakeReply withStatus(int status, QByteArray body = {});
    /// A JSON body in compact form with "Content-Type: application/json".
    static FakeReply json(const Json &body, int status = 200);
    /// JSON text sent as given (also malformed text) with "Content-Type: application/json".
    static FakeReply jsonText(QByteArray text, int status = 200);
    static FakeReply computed(std::function<FakeReply(const RecordedRequest &)> respond);
    static FakeReply hanging();
    static FakeReply closing();

    FakeReply withHeader(QByteArray name, QByteArray value) const;
    FakeReply withDelay(int ms) const;
    FakeReply heldBy(CallGate *gate) const;
    FakeReply inPieces(int bytes, int delayMs) const;
};

/// Which requests a scripted reply answers.
struct Route {
    enum class Kind { Exact, Prefix, Predicate };

    /// Empty: any method.
    QByteArray method;
    Kind kind = Kind::Exact;
    /// Compared with the decoded path and with the raw one, so either spelling matches.
    QString path;
    std::function<bool(const RecordedRequest &)> predicate;

    static Route exact(QByteArray method, QString path);
    static Route prefix(QByteArray method, QString pathPrefix);
    static Route matching(QByteArray method,
                          std::function<bool(const RecordedRequest &)> predicate);

    bool matches(const RecordedRequest &request) const;
};

/// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port that answers with scripted
/// replies and records every request. Built on raw sockets so tests control every byte,
/// can hang or drop connections, and see requests exactly as the client sent them.
///
/// Replies queued with enqueue() are used once each, in the order queued; when no queued
/// reply fits, the default set for a matching route answers (first set first); otherwise
/// 404 with a small JSON body. Note that QNetworkAccessManager silently resends a request
/// (any method) up to twice when the connection closes before any reply byte, so a queued
/// closeWithoutReply is followed by the same request again: use setDefault for a close the
/// client must see as an error.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    /// Starts listening at once; throws std::runtime_error when it cannot.
    explicit FakeHttpServer(QObject *parent = nullptr);
    /// The same on another loopback address (127.0.0.2...), for a scan of 127.0.0.0/24.
    explicit FakeHttpServer(const QString &loopbackHost, quint16 port = 0,
                            QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    /// "http://<host>:<port>".
    QUrl baseUrl() const;
    /// baseUrl() followed by a path and optional query, percent-encoding kept as written.
    QUrl url(const QString &pathAndQuery) const;

    void enqueue(const QByteArray &method, const QString &path, FakeReply reply);
    void enqueue(Route route, FakeReply reply);
    /// The reply every later matching request gets once the queue has none for it. Setting
    /// it again for the same method and exact or prefix path replaces it.
    void setDefault(const QByteArray &method, const QString &path, FakeReply reply);
    void setDefault(Route route, FakeReply reply);
    /// Queued replies not used yet.
    int pendingReplies() const;
    /// Forgets queued replies and defaults.
    void clearScript();

    const QList<RecordedRequest> &requests() const;
    /// The latest request; an empty record when there is none.
    RecordedRequest lastRequest() const;
    /// Spins the event loop until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000);
    /// Forgets the request log (scripted replies stay).
    void clear();
    /// Connections accepted so far.
    int connectionCount() const;
    /// Raw bytes read from all connections so far.
    qint64 bytesReceived() const { return m_bytesReceived; }

Q_SIGNALS:
    /// A request was read completely and logged at `index` in requests().
    void requestReceived(int index);

private:
    friend class FakeHttpConnection;

    struct Scripted {
        Route route;
        FakeReply reply;
    };

    void acceptConnections();
    FakeReply replyFor(const RecordedRequest &request);
    void record(const RecordedRequest &request);

    QTcpServer *m_server = nullptr;
    QList<Scripted> m_queued;
    QList<Scripted> m_defaults;
    QList<RecordedRequest> m_requests;
    int m_connections = 0;
    qint64 m_bytesReceived = 0;
};

} // namespace kestrune::test

// Declared once here: a unity batch may hold several tests that put replies in data rows.
Q_DECLARE_METATYPE(kestrune::test::FakeReply)
