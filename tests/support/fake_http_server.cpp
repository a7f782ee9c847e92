/*
 * Plays a scripted HTTP/1.1 server over raw TCP sockets. The server object owns the script and the
 * request log, and each accepted socket gets a FakeHttpConnection that collects bytes, cuts
 * complete requests from the front of its buffer with parseRequest(), logs them through record()
 * and asks replyFor() for the answer. A connection handles one request at a time: its busy flag is
 * set when a request is taken and cleared when the reply has been written, so pipelined requests
 * wait in the buffer. Everything runs from the event loop, so a test must spin it for requests to
 * be served.
 */
#include "fake_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace kestrune::test {

namespace {

// Limits that keep a broken client from making the server buffer without end.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Applies to a declared Content-Length and to the running total of a chunked body.
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

// Compares header names and list tokens without case. fromRawData() wraps the bytes without
// copying them, which is fine because the wrapper lives only for this comparison.
bool sameName(QByteArrayView a, QByteArrayView b) {
    return QByteArray::fromRawData(a.data(), a.size()).compare(b, Qt::CaseInsensitive) == 0;
}

// Gives the first match. An absent header and one with an empty value both give an empty result,
// so use hasHeaderIn() where the difference matters.
QByteArray headerIn(const HeaderList &headers, QByteArrayView name) {
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool hasHeaderIn(const HeaderList &headers, QByteArrayView name) {
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

// True when a comma-separated header value lists `token` (case-insensitive).
bool listsToken(const QByteArray &value, QByteArrayView token) {
    // Parts are trimmed before the comparison, so "keep-alive, Close" lists "close". An empty
    // value splits into one empty part and matches no real token.
    for (const QByteArray &part : value.split(',')) {
        if (sameName(part.trimmed(), token))
            return true;
    }
    return false;
}

// Accepts the characters HTTP allows in a method or header name. Blanks, colons and control
// characters fail, and so does empty text.
bool isToken(const QByteArray &text) {
    if (text.isEmpty())
        return false;
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    for (char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !extra.contains(c))
            return false;
    }
    return true;
}

// Stricter than toLongLong(), which would also take a sign or surrounding blanks: "+5" and " 5"
// fail here.
bool isDigits(const QByteArray &text) {
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A placeholder that keeps the status line complete for codes not listed; a script can set its
    // own text in FakeReply::reason.
    default:
        return "Status";
    }
}

FakeReply errorReply(int status, const QString &message) {
    return FakeReply::json(Json{{"error", json::ss(message)}}, status);
}

// Result of one parse attempt. A default-made outcome means "wait for more bytes". `consumed`
// counts from the front of the buffer and has meaning only with Done; `status` and `error` are
// used only with Bad.
struct ParseOutcome {
    enum class State { Incomplete, Done, Bad } state = State::Incomplete;
    RecordedRequest request;
    qsizetype consumed = 0;
    int status = 400;
    QString error;
};

ParseOutcome bad(int status, const QString &error) {
    ParseOutcome outcome;
    outcome.state = ParseOutcome::State::Bad;
    outcome.status = status;
    outcome.error = error;
    return outcome;
}

// Removes chunked framing from the bytes at `from`; sets `end` past the last trailer line.
ParseOutcome::State dechunk(const QByteArray &buffer, qsizetype from, QByteArray &body,
                            qsizetype &end, QString &error) {
    // For "4\r\nabcd\r\n0\r\n\r\n" read from 0: the size line ends at 1, the data starts at 3, the
    // next size line at 9, the trailer part at 12, and `end` becomes 14.
    qsizetype pos = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return ParseOutcome::State::Incomplete;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // Anything after ';' on the size line is a chunk extension, which is dropped.
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const qlonglong size = sizeText.toLongLong(&ok, 16);
        // The sign checks are needed besides `size < 0`: "+4" parses as a valid 4 and "-0" as 0.
        if (!ok || size < 0 || sizeText.startsWith('+') || sizeText.startsWith('-')) {
            error = QStringLiteral("Bad chunk size");
            return ParseOutcome::State::Bad;
        }
        // Checked on the announced size, before the chunk's data has arrived, so an oversized
        // chunk is refused without buffering it.
        if (body.size() + size > kMaxBodyBytes) {
            error = QStringLiteral("Body too large");
            return ParseOutcome::State::Bad;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines are read and dropped; an empty line ends the message.
            for (;;) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return ParseOutcome::State::Incomplete;
                const bool last = trailerEnd == pos;
                pos = trailerEnd + 2;
                if (last) {
                    end = pos;
                    return ParseOutcome::State::Done;
                }
            }
        }
        // The 2 extra bytes are the CRLF that closes the chunk. Waiting for them too means a chunk
        // is appended whole or not at all.
        if (buffer.size() < pos + size + 2)
            return ParseOutcome::State::Incomplete;
        if (buffer.mid(pos + size, 2) != "\r\n") {
            error = QStringLiteral("Chunk does not end with CRLF");
            return ParseOutcome::State::Bad;
        }
        body += buffer.mid(pos, size);
        pos += size + 2;
    }
}

