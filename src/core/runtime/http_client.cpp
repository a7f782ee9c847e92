#include "core/runtime/http_client.h"

#include "core/common/errors.h"
#include "core/common/url_credentials.h"
#include "core/runtime/http_server_error_hook.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

namespace kestrune {

using Kind = HttpClientException::Kind;
using std::chrono::milliseconds;

namespace {

struct Limits
{
    milliseconds connect;
    milliseconds send;
    milliseconds receive;
    std::optional<milliseconds> total;
    /// Bytes a second; 0 is no floor.
    qint64 minRate = 0;
    milliseconds rateWindow{0};
};

/// The rate floor looks at the bytes of the last window, sampled this many times a window.
constexpr int kRateSlices = 5;

/// Qt only knows a transfer time-out, so the limits are built from the reply's progress
/// signals: connect until the request starts going out, send while the body is handed to the
/// socket, receive while the reply is awaited, each restarted on progress; a floor on the
/// reply's average rate once it has run a whole window, as a peer that drips a byte now and
/// then must not hold the request for ever while a slow link must not fail; and a total
/// deadline over all of it when one is asked for. Qt reports requestSent once the headers are
/// out, before the body.
struct Watchdog
{
    enum class Phase { connect, send, receive };
    enum class Limit { phase, rate, total };

    explicit Watchdog(Limits limits)
        : limits(limits)
    {}

    Limits limits;
    Phase phase = Phase::connect;
    std::optional<Kind> fired;
    Limit firedBy = Limit::phase;
    // Children of the reply, set while it lives.
    QTimer *timer = nullptr;
    QTimer *deadline = nullptr;
    QTimer *rateTick = nullptr;
    // The reply's bytes so far, and what they were at each of the last ticks, oldest first.
    qint64 received = 0;
    std::deque<qint64> samples;
    // While a streamed body's reader is behind, the reply is not read and no limit runs: they
    // measure the peer, not the reader. The time each had left when held.
    bool held = false;
    int timerLeft = -1;
    int deadlineLeft = -1;
    bool rateRan = false;

    void fire(QNetworkReply *reply, Limit limit)
    {
        if (fired)
            return;
        fired = phase == Phase::connect ? Kind::connectionTimeout
                : phase == Phase::send  ? Kind::sendTimeout
                                        : Kind::receiveTimeout;
        firedBy = limit;
        reply->abort();
    }
    /// From now on the reply's rate counts, from a new window.
    void startRate()
    {
        if (limits.minRate <= 0 || rateTick->isActive() || fired || held)
            return;
        samples = {received};
        rateTick->start(std::max<milliseconds>(limits.rateWindow / kRateSlices, milliseconds(1)));
    }
    void tick(QNetworkReply *reply)
    {
        samples.push_back(received);
        if (samples.size() <= size_t(kRateSlices))
            return;
        const qint64 bytes = samples.back() - samples.front();
        samples.pop_front();
        // A late tick only makes the window longer: the peer had more time, never less.
        if (bytes * 1000 < limits.minRate * limits.rateWindow.count())
            fire(reply, Limit::rate);
    }
    void hold()
    {
        if (held || fired)
            return;
        held = true;
        timerLeft = timer->isActive() ? timer->remainingTime() : -1;
        deadlineLeft = deadline->isActive() ? deadline->remainingTime() : -1;
        rateRan = rateTick->isActive();
        timer->stop();
        deadline->stop();
        rateTick->stop();
    }
    void resume()
    {
        if (!held)
            return;
        held = false;
        if (timerLeft >= 0)
            timer->start(timerLeft);
        if (deadlineLeft >= 0)
            deadline->start(deadlineLeft);
        if (rateRan)
            startRate();
    }
};

void armWatchdog(QNetworkReply *reply, bool hasBody, bool oneShot, std::shared_ptr<Watchdog> watch)
{
    // Children of the reply: they go when the reply is deleted.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    auto *rateTick = new QTimer(reply);
    watch->timer = timer;
    watch->deadline = deadline;
    watch->rateTick = rateTick;
    const Limits limits = watch->limits;

    // Every phase's limit is a longest pause: progress starts it again.
    auto enter = [timer, limits, watch](Watchdog::Phase phase) {
        if (watch->fired || watch->held)
            return;
        watch->phase = phase;
        switch (phase) {
        case Watchdog::Phase::connect:
            timer->start(limits.connect);
            break;
        case Watchdog::Phase::send:
            timer->start(limits.send);
            break;
        case Watchdog::Phase::receive:
            timer->start(limits.receive);
            break;
        }
    };

    QObject::connect(timer, &QTimer::timeout, reply,
                     [reply, watch] { watch->fire(reply, Watchdog::Limit::phase); });
    QObject::connect(deadline, &QTimer::timeout, reply,
                     [reply, watch] { watch->fire(reply, Watchdog::Limit::total); });
    QObject::connect(rateTick, &QTimer::timeout, reply, [reply, watch] { watch->tick(reply); });

    auto connected = [enter, watch, hasBody] {
        if (watch->phase == Watchdog::Phase::connect)
            enter(hasBody ? Watchdog::Phase::send : Watchdog::Phase::receive);
    };
    auto uploading = [enter, watch](qint64 sent, qint64 total) {
        if (watch->phase == Watchdog::Phase::receive)
            return;
        // All of the body handed to the socket: from now on the reply is awaited.
        enter(total > 0 && sent >= total ? Watchdog::Phase::receive : Watchdog::Phase::send);
    };
    // The reply has begun (its headers are in): from now on its rate counts.
    auto receiving = [enter, watch] {
        enter(Watchdog::Phase::receive);
        watch->startRate();
    };
    auto downloading = [receiving, watch](qint64 received, qint64) {
        if (received <= watch->received)
            return;
        watch->received = received;
        receiving();
    };

    QObject::connect(reply, &QNetworkReply::encrypted, timer, connected);
    QObject::connect(reply, &QNetworkReply::requestSent, timer, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, uploading);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, receiving);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, receiving);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, downloading);
    for (QTimer *each : {timer, deadline, rateTick})
        QObject::connect(reply, &QNetworkReply::finished, each, &QTimer::stop);

    // Qt never reports an empty one-shot body as sent, so such a request would stay in the
    // connect phase until its reply: its wait is measured as a wait for the reply instead.
    enter(oneShot && !hasBody ? Watchdog::Phase::receive : Watchdog::Phase::connect);
    if (limits.total)
        deadline->start(*limits.total);
}

