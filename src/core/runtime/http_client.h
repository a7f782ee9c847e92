#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkProxyFactory>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/common/json.h"

class QNetworkAccessManager;

namespace kestrune {

/// A reply body handed from the thread that receives it to a reader on another thread as it
/// arrives, with at most about `capacity` bytes waiting: a large listing is parsed while it is
/// received instead of held whole. The sender ends it with finish() or fail().
class HttpBodyStream
{
public:
    explicit HttpBodyStream(qsizetype capacity = qsizetype(1) << 20);
    ~HttpBodyStream();
    HttpBodyStream(const HttpBodyStream &) = delete;
    HttpBodyStream &operator=(const HttpBodyStream &) = delete;

    // The sender's side.

    /// Whether to hand more now: false while `capacity` bytes wait unread (the reader then calls
    /// the wake function once it has taken them) and once the reader has left.
    bool wantsMore();
    void append(QByteArray piece);
    /// The whole body was handed over.
    void finish();
    /// The body will not be complete: the reader gets this error instead of the end.
    void fail(std::exception_ptr error);
    /// Called on the reader's thread when a sender held back may go on, and when the reader
    /// leaves. It is called under the stream's lock: it may only post to the sender's thread.
    void setWake(std::function<void()> wake);
    bool readerLeft() const;
    /// The reply's status, set by the sender before the first piece.
    void setStatus(int status);

    // The reader's side.

    /// Appends what has arrived to `into`, waiting for something; false once the body is
    /// complete. Rethrows the error the sender failed it with. While it waits, `whileWaiting`
    /// (when set) is called every few milliseconds, without the stream's lock.
    bool read(QByteArray &into, const std::function<void()> &whileWaiting = {});
    /// Nothing more will be read: a sender still receiving stops.
    void leave();
    int status() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

/// Header lines in the order they are sent.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
/// Query parameters in the order they are sent (percent-encoded on the way out).
using HttpQuery = QList<QPair<QString, QString>>;

/// Time limits of one request. Unset members take the client's values.
struct HttpTimeouts
{
    /// From the start until the request is on an open connection.
    std::optional<std::chrono::milliseconds> connect{};
    /// Longest pause while the request body is uploaded.
    std::optional<std::chrono::milliseconds> send{};
    /// Longest wait for the next piece of the reply, from the request being sent. A reply
    /// that drips a byte now and then is ended by the client's rate floor instead.
    std::optional<std::chrono::milliseconds> receive{};
    /// From the start until the whole reply has arrived, whatever the phase; unset is none: a
    /// slow reply that keeps coming may take as long as it needs.
    std::optional<std::chrono::milliseconds> total{};
};

/// How an HttpClient is set up.
struct HttpClientOptions
{
    /// Prefix of every relative request URL; empty means requests give full URLs.
    QString baseUrl{};
    /// Sent with every request; a request header of the same name replaces one of these.
    HttpHeaders headers{};
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
    std::chrono::milliseconds sendTimeout{std::chrono::seconds(15)};
    std::chrono::milliseconds receiveTimeout{std::chrono::seconds(60)};
    /// A reply whose body arrives at under `minReceiveRate` bytes a second, on average over
    /// `receiveRateWindow`, once it has run that long, is ended as a dripping peer: a slow
    /// honest link stays well above it. 0 turns the floor off.
    qint64 minReceiveRate = 1024;
    std::chrono::milliseconds receiveRateWindow{std::chrono::seconds(30)};
    /// Largest reply body kept in memory (after decompression); a longer one fails with
    /// "Reply too large: ...". Fits the largest real listing with room.
    qint64 maxReplyBytes = qint64(256) << 20;
    /// Whether requests failing with a status from 500 to 599 are passed to the crash
    /// reporter's hook (see http_server_error_hook.h). Only the daemon's clients are watched:
    /// another server's failure is not the console's.
    bool serverErrorHook = false;
};

/// One request.
struct HttpRequest
{
    QByteArray method = "GET";
    /// Absolute, or relative to the client's base URL. Path segments must already be encoded
    /// (see encodePathSegment).
    QString url{};
    HttpHeaders headers{};
    HttpQuery query{};
    /// A JSON body, written compactly in member order; "Content-Type: application/json" is
    /// added when no header gives one.
    std::optional<Json> json{};
    /// A body sent as given when there is no JSON body; its Content-Type comes from headers.
    std::optional<QByteArray> body{};
    HttpTimeouts timeouts{};
    /// Whether a JSON reply of a status from 200 to 299 is parsed into the response's body; a
    /// caller that reads a large listing part by part turns it off and reads rawBody.
    bool decodeJson = true;
    /// Replaces the client's maxReplyBytes for this request.
    std::optional<qint64> maxReplyBytes{};
    /// When set, a reply of a status from 200 to 299 is streamed into this file instead of
    /// memory: written to a temporary file beside it, which replaces the file only once the
    /// whole body has arrived (rawBody stays empty). A failed write ends the request with
    /// FileSystemException and leaves no file behind.
    QString saveTo{};
    /// When set, the body of a JSON reply with a status from 200 to 299 is handed to this
    /// stream as it arrives, for a reader on another thread, instead of kept (rawBody stays
    /// empty); any other body is kept as usual. The caller ends the stream once it has judged
    /// the response. While the reader is behind the reply is not read, and the receive and
    /// total limits are paused; a reader that leaves ends the request as cancelled.
    std::shared_ptr<HttpBodyStream> streamTo{};
};

/// A reply with a status from 200 to 299.
struct HttpResponse
{
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray rawBody;
    /// Whether the content type is JSON.
    bool isJson = false;
    /// The decoded body when the content type is JSON and the body is not empty; else null.
    Json body;

    /// First value of a header, names compared without case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

/// The one HTTP client of the console: a base URL, default headers, JSON bodies, connect,
/// send and receive time-outs, a floor on the reply's rate and an optional total deadline, and
/// a ceiling on the reply's size, checked as it arrives. Every failure (no connection, a time-out,
/// a reply too large, a status outside 200 to 299) is thrown as HttpClientException. Loopback and
/// LAN hosts are reached without a proxy. Only GET, HEAD and OPTIONS may be sent again after a
/// connection closed before the reply; any other request reaches the server at most once.
class HttpClient
{
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    const HttpClientOptions &options() const { return m_options; }

    /// Sends one request. The task does not need the client to stay alive.
    QCoro::Task<HttpResponse> send(HttpRequest request) const;

private:
    HttpClientOptions m_options;
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

/// A new, independent client (15 s connect, 15 s send, 60 s receive unless overridden).
std::shared_ptr<HttpClient> createHttpClient(HttpClientOptions options = {});

/// A client for the daemon's REST interface: default options, server errors watched.
std::shared_ptr<HttpClient> createDaemonHttpClient();

/// Loopback and LAN hosts are reached directly; every other host follows the application's
/// proxy setup.
class LocalNetworkProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
};

/// Encodes text as exactly one URL path segment ("/", "?", "#", "%" and the rest escaped).
/// Empty text, "." and ".." would change the path's shape, so they throw ArgumentError.
QString encodePathSegment(const QString &segment);

/// Whether a host is loopback or on a private or link-local network (reached directly).
bool isLocalNetworkHost(const QString &host);

/// A duration as the failure texts write it: "350 ms", "15 s", "1.5 s".
QString durationText(std::chrono::milliseconds duration);

} // namespace kestrune