// Fills the path and query fields from `target`, which must be set already; `target` itself stays
// as sent.
void splitTarget(RecordedRequest &request) {
    QByteArray pathAndQuery = request.target;
    // Absolute form ("http://host/path"), as a proxy would get it.
    const qsizetype scheme = pathAndQuery.indexOf("://");
    if (!pathAndQuery.startsWith('/') && scheme > 0) {
        const qsizetype slash = pathAndQuery.indexOf('/', scheme + 3);
        const qsizetype question = pathAndQuery.indexOf('?', scheme + 3);
        if (slash >= 0 && (question < 0 || slash < question))
            pathAndQuery = pathAndQuery.mid(slash);
        else if (question >= 0)
            pathAndQuery = "/" + pathAndQuery.mid(question);
        else
            pathAndQuery = "/";
    }
    const qsizetype question = pathAndQuery.indexOf('?');
    // Kept apart from rawQuery because "/a?" and "/a" both have an empty query text; only the flag
    // tells them apart.
    request.hasQuery = question >= 0;
    request.rawPath = request.hasQuery ? pathAndQuery.left(question) : pathAndQuery;
    request.rawQuery = request.hasQuery ? pathAndQuery.mid(question + 1) : QByteArray();
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    request.query = QUrlQuery(QString::fromUtf8(request.rawQuery));
}