/// What a reply may hold unread before Qt stops reading its socket: the network thread then
/// waits for this thread, so that a reply never outruns the ceiling's check.
constexpr qint64 kReadBuffer = qint64(1) << 20;
/// The same for a streamed reply, whose reader takes pieces as they come.
constexpr qint64 kStreamReadBuffer = qint64(256) << 10;
/// The most taken from the reply at once: a compressed body is decoded as it is read.
constexpr qint64 kReadPiece = qint64(1) << 20;

Limits limitsOf(const HttpClientOptions &options, const HttpTimeouts &timeouts)
{
    return Limits{timeouts.connect.value_or(options.connectTimeout),
                  timeouts.send.value_or(options.sendTimeout),
                  timeouts.receive.value_or(options.receiveTimeout),
                  timeouts.total,
                  std::max<qint64>(0, options.minReceiveRate),
                  options.receiveRateWindow};
}

bool isJsonContentType(const QByteArray &contentType);

/// Where a reply's body goes as it arrives: memory, a file for a download, or a stream to a
/// reader on another thread. Counts every byte against the ceiling.
struct ReplySink
{
    qint64 maxBytes = 0;
    qint64 count = 0;
    bool tooLarge = false;
    QByteArray memory;
    QString saveTo;
    std::unique_ptr<QSaveFile> file;
    std::optional<FileSystemException> writeError;
    std::shared_ptr<HttpBodyStream> stream;
    std::shared_ptr<Watchdog> watch;
    /// The stream's reader left before the body was complete.
    bool readerLeft = false;