// Tries to read one request from the front of the buffer and never changes the buffer. It keeps no
// state between calls: after an Incomplete result the next call starts over with the longer
// buffer, and partly filled fields are thrown away.
ParseOutcome parseRequest(const QByteArray &buffer) {
    // Blank lines before a request line are allowed and ignored.
    qsizetype start = 0;
    while (start < buffer.size() && (buffer.at(start) == '\r' || buffer.at(start) == '\n'))
        ++start;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n", start);
    if (headEnd < 0) {
        // Without this check a client that never ends its head would make the buffer grow for
        // ever.
        if (buffer.size() - start > kMaxHeadBytes)
            return bad(431, QStringLiteral("Request head too large"));
        return {};
    }
    // The same limit again, because an oversized head can also arrive complete, with its end
    // already in the buffer.
    if (headEnd - start > kMaxHeadBytes)
        return bad(431, QStringLiteral("Request head too large"));

    // Splitting at '\n' leaves a '\r' on the lines, which line() takes off.
    const QList<QByteArray> lines = buffer.mid(start, headEnd - start).split('\n');
    auto line = [&](qsizetype i) {
        QByteArray text = lines.at(i);
        if (text.endsWith('\r'))
            text.chop(1);
        return text;
    };

    ParseOutcome outcome;
    RecordedRequest &request = outcome.request;
    const QList<QByteArray> parts = line(0).split(' ');
    // Exactly three parts are required, so a doubled blank is refused too: it yields an empty
    // fourth part.
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty() ||
        !parts.at(2).startsWith("HTTP/1.")) {
        return bad(400, QStringLiteral("Bad request line"));
    }
    request.method = parts.at(0);
    request.target = parts.at(1);
    request.httpVersion = parts.at(2);
    splitTarget(request);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray text = line(i);
        if (text.startsWith(' ') || text.startsWith('\t'))
            return bad(400, QStringLiteral("Folded header lines are not allowed"));
        const qsizetype colon = text.indexOf(':');
        // A colon at 0 means an empty name. "Host : a" fails as well, since the blank before the
        // colon is not a token character.
        if (colon <= 0 || !isToken(text.left(colon)))
            return bad(400, QStringLiteral("Bad header line"));
        request.headers.append({text.left(colon), text.mid(colon + 1).trimmed()});
    }

    // Skips the four bytes of the blank line. "GET / HTTP/1.1\r\nHost: a\r\n\r\n" has headEnd 23
    // and bodyStart 27; with no body, 27 bytes are consumed.
    const qsizetype bodyStart = headEnd + 4;
    const QByteArray transferEncoding = request.header("Transfer-Encoding");
    // With a transfer encoding the chunks alone decide where the body ends, and Content-Length is
    // not looked at.
    if (!transferEncoding.isEmpty()) {
        if (!listsToken(transferEncoding, "chunked"))
            return bad(400, QStringLiteral("Unsupported transfer encoding"));
        QString error;
        const auto state = dechunk(buffer, bodyStart, request.body, outcome.consumed, error);
        if (state == ParseOutcome::State::Bad)
            return bad(400, error);
        outcome.state = state;
        return outcome;
    }

    // A request with neither header has no body: the length stays 0 and the next request starts
    // right after the head.
    qsizetype length = 0;
    const QList<QByteArray> lengths = request.headerValues("Content-Length");
    for (const QByteArray &text : lengths) {
        // Repeated headers are accepted only when their text is identical: "5" twice passes, "5"
        // with "05" does not.
        if (!isDigits(text) || text != lengths.first())
            return bad(400, QStringLiteral("Bad Content-Length"));
    }
    if (!lengths.isEmpty()) {
        bool ok = false;
        length = lengths.first().toLongLong(&ok);
        // `ok` is false when the digits overflow 64 bits, so such a length also counts as too
        // large.
        if (!ok || length > kMaxBodyBytes)
            return bad(413, QStringLiteral("Body too large"));
    }
    if (buffer.size() - bodyStart < length)
        return {};
    request.body = buffer.mid(bodyStart, length);
    // Counted from the front of the buffer, so skipped blank lines are removed together with the
    // request.
    outcome.consumed = bodyStart + length;
    outcome.state = ParseOutcome::State::Done;
    return outcome;
}

// HTTP/1.1 connections stay open unless the client says "close"; HTTP/1.0 ones close unless it
// says "keep-alive". "close" wins when both are listed.
bool clientKeepsAlive(const RecordedRequest &request) {
    const QByteArray connection = request.header("Connection");
    if (listsToken(connection, "close"))
        return false;
    if (request.httpVersion == "HTTP/1.0")
        return listsToken(connection, "keep-alive");
    return true;
}

} // namespace

/// One accepted connection: reads requests one after another and answers each in turn.
class FakeHttpConnection : public QObject {
public:
    FakeHttpConnection(FakeHttpServer *server, QTcpSocket *socket, int id)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_id(id) {
        // The socket arrives as a child of the QTcpServer. Taking it over makes it die with this
        // connection object.
        socket->setParent(this);
        // A reply is written as head and body: without this the body waits for the client's
        // delayed acknowledgement of the head (about 40 ms a request).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &FakeHttpConnection::readMore);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // A delayed reply still pending is dropped with the connection.
            m_closed = true;
            // Deferred because this runs inside a signal of the socket, which is deleted along
            // with this object.
            deleteLater();
        });
    }

private:
    void readMore() {
        const QByteArray bytes = m_socket->readAll();
        m_server->m_bytesReceived += bytes.size();
        m_buffer += bytes;
        process();
    }

    // Serves buffered requests until one is incomplete, a reply is still under way or the
    // connection is closing. Whoever finishes a reply later must call this again, or requests
    // already buffered would wait for the next incoming bytes.
    void process() {
        while (!m_busy && !m_closed) {
            ParseOutcome outcome = parseRequest(m_buffer);
            if (outcome.state == ParseOutcome::State::Incomplete)
                return;
            m_busy = true;
            if (outcome.state == ParseOutcome::State::Bad) {
                // After malformed input there is no telling where the next request starts, so the
                // rest is dropped and the connection closes after the error reply.
                m_buffer.clear();
                RecordedRequest none;
                respond(none, errorReply(outcome.status, outcome.error), false);
                return;
            }
            m_buffer.remove(0, outcome.consumed);
            RecordedRequest request = std::move(outcome.request);
            request.connectionId = m_id;
            // Logged before the reply is chosen, so a slot connected directly to requestReceived
            // can still script the answer, and a computed reply finds its own request in the log.
            m_server->record(request);
            const FakeReply reply = m_server->replyFor(request);
            // The busy flag stays set on purpose: later bytes are collected and counted, but no
            // further request is served on this connection.
            if (reply.hang)
                return;
            // A closed gate takes precedence over a delay: once it opens, the reply goes out
            // without waiting delayMs. A gate that is already open, or already destroyed, holds
            // nothing back.
            if (reply.gate && !reply.gate->open) {
                // Request and reply are captured by value because the locals are gone when the
                // gate opens. The single-shot connection keeps a second release() from answering
                // twice.
                connect(
                    reply.gate.data(), &CallGate::opened, this,
                    [this, request, reply] {
                        respond(request, reply, clientKeepsAlive(request));
                        process();
                    },
                    Qt::SingleShotConnection);
                return;
            }
            if (reply.delayMs > 0) {
                QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this, [this, request, reply] {
                    respond(request, reply, clientKeepsAlive(request));
                    process();
                });
                return;
            }
            respond(request, reply, clientKeepsAlive(request));
        }
    }

    void respond(const RecordedRequest &request, const FakeReply &reply, bool keepAlive) {
        if (m_closed)
            return;
        if (reply.closeWithoutReply) {
            finish();
            return;
        }
        // Either side can end the connection: the client through its request, the script through a
        // "Connection: close" header.
        keepAlive = keepAlive && !listsToken(headerIn(reply.headers, "Connection"), "close");
        const bool noBody = request.method == "HEAD" || reply.status / 100 == 1 ||
                            reply.status == 204 || reply.status == 304;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) +
                          "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // The length is announced for HEAD too, although no body follows, and for
        // dropAfterHeaders, where the client then sees the body cut off.
        if (!hasHeaderIn(reply.headers, "Content-Length") &&
            !hasHeaderIn(reply.headers, "Transfer-Encoding") && reply.status != 204 &&
            reply.status != 304 && reply.status / 100 != 1) {
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        }
        if (!keepAlive && !hasHeaderIn(reply.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";

        m_socket->write(head);
        if (reply.dropAfterHeaders) {
            finish();
            return;
        }
        if (!noBody && reply.pieceBytes > 0) {
            // Returns with the busy flag still set; writePiece() ends the reply itself after the
            // last piece.
            writePiece(reply.body, 0, reply.pieceBytes, reply.pieceDelayMs, keepAlive);
            return;
        }
        if (!noBody)
            m_socket->write(reply.body);
        endReply(keepAlive);
    }

    void endReply(bool keepAlive) {
        if (!keepAlive) {
            finish();
            return;
        }
        // Only frees the connection. The loop in process(), or the process() call that follows a
        // deferred reply, goes on to the next request.
        m_busy = false;
    }

    // One piece of a slowly written body, then the next after the delay.
    void writePiece(const QByteArray &body, qsizetype at, int bytes, int delayMs, bool keepAlive) {
        if (m_closed)
            return;
        m_socket->write(body.mid(at, bytes));
        // Pushes the piece out now; otherwise it could sit in Qt's write buffer and leave together
        // with the next one.
        m_socket->flush();
        // With a 10-byte body and 4 bytes a piece, the writes start at 0, 4 and 8; at 8, 12 >= 10
        // ends the reply. An empty body ends at the first call.
        if (at + bytes >= body.size()) {
            endReply(keepAlive);
            process();
            return;
        }
        // The body is captured by value, since the reply it belongs to may be gone when the timer
        // fires.
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [=, this] {
            writePiece(body, at + bytes, bytes, delayMs, keepAlive);
        });
    }

    // Closes after pending bytes are sent; the connection takes no further requests.
    void finish() {
        // Set before disconnecting, because the disconnected signal may come from within that
        // call, and so that process() and pending timers stop here.
        m_closed = true;
        m_buffer.clear();
        m_socket->disconnectFromHost();
    }

    FakeHttpServer *m_server;
    QTcpSocket *m_socket;
    int m_id;
    // Bytes received but not yet consumed as a request.
    QByteArray m_buffer;
    // True from the moment a request is taken until its reply has been written.
    bool m_busy = false;
    bool m_closed = false;
};