    /// Takes what has arrived; `last` once the reply is finished, when a stream takes the rest
    /// however much waits unread.
    void take(QNetworkReply *reply, bool last = false)
    {
        if (tooLarge || writeError || readerLeft)
            return;
        if (streams(reply) && !last && !stream->wantsMore()) {
            if (stream->readerLeft()) {
                readerLeft = true;
                reply->abort();
                return;
            }
            watch->hold();
            return;
        }
        if (watch && !reply->isFinished())
            watch->resume();
        // In pieces, each counted before it is kept: a compressed body is decoded as it is
        // read, so what waits says little about what it gives.
        while (!tooLarge && !writeError) {
            const qint64 room = maxBytes - count;
            if (reply->bytesAvailable() > room) {
                refuse(reply);
                return;
            }
            // A byte past the room proves the body too large.
            const QByteArray chunk = reply->read(std::min(kReadPiece, room + 1));
            if (chunk.isEmpty())
                return;
            if (chunk.size() > room) {
                refuse(reply);
                return;
            }
            count += chunk.size();
            keep(reply, chunk);
        }
    }

    void keep(QNetworkReply *reply, const QByteArray &chunk)
    {
        if (!saveTo.isEmpty() && isSuccess(reply)) {
            write(reply, chunk);
            return;
        }
        if (streams(reply)) {
            stream->append(chunk);
            return;
        }
        if (memory.isEmpty()) {
            bool known = false;
            const qint64 length =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            // Only address space until written, and never beyond the ceiling.
            if (known && length > 0 && length <= maxBytes)
                memory.reserve(length);
        }
        memory.append(chunk);
    }

    /// Ends a reply over the ceiling and lets go of what it brought.
    void refuse(QNetworkReply *reply)
    {
        if (tooLarge)
            return;
        tooLarge = true;
        memory = QByteArray();
        reply->abort();
    }

    /// Whether this reply's body goes to the stream: a JSON body of a success status.
    bool streams(QNetworkReply *reply) const
    {
        if (!stream || !isSuccess(reply))
            return false;
        return isJsonContentType(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    }

    static bool isSuccess(QNetworkReply *reply)
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    }

    void write(QNetworkReply *reply, const QByteArray &chunk)
    {
        if (!file) {
            QDir().mkpath(QFileInfo(saveTo).absolutePath());
            file = std::make_unique<QSaveFile>(saveTo);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                fail(reply, QStringLiteral("Cannot open file"));
                return;
            }
        }
        if (!appfiles::writeFully(*file, chunk))
            fail(reply, QStringLiteral("Cannot write file"));
    }

    void fail(QNetworkReply *reply, const QString &what)
    {
        writeError = FileSystemException(what, saveTo, file->errorString());
        file.reset();
        reply->abort();
    }

    /// The downloaded file in place; an empty body gives an empty file.
    void commit()
    {
        if (saveTo.isEmpty())
            return;
        if (!file) {
            QDir().mkpath(QFileInfo(saveTo).absolutePath());
            file = std::make_unique<QSaveFile>(saveTo);
            if (!file->open(QIODevice::WriteOnly))
                throw FileSystemException(QStringLiteral("Cannot open file"), saveTo,
                                          file->errorString());
        }
        if (::fsync(file->handle()) != 0 || !file->commit()) {
            const QString reason = file->errorString();
            file.reset();
            throw FileSystemException(QStringLiteral("Cannot write file"), saveTo, reason);
        }
        file.reset();
    }
};

QString byteSizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

/// Whether the request may reach the server twice without harm.
bool mayBeResent(const QByteArray &method)
{
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

/// A request body that can be read once. When the server closes the connection before it
/// answers, Qt sends the request again on a new connection, rewinding the body first; this
/// body refuses to rewind, so a POST, PUT, PATCH or DELETE reaches the server at most once
/// and the caller gets the failure instead (an action must never run twice).
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return false; }
    bool seek(qint64 position) override { return position == pos() && QIODevice::seek(position); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_bytes.size() - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
};

bool hasScheme(const QString &url)
{
    const int colon = url.indexOf(QLatin1String("://"));
    if (colon <= 0)
        return false;
    const int slash = url.indexOf(QLatin1Char('/'));
    return slash < 0 || slash > colon;
}

QString joinUrl(const QString &base, const QString &url)
{
    if (base.isEmpty() || hasScheme(url))
        return url;
    if (url.isEmpty())
        return base;
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool urlSlash = url.startsWith(QLatin1Char('/'));
    if (baseSlash && urlSlash)
        return base + url.mid(1);
    if (!baseSlash && !urlSlash && !url.startsWith(QLatin1Char('?')))
        return base + QLatin1Char('/') + url;
    return base + url;
}

QString encodedQuery(const HttpQuery &query)
{
    QStringList parts;
    for (const auto &[key, value] : query) {
        // Everything but unreserved characters escaped: "+" must not read as a blank.
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return parts.join(QLatin1Char('&'));
}

// Replies from this size on are parsed on a pool thread: a listing of many resources took
// seconds on the UI thread, while a small reply is parsed faster than a thread hop.
constexpr qsizetype kParseOnPoolFrom = 64 * 1024;

// The reply parsed through the one entry point for outside JSON, off the UI thread when large.
QCoro::Task<std::optional<Json>> parseReply(QByteArray body)
{
    if (body.size() < kParseOnPoolFrom)
        co_return json::tryParse(body);
    // The result is moved out of a holder: awaiting a QFuture's value would copy the document.
    auto parsed = std::make_shared<std::optional<Json>>();
    QFuture<void> parsing = QtConcurrent::run([body, parsed] { *parsed = json::tryParse(body); });
    co_await parsing;
    std::optional<Json> value = std::move(*parsed);
    co_return value;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void putHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &pair) { return sameName(pair.first, name); });
    headers.append(qMakePair(name, value));
}

bool isJsonContentType(const QByteArray &contentType)
{
    QByteArray mime = contentType;
    const int semicolon = mime.indexOf(';');
    if (semicolon >= 0)
        mime.truncate(semicolon);
    mime = mime.trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

QString statusDescription(int status, const QString &reason)
{
    QString text = QStringLiteral("The server answered with status %1").arg(status);
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    if (status >= 400 && status < 500)
        text += QStringLiteral(": the request was refused.");
    else if (status >= 500)
        text += QStringLiteral(": the server failed to complete the request.");
    else
        text += QLatin1Char('.');
    return text;
}

QString timeoutDescription(const Watchdog &watch)
{
    const Limits &limits = watch.limits;
    if (watch.firedBy == Watchdog::Limit::total) {
        return QStringLiteral("The request did not complete within %1; the request was aborted.")
            .arg(durationText(*limits.total));
    }
    if (watch.firedBy == Watchdog::Limit::rate) {
        return QStringLiteral("The reply arrived at under %1/s for %2; the request was aborted.")
            .arg(byteSizeText(limits.minRate), durationText(limits.rateWindow));
    }
    switch (*watch.fired) {
    case Kind::connectionTimeout:
        return QStringLiteral("No connection was made within %1; the request was aborted.")
            .arg(durationText(limits.connect));
    case Kind::sendTimeout:
        return QStringLiteral(
                   "Sending the request made no progress for %1; the request was aborted.")
            .arg(durationText(limits.send));
    default:
        return QStringLiteral("No reply data arrived for %1; the request was aborted.")
            .arg(durationText(limits.receive));
    }
}

QNetworkReply *dispatch(QNetworkAccessManager &manager, const QNetworkRequest &request,
                        const QByteArray &method, const QByteArray &body, bool hasBody)
{
    if (!mayBeResent(method)) {
        auto *device = new OneShotBody(hasBody ? body : QByteArray());
        QNetworkReply *reply = nullptr;
        // A body-less POST goes out as a custom request: post() would add a form content type.
        if (method == "POST" && hasBody)
            reply = manager.post(request, device);
        else if (method == "PUT")
            reply = manager.put(request, device);
        else
            reply = manager.sendCustomRequest(request, method, device);
        device->setParent(reply);
        return reply;
    }
    if (!hasBody) {
        if (method == "GET")
            return manager.get(request);
        if (method == "DELETE")
            return manager.deleteResource(request);
        if (method == "HEAD")
            return manager.head(request);
        // Not post() with no data: Qt then never reports the request as sent.
        return manager.sendCustomRequest(request, method);
    }
    if (method == "POST")
        return manager.post(request, body);
    if (method == "PUT")
        return manager.put(request, body);
    return manager.sendCustomRequest(request, method, body);
}

QCoro::Task<HttpResponse> perform(std::shared_ptr<QNetworkAccessManager> manager,
                                  HttpClientOptions options, HttpRequest request)
{
    QString text = joinUrl(options.baseUrl, request.url);
    if (!request.query.isEmpty()) {
        text += text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        text += encodedQuery(request.query);
    }
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) {
        throw HttpClientException(Kind::unknown,
                                  QStringLiteral("Invalid request URL: \"%1\"").arg(text));
    }
    // Only the web: a configured URL must not reach local files or resources.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw HttpClientException(Kind::unknown,
                                  QStringLiteral("Unsupported URL scheme \"%1\"").arg(scheme));
    }

    HttpHeaders headers = options.headers;
    for (const auto &[name, value] : request.headers)
        putHeader(headers, name, value);
    QByteArray body;
    if (request.json) {
        body = json::compactBytes(*request.json);
        if (headerValue(headers, "Content-Type").isNull())
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    } else if (request.body) {
        body = *request.body;
    }
    const bool hasBody = request.json.has_value() || request.body.has_value();

    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : headers)
        networkRequest.setRawHeader(name, value);
    // Qt's own transfer limit stays off: the watchdog does the three limits.
    networkRequest.setTransferTimeout(0);
    // Qt's ratio check on a compressed body fails it as "Decompression failed", the words a
    // damaged body gets, and refuses a large listing that packs well: the ceiling counts the
    // decoded bytes instead.
    networkRequest.setDecompressedSafetyCheckThreshold(-1);

    const Limits limits = limitsOf(options, request.timeouts);
    const qint64 maxBytes =
        std::max<qint64>(0, request.maxReplyBytes.value_or(options.maxReplyBytes));

    const QByteArray method = request.method.toUpper();
    const bool decodeJson = request.decodeJson;
    QNetworkReply *reply = dispatch(*manager, networkRequest, method, body, hasBody);
    auto watch = std::make_shared<Watchdog>(limits);
    armWatchdog(reply, hasBody, !mayBeResent(method), watch);
    // The body is taken as it arrives: read once at the end, the reply's own buffer and the
    // copy held a large listing twice at the peak.
    auto sink = std::make_shared<ReplySink>();
    sink->maxBytes = maxBytes;
    // Qt stops reading the socket once this much waits in the reply unread.
    reply->setReadBufferSize(kReadBuffer);
    sink->saveTo = request.saveTo;
    if (request.streamTo) {
        sink->stream = request.streamTo;
        sink->watch = watch;
        reply->setReadBufferSize(kStreamReadBuffer);
        // The reader's thread only posts: the reply is read here, once the reader is ready.
        const std::weak_ptr<ReplySink> weakSink = sink;
        sink->stream->setWake([reply, weakSink] {
            QMetaObject::invokeMethod(
                reply,
                [reply, weakSink] {
                    if (const auto held = weakSink.lock())
                        held->take(reply);
                },
                Qt::QueuedConnection);
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, sink] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid())
                sink->stream->setStatus(status.toInt());
        });
    }
    // A length over the ceiling is refused before a byte of the body is read. A compressed
    // body only grows when decoded, so its length says as much.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, sink] {
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > sink->maxBytes)
            sink->refuse(reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] { sink->take(reply); });

    co_await reply;

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // Qt names the URL in some of its texts ("Error transferring http://user:pass@..."), and
    // callers show and log them.
    const QString errorString = withoutUrlCredentials(reply->errorString());
    HttpResponse response;
    response.headers = reply->rawHeaderPairs();
    if (reply->isOpen() && !sink->tooLarge && !sink->writeError)
        sink->take(reply, true);
    response.rawBody = std::move(sink->memory);
    // No wake may reach the reply once it is deleted.
    if (sink->stream)
        sink->stream->setWake({});
    reply->deleteLater();
    if (sink->readerLeft)
        throw HttpClientException(Kind::cancel, QStringLiteral("The request was cancelled."));

    if (sink->writeError) {
        sink->file.reset();
        throw *sink->writeError;
    }
    if (sink->tooLarge) {
        sink->file.reset();
#if defined(__GLIBC__)
        // What the refused reply brought is freed with it, but glibc keeps the pages in its
        // heaps (the network thread's too): give them back once it is gone, off this thread.
        QObject::connect(reply, &QObject::destroyed,
                         [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
#endif
        // With its status, so that callers show this text rather than "not running".
        throw HttpClientException(
            Kind::unknown,
            QStringLiteral("Reply too large: the body is over %1; the request was aborted.")
                .arg(byteSizeText(maxBytes)),
            statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt);
    }
    if (watch->fired) {
        sink->file.reset();
        throw HttpClientException(*watch->fired, timeoutDescription(*watch));
    }

    const bool hasStatus = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    // Errors from 200 up are Qt's readings of an HTTP status; below are transport failures.
    const bool answered = hasStatus && (error == QNetworkReply::NoError || int(error) >= 200);
    // On a success status this is not a reading of the status but a body Qt could not
    // decompress; what arrived is not the reply.
    if (answered && error == QNetworkReply::UnknownContentError && status >= 200 && status <= 299) {
        sink->file.reset();
        throw HttpClientException(
            Kind::unknown,
            QStringLiteral("The reply's compressed body cannot be decoded (status %1).")
                .arg(status),
            status);
    }
    if (!answered) {
        if (error == QNetworkReply::OperationCanceledError)
            throw HttpClientException(Kind::cancel, QStringLiteral("The request was cancelled."));
        if (error == QNetworkReply::ContentReSendError) {
            throw HttpClientException(
                Kind::connectionError,
                QStringLiteral("Connection failed: the server closed the connection before it "
                               "answered; the request was not sent again."));
        }
        if (isConnectionFailure(error)) {
            throw HttpClientException(Kind::connectionError,
                                      QStringLiteral("Connection failed: %1").arg(errorString));
        }
        throw HttpClientException(Kind::unknown, errorString);
    }

    if (status >= 500 && status <= 599 && options.serverErrorHook)
        notifyHttpServerError(method, url, status);

    response.statusCode = status;
    response.isJson = isJsonContentType(response.header("Content-Type"));
    const bool json = response.isJson;
    // Without trimmed()'s copy of the whole body.
    const bool blank = QByteArrayView(response.rawBody).trimmed().isEmpty();
    std::optional<Json> decoded;
    const bool failed = status < 200 || status > 299;
    if (json && !blank && (decodeJson || failed)) {
        auto parseTask = parseReply(response.rawBody);
        decoded = co_await parseTask;
    }

    if (failed) {
        sink->file.reset();
        throw HttpClientException(Kind::badResponse, statusDescription(status, reason), status,
                                  decoded.value_or(Json()), QString::fromUtf8(response.rawBody));
    }
    if (json && !blank && decodeJson && !decoded) {
        // Too deep is refused with the reason, so callers can tell it from a garbled reply.
        if (json::exceedsNesting(response.rawBody)) {
            throw HttpClientException(Kind::unknown,
                                      QStringLiteral("The reply is %1 (status %2).")
                                          .arg(json::nestingTooDeepText())
                                          .arg(status),
                                      status, Json(),
                                      QString::fromUtf8(response.rawBody.left(200)));
        }
        throw HttpClientException(
            Kind::unknown, QStringLiteral("The reply is not valid JSON (status %1).").arg(status));
    }
    if (decoded)
        response.body = std::move(*decoded);
    sink->commit();
    co_return response;
}

} // namespace