QByteArray RecordedRequest::header(QByteArrayView name) const {
    return headerIn(headers, name);
}

QList<QByteArray> RecordedRequest::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            values.append(value);
    }
    return values;
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return hasHeaderIn(headers, name);
}

QString RecordedRequest::queryValue(const QString &key) const {
    // Gives the first value when the key is repeated, and an empty string when it is absent.
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Json RecordedRequest::json() const {
    // Before "::" a function name is not considered, so this does not refer to the member function
    // of the same name.
    return json::parse(body);
}

FakeReply FakeReply::withStatus(int status, QByteArray body) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::json(const Json &body, int status) {
    return jsonText(json::compactBytes(body), status);
}

FakeReply FakeReply::jsonText(QByteArray text, int status) {
    FakeReply reply = withStatus(status, std::move(text));
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return reply;
}

// The function's result replaces this reply entirely. A delay, gate or header must therefore be
// set on the reply it returns, not on this one.
FakeReply FakeReply::computed(std::function<FakeReply(const RecordedRequest &)> respond) {
    FakeReply reply;
    reply.respond = std::move(respond);
    return reply;
}

FakeReply FakeReply::hanging() {
    FakeReply reply;
    reply.hang = true;
    return reply;
}

FakeReply FakeReply::closing() {
    FakeReply reply;
    reply.closeWithoutReply = true;
    return reply;
}

// Like the other modifiers, works on a copy, so one base reply can be varied for several routes.
FakeReply FakeReply::withHeader(QByteArray name, QByteArray value) const {
    FakeReply reply = *this;
    reply.headers.append({std::move(name), std::move(value)});
    return reply;
}

FakeReply FakeReply::inPieces(int bytes, int delayMs) const {
    FakeReply copy = *this;
    copy.pieceBytes = bytes;
    copy.pieceDelayMs = delayMs;
    return copy;
}

FakeReply FakeReply::withDelay(int ms) const {
    FakeReply reply = *this;
    reply.delayMs = ms;
    return reply;
}

// The gate is not owned: the reply holds a QPointer, which turns null when the gate is destroyed.
FakeReply FakeReply::heldBy(CallGate *gate) const {
    FakeReply reply = *this;
    reply.gate = gate;
    return reply;
}

Route Route::exact(QByteArray method, QString path) {
    Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    return route;
}

Route Route::prefix(QByteArray method, QString pathPrefix) {
    Route route = exact(std::move(method), std::move(pathPrefix));
    route.kind = Kind::Prefix;
    return route;
}

Route Route::matching(QByteArray method, std::function<bool(const RecordedRequest &)> predicate) {
    Route route;
    route.method = std::move(method);
    route.kind = Kind::Predicate;
    route.predicate = std::move(predicate);
    return route;
}

bool Route::matches(const RecordedRequest &request) const {
    // The method is compared with case, as HTTP methods are case-sensitive.
    if (!method.isEmpty() && method != request.method)
        return false;
    switch (kind) {
    case Kind::Exact:
        return request.path == path || request.rawPath == path.toUtf8();
    case Kind::Prefix:
        // A plain text prefix that ignores path segments: "/api" also matches "/apis".
        return request.path.startsWith(path) || request.rawPath.startsWith(path.toUtf8());
    case Kind::Predicate:
        return predicate && predicate(request);
    }
    return false;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : FakeHttpServer(QStringLiteral("127.0.0.1"), 0, parent) {}

FakeHttpServer::FakeHttpServer(const QString &loopbackHost, quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    // Host names are not resolved here: "localhost" gives a null address, which is not loopback,
    // and so throws.
    const QHostAddress address(loopbackHost);
    if (!address.isLoopback())
        throw std::runtime_error("fake HTTP server listens on loopback addresses only");
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::acceptConnections);
    if (!m_server->listen(address, port)) {
        throw std::runtime_error("fake HTTP server cannot listen: " +
                                 m_server->errorString().toStdString());
    }
}

// The listening server and the connections are child objects, so QObject's destructor deletes
// them.
FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Read back from the listening socket, because with port 0 the system picks the real port.
    url.setHost(m_server->serverAddress().toString());
    url.setPort(port());
    return url;
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const {
    // Joined as text so that percent-encoding survives. The base has no trailing slash, so the
    // argument should start with "/".
    return QUrl(baseUrl().toString() + pathAndQuery, QUrl::TolerantMode);
}

void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, FakeReply reply) {
    enqueue(Route::exact(method, path), std::move(reply));
}