QList<QNetworkProxy> LocalNetworkProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (isLocalNetworkHost(query.peerHostName()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return QNetworkProxyFactory::proxyForQuery(query);
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options))
    // Replies may finish inside a signal of this manager: never delete it synchronously.
    , m_manager(new QNetworkAccessManager, [](QNetworkAccessManager *m) { m->deleteLater(); })
{
    m_manager->setProxyFactory(new LocalNetworkProxyFactory);
    // A bearer token must not follow a redirect to another origin.
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) const
{
    // The task holds the manager, not this client, so it may outlive the client.
    return perform(m_manager, m_options, std::move(request));
}

namespace {
std::mutex serverErrorHookMutex;
HttpServerErrorHook serverErrorHook;
} // namespace

void setHttpServerErrorHook(HttpServerErrorHook hook)
{
    const std::lock_guard lock(serverErrorHookMutex);
    serverErrorHook = std::move(hook);
}

void notifyHttpServerError(const QByteArray &method, const QUrl &url, int status) noexcept
{
    try {
        HttpServerErrorHook hook;
        {
            const std::lock_guard lock(serverErrorHookMutex);
            hook = serverErrorHook;
        }
        if (hook)
            hook(HttpServerError{method, url, status});
    } catch (...) {
        // A hook only watches: whatever it does must not change the request's outcome.
    }
}

struct HttpBodyStream::State
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<QByteArray> pieces;
    qsizetype waiting = 0;
    qsizetype capacity = 0;
    int status = 0;
    bool senderHeld = false;
    bool finished = false;
    bool left = false;
    std::exception_ptr error;
    std::function<void()> wake;
};

HttpBodyStream::HttpBodyStream(qsizetype capacity)
    : d(std::make_unique<State>())
{
    d->capacity = capacity;
}

HttpBodyStream::~HttpBodyStream() = default;

bool HttpBodyStream::wantsMore()
{
    const std::lock_guard lock(d->mutex);
    if (d->left)
        return false;
    d->senderHeld = d->waiting >= d->capacity;
    return !d->senderHeld;
}

void HttpBodyStream::append(QByteArray piece)
{
    if (piece.isEmpty())
        return;
    {
        const std::lock_guard lock(d->mutex);
        if (d->left || d->finished || d->error)
            return;
        d->waiting += piece.size();
        d->pieces.push_back(std::move(piece));
    }
    d->arrived.notify_one();
}

void HttpBodyStream::finish()
{
    {
        const std::lock_guard lock(d->mutex);
        if (d->error)
            return;
        d->finished = true;
    }
    d->arrived.notify_one();
}

void HttpBodyStream::fail(std::exception_ptr error)
{
    {
        const std::lock_guard lock(d->mutex);
        if (d->finished || d->error)
            return;
        d->error = std::move(error);
    }
    d->arrived.notify_one();
}