void FakeHttpServer::enqueue(Route route, FakeReply reply) {
    m_queued.append({std::move(route), std::move(reply)});
}

void FakeHttpServer::setDefault(const QByteArray &method, const QString &path, FakeReply reply) {
    setDefault(Route::exact(method, path), std::move(reply));
}

void FakeHttpServer::setDefault(Route route, FakeReply reply) {
    // Predicates cannot be compared, so such a route is always appended, and an earlier one that
    // matches the same request still wins. Other routes are replaced in place and keep their rank.
    if (route.kind != Route::Kind::Predicate) {
        for (Scripted &existing : m_defaults) {
            if (existing.route.kind == route.kind && existing.route.method == route.method &&
                existing.route.path == route.path) {
                existing.reply = std::move(reply);
                return;
            }
        }
    }
    m_defaults.append({std::move(route), std::move(reply)});
}

int FakeHttpServer::pendingReplies() const {
    return int(m_queued.size());
}

void FakeHttpServer::clearScript() {
    m_queued.clear();
    m_defaults.clear();
}

const QList<RecordedRequest> &FakeHttpServer::requests() const {
    // A reference to the live log: it grows as requests arrive and is emptied by clear().
    // lastRequest() gives a copy.
    return m_requests;
}

RecordedRequest FakeHttpServer::lastRequest() const {
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs) {
    // Counts the requests logged since the last clear(), so requests that arrived before the call
    // count too.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeHttpServer::clear() {
    m_requests.clear();
}

int FakeHttpServer::connectionCount() const {
    return m_connections;
}

void FakeHttpServer::acceptConnections() {
    // One signal may stand for several waiting sockets, hence the loop. The counter is raised
    // first, so ids start at 1.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new FakeHttpConnection(this, socket, ++m_connections);
}

FakeReply FakeHttpServer::replyFor(const RecordedRequest &request) {
    // Applied once: if the reply returned by the function has a `respond` of its own, that one is
    // not called.
    const auto made = [&request](const FakeReply &reply) {
        return reply.respond ? reply.respond(request) : reply;
    };
    for (qsizetype i = 0; i < m_queued.size(); ++i) {
        // Takes the first queued reply that fits, not just the head of the queue, so replies for
        // different routes do not block each other.
        if (m_queued.at(i).route.matches(request))
            return made(m_queued.takeAt(i).reply);
    }
    // Defaults are not used up. The first match wins whatever its kind, so a prefix "/v1" set
    // earlier hides a later exact "/v1/x".
    for (const Scripted &scripted : std::as_const(m_defaults)) {
        if (scripted.route.matches(request))
            return made(scripted.reply);
    }
    return FakeReply::json(Json{{"error", "No scripted reply"},
                                {"method", request.method.toStdString()},
                                {"path", json::ss(request.path)}},
                           404);
}

void FakeHttpServer::record(const RecordedRequest &request) {
    m_requests.append(request);
    Q_EMIT requestReceived(int(m_requests.size() - 1));
}

} // namespace kestrune::test