void HttpBodyStream::setWake(std::function<void()> wake)
{
    const std::lock_guard lock(d->mutex);
    d->wake = std::move(wake);
}

bool HttpBodyStream::readerLeft() const
{
    const std::lock_guard lock(d->mutex);
    return d->left;
}

void HttpBodyStream::setStatus(int status)
{
    const std::lock_guard lock(d->mutex);
    d->status = status;
}

int HttpBodyStream::status() const
{
    const std::lock_guard lock(d->mutex);
    return d->status;
}

bool HttpBodyStream::read(QByteArray &into, const std::function<void()> &whileWaiting)
{
    std::deque<QByteArray> pieces;
    {
        std::unique_lock lock(d->mutex);
        const auto ready = [this] { return !d->pieces.empty() || d->finished || d->error; };
        if (whileWaiting) {
            while (!d->arrived.wait_for(lock, std::chrono::milliseconds(2), ready)) {
                lock.unlock();
                whileWaiting();
                lock.lock();
            }
        } else {
            d->arrived.wait(lock, ready);
        }
        // What arrived before a failure is still the body's: the failure comes after it.
        if (d->pieces.empty()) {
            if (d->error)
                std::rethrow_exception(d->error);
            return false;
        }
        // Everything waiting at once: one lock and wait for many pieces.
        pieces.swap(d->pieces);
        d->waiting = 0;
        if (d->senderHeld) {
            d->senderHeld = false;
            if (d->wake)
                d->wake();
        }
    }
    for (QByteArray &piece : pieces)
        into.append(std::move(piece));
    return true;
}

void HttpBodyStream::leave()
{
    const std::lock_guard lock(d->mutex);
    if (d->left)
        return;
    d->left = true;
    d->pieces.clear();
    d->waiting = 0;
    if (d->wake && !d->finished && !d->error)
        d->wake();
}

std::shared_ptr<HttpClient> createHttpClient(HttpClientOptions options)
{
    return std::make_shared<HttpClient>(std::move(options));
}

std::shared_ptr<HttpClient> createDaemonHttpClient()
{
    HttpClientOptions options;
    options.serverErrorHook = true;
    return createHttpClient(options);
}

QString encodePathSegment(const QString &segment)
{
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
        throw ArgumentError(QStringLiteral("\"%1\" cannot be used as a path segment").arg(segment));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

bool isLocalNetworkHost(const QString &hostText)
{
    QString host = hostText.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host.endsWith(QLatin1String(".local"))) {
        return true;
    }
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.isLoopback() || address.isLinkLocal())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
               address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
               address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
    }
    return address.isUniqueLocalUnicast() || address.isSiteLocal();
}

QString durationText(milliseconds duration)
{
    const qint64 ms = duration.count();
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    QString seconds = QString::number(double(ms) / 1000.0, 'f', 3);
    while (seconds.endsWith(QLatin1Char('0')))
        seconds.chop(1);
    return seconds + QStringLiteral(" s");
}

} // namespace kestrune
