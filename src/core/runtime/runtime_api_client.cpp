/*
 * Turns calls on the daemon's HTTP interface into typed results, and failures into texts a user
 * can act on. An endpoint method builds a path and body, runtimeRequest adds the base address and
 * headers, and sendRuntimeRequest awaits the client and returns an object from which lists and
 * fields are picked. Large listings can skip that decoding: getListReply keeps the raw text for a
 * reader, and streamListing passes the body on while a RuntimeListStream takes items out of it.
 * These ways of reading treat blank, null and non-object replies alike, and client errors go
 * through wrapRuntimeHttpError.
 */
#include "core/runtime/runtime_api_client.h"

#include "core/runtime/runtime_answers.h"

#include <cmath>
#include <limits>

namespace kestrune {

using Kind = HttpClientException::Kind;

namespace {

const QString notRunningText =
    QStringLiteral("Kestrune runtime is not running. Wait a moment and try again.");
const QString sessionRejectedText = QStringLiteral(
    "Kestrune runtime rejected this session. Sign out and sign in again, or quit the app and "
    "run \"npm run reset:db -- --force\".");
const QString endpointMissingText =
    QStringLiteral("API endpoint not found. Rebuild the embedded runtime "
                   "(client/tool/bundle_runtime.sh) and restart the app.");
const QString internalErrorText = QStringLiteral(
    "Kestrune runtime encountered an internal error. Check kestruned logs, rebundle the "
    "embedded runtime if needed, and try again.");

QString segment(const QString &id)
{
    return encodePathSegment(id);
}

/// A number member truncated to an integer; absent or null gives 0, a non-number throws.
qint64 truncatedCount(const Json &reply, std::string_view key)
{
    if (!reply.is_object())
        return 0;
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        return value > quint64(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : qint64(value);
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // 9.2e18 lies just under the largest qint64, about 9.223e18, so the cast below stays in
        // range, and numbers from there on give the limit itself. In between the fraction is
        // dropped: 12.9 gives 12 and -12.9 gives -12.
        if (value >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (value <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(value);
    }
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'num?' in type cast")
                        .arg(json::kindName(*it)));
}

} // namespace

// Shares the sentence that wrapRuntimeHttpError gives for a daemon that can't be reached, so that
// other code shows or compares exactly the same text.
QString runtimeNotRunningText()
{
    return notRunningText;
}

// The token is trimmed before use, so "abc" followed by a line break is sent as "Bearer abc". A
// missing or blank token leaves the Authorization header out altogether instead of sending an
// empty one.
HttpHeaders RuntimeHttpHeaders::json(const std::optional<QString> &token)
{
    HttpHeaders headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    const QString trimmed = token.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + trimmed.toUtf8()));
    return headers;
}

HttpHeaders RuntimeHttpHeaders::fromConfig(const RuntimeConfig &config)
{
    return json(config.authToken);
}

// Picks the text for a failed request, and the order of the checks decides: no contact with the
// daemon, then the error member of the body, then the status alone. A 503 with {"error": "busy"}
// therefore gives "busy", while a 503 without a usable body gives the internal error text.
RuntimeApiException wrapRuntimeHttpError(const HttpClientException &error, const QString &fallback)
{
    const Kind kind = error.kind();
    if (kind == Kind::connectionError || kind == Kind::connectionTimeout ||
        (kind == Kind::unknown && !error.hasResponse())) {
        return RuntimeApiException(notRunningText);
    }
    const std::optional<int> status = error.statusCode();
    const Json &body = error.body();
    if (body.is_object()) {
        const auto it = body.find("error");
        if (it != body.end()) {
            // An error object's message is used as it stands, even with status 401. Without a
            // string message nothing is returned here, and the status checks further down decide.
            if (it->is_object()) {
                const auto message = it->find("message");
                if (message != it->end() && message->is_string())
                    return RuntimeApiException(json::qs(message->get<std::string>()));
            } else if (it->is_string() && !it->get_ref<const std::string &>().empty()) {
                const QString text = json::qs(it->get<std::string>());
                // With status 401 the daemon's own wording is replaced, because the session text
                // tells the user what to do next.
                if (text == QLatin1String("Unauthorized") || status == 401)
                    return RuntimeApiException(sessionRejectedText);
                return RuntimeApiException(text);
            }
        }
    }
    if (status == 401)
        return RuntimeApiException(sessionRejectedText);
    if (status == 404)
        return RuntimeApiException(endpointMissingText);
    // What is left here has no status or one below 500, such as 400 or 409 without an error text
    // in the body. The client's own message is preferred, and the caller's fallback stands in when
    // it is empty.
    if (!status || *status < 500) {
        RuntimeApiException wrapped(error.message().isEmpty() ? fallback : error.message());
        // The request was sent and only the reply is overdue, so the daemon may have carried it
        // out. The mark lets callers tell this from a request that surely failed, for instance
        // before they repeat an action.
        if (kind == Kind::receiveTimeout)
            wrapped.setOutcomeUnknown();
        return wrapped;
    }
    return RuntimeApiException(internalErrorText);
}

// The path is joined to the base address as it is, so it must start with its own slash and have
// its ids encoded already. Without a body the json member stays unset.
HttpRequest runtimeRequest(const RuntimeConfig &config, QByteArray method, const QString &path,
                           std::optional<Json> body, HttpQuery query)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = config.apiBase() + path;
    request.headers = RuntimeHttpHeaders::fromConfig(config);
    request.json = std::move(body);
    request.query = std::move(query);
    return request;
}

// Gives back an object or throws: callers can look up members without checking the reply's kind.
// The parameters are taken by value because the coroutine can still be waiting when the caller's
// variables are gone.
QCoro::Task<Json> sendRuntimeRequest(std::shared_ptr<const HttpClient> http, HttpRequest request,
                                     QString fallback)
{
    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HttpClientException &error) {
        throw wrapRuntimeHttpError(error, fallback);
    }
    // Noted before the shape of the reply is checked, since even an unusable reply shows that the
    // daemon can be reached. A failed send has already thrown and doesn't get here.
    RuntimeAnswers::note();
    if (QByteArrayView(response.rawBody).trimmed().isEmpty() ||
        (response.isJson && response.body.is_null()))
        co_return Json::object();
    // A reply that is not an object (an array, or a body that is not JSON) is no daemon reply.
    if (!response.body.is_object()) {
        throw wrapRuntimeHttpError(
            HttpClientException(Kind::unknown, QStringLiteral("The reply is not a JSON object.")),
            fallback);
    }
    Json body = std::move(response.body);
    co_return body;
}

// For calls where success alone matters. The body isn't looked at, so text or an array, which
// sendRuntimeRequest would refuse, is accepted here; client errors are wrapped in the same way.
QCoro::Task<> sendRuntimeRequestIgnoringReply(std::shared_ptr<const HttpClient> http,
                                              HttpRequest request, QString fallback)
{
    try {
        co_await http->send(std::move(request));
    } catch (const HttpClientException &error) {
        throw wrapRuntimeHttpError(error, fallback);
    }
    RuntimeAnswers::note();
}

// Treats an empty string like an absent one, so callers have a single case to test for.
std::optional<QString> nonEmptyText(const Json &reply, std::string_view key)
{
    auto text = json::optionalString(reply, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

RuntimeApiClient::RuntimeApiClient(std::shared_ptr<HttpClient> http)
    : m_http(std::move(http))
{}

namespace {

// The object items of the list `key`; moved out of a reply given as an rvalue: a copy of a large
// listing doubled its memory for a moment.
template<typename Reply> QList<Json> objectItems(Reply &&reply, std::string_view key)
{
    QList<Json> items;
    if (!reply.is_object())
        return items;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array())
        return items;
    items.reserve(qsizetype(it->size()));
    for (auto &item : *it) {
        if (!item.is_object())
            continue;
        // A const reference makes Reply a const type and the items are copied; an rvalue makes it
        // plain Json and they are moved out. A non-const lvalue would be emptied as well, so the
        // two objectList overloads pass only the first two forms.
        if constexpr (std::is_const_v<std::remove_reference_t<Reply>>)
            items.append(item);
        else
            items.append(std::move(item));
    }
    return items;
}

} // namespace

QList<Json> RuntimeApiClient::objectList(const Json &reply, std::string_view key)
{
    return objectItems(reply, key);
}

// Chosen when a caller passes std::move(reply). The list inside the reply is left with hollow
// items afterwards, so the reply mustn't be read again.
QList<Json> RuntimeApiClient::objectList(Json &&reply, std::string_view key)
{
    return objectItems(std::move(reply), key);
}

// Items that aren't strings are skipped without an error, so ["a", 5, "b"] gives a and b. A
// missing list can't be told from an empty one.
QStringList RuntimeApiClient::textList(const Json &reply, std::string_view key)
{
    QStringList items;
    if (!reply.is_object())
        return items;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array())
        return items;
    for (const Json &item : *it) {
        if (item.is_string())
            items.append(json::qs(item.get<std::string>()));
    }
    return items;
}

// Not a coroutine: the request is built before this returns, so config and path need to live only
// for the call itself, although they are references. The same holds for the two post helpers.
QCoro::Task<Json> RuntimeApiClient::get(const RuntimeConfig &config, const QString &path,
                                        HttpQuery query) const
{
    return sendRuntimeRequest(m_http,
                              runtimeRequest(config, "GET", path, std::nullopt, std::move(query)));
}

QCoro::Task<Json> RuntimeApiClient::post(const RuntimeConfig &config, const QString &path,
                                         Json body) const
{
    return sendRuntimeRequest(m_http, runtimeRequest(config, "POST", path, std::move(body)));
}

QCoro::Task<> RuntimeApiClient::postIgnoringReply(const RuntimeConfig &config, const QString &path,
                                                  Json body) const
{
    return sendRuntimeRequestIgnoringReply(m_http,
                                           runtimeRequest(config, "POST", path, std::move(body)));
}

QCoro::Task<Json> RuntimeApiClient::getHealth(RuntimeConfig config) const
{
    HttpRequest request = runtimeRequest(config, "GET", QStringLiteral("/health"));
    // Replaces the headers made by runtimeRequest, so the health check carries no token even when
    // the configuration has one. A rejected session thus has no part in its result.
    request.headers = {{"Accept", "application/json"}};
    const std::shared_ptr<const HttpClient> runtimeClient = m_http;
    const QString failureText = runtimeRequestFailedText();
    Json reply = co_await sendRuntimeRequest(runtimeClient, std::move(request), failureText);
    co_return reply;
}

QCoro::Task<QList<Json>> RuntimeApiClient::getRegistry(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/registry");
    const HttpQuery noQuery;
    // Deliberately not const: moving from a const reply would pick the copying overload of
    // objectList and hold the whole listing twice for a moment. The other listing methods depend
    // on this too.
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "providers");
}

QCoro::Task<QList<Json>> RuntimeApiClient::getProviders(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/providers");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "providers");
}

QCoro::Task<QList<Json>> RuntimeApiClient::getResources(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/resources");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "resources");
}

QCoro::Task<QList<Json>> RuntimeApiClient::getTopologyRelationships(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/topology/relationships");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "relationships");
}

// The listing reaches the reader through body, not through a return value; awaiting this only
// tells when the transfer has ended and whether it failed.
QCoro::Task<> RuntimeApiClient::streamResources(RuntimeConfig config,
                                                std::shared_ptr<HttpBodyStream> body) const
{
    auto task = streamListing(std::move(config), QStringLiteral("/resources"), std::move(body));
    co_await task;
}

QCoro::Task<> RuntimeApiClient::streamAlerts(RuntimeConfig config,
                                             std::shared_ptr<HttpBodyStream> body) const
{
    auto task = streamListing(std::move(config), QStringLiteral("/alerts"), std::move(body));
    co_await task;
}

// The sending half of a streamed listing, with RuntimeListStream as the reading half. Each way out
// after the send ends the stream, by fail or by finish, because the reader has no other way to
// learn that no more text will come.
QCoro::Task<> RuntimeApiClient::streamListing(RuntimeConfig config, QString path,
                                              std::shared_ptr<HttpBodyStream> body) const
{
    HttpRequest request = runtimeRequest(config, "GET", path);
    request.decodeJson = false;
    // Copied and not moved, since body is needed again after the send to report the end or the
    // failure.
    request.streamTo = body;
    const std::shared_ptr<const HttpClient> client = m_http;
    try {
        HttpResponse response;
        try {
            response = co_await client->send(std::move(request));
        } catch (const HttpClientException &error) {
            throw wrapRuntimeHttpError(error);
        }
        // A JSON body went to the stream; any other is read as getListReply reads it: blank
        // is an empty object (which the stream's reader takes it for), anything else no reply.
        if (!response.isJson && !QByteArrayView(response.rawBody).trimmed().isEmpty()) {
            throw wrapRuntimeHttpError(HttpClientException(
                Kind::unknown, QStringLiteral("The reply is not a JSON object.")));
        }
    } catch (...) {
        // The reader gets the same exception as the awaiting caller, already wrapped by the inner
        // handler, so both sides show the same text.
        body->fail(std::current_exception());
        throw;
    }
    body->finish();
}

QCoro::Task<RuntimeListReply>
RuntimeApiClient::getTopologyRelationshipsReply(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/topology/relationships");
    RuntimeListReply reply = co_await getListReply(std::move(config), path);
    co_return reply;
}

QCoro::Task<RuntimeListReply> RuntimeApiClient::getAlertsReply(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/alerts");
    RuntimeListReply reply = co_await getListReply(std::move(config), path);
    co_return reply;
}

// Fetches a listing without building a Json tree from it: the raw text is kept, and
// RuntimeListReply::reader picks the items out later. The status is stored with it because the
// text for a malformed reply names it.
QCoro::Task<RuntimeListReply> RuntimeApiClient::getListReply(RuntimeConfig config,
                                                             QString path) const
{
    HttpRequest request = runtimeRequest(config, "GET", path);
    request.decodeJson = false;
    const std::shared_ptr<const HttpClient> client = m_http;
    HttpResponse response;
    try {
        response = co_await client->send(std::move(request));
    } catch (const HttpClientException &error) {
        throw wrapRuntimeHttpError(error);
    }
    RuntimeListReply reply;
    reply.status = response.statusCode;
    const QByteArrayView trimmed = QByteArrayView(response.rawBody).trimmed();
    // As sendRuntimeRequest reads it: blank, or JSON null, is an empty object.
    if (trimmed.isEmpty() || (response.isJson && trimmed == "null")) {
        // An object without the wanted list, so that the reader finds no items instead of failing
        // on empty text.
        reply.text = QByteArrayLiteral("{}");
        co_return reply;
    }
    if (!response.isJson) {
        throw wrapRuntimeHttpError(
            HttpClientException(Kind::unknown, QStringLiteral("The reply is not a JSON object.")));
    }
    // The view in trimmed refers to rawBody, so it mustn't be used after this move.
    reply.text = std::move(response.rawBody);
    co_return reply;
}

// Converts only errors met while the reader is set up. A FormatException thrown later, when items
// are read from the returned reader, isn't caught here and has to be passed to malformed.
JsonListReader RuntimeListReply::reader(std::string_view key) const
{
    try {
        JsonListReader reader(text, key);
        if (!reader.isObject()) {
            throw wrapRuntimeHttpError(HttpClientException(
                Kind::unknown, QStringLiteral("The reply is not a JSON object.")));
        }
        return reader;
    } catch (const FormatException &error) {
        throw malformed(error);
    }
}

// The reader pulls its text through the lambda, which fetches the next piece from the shared body
// and runs whileWaiting as the body's read sees fit. The lambda holds this, so the object must
// stay at the address where it was built.
RuntimeListStream::RuntimeListStream(std::shared_ptr<HttpBodyStream> body, std::string_view key,
                                     std::function<void()> whileWaiting)
    : m_body(std::move(body))
    , m_reader(
          [this, whileWaiting = std::move(whileWaiting)](QByteArray &text) {
              // The buffer can still hold text from earlier reads; its old size marks where the
              // new bytes start.
              const qsizetype had = text.size();
              const bool more = m_body->read(text, whileWaiting);
              // Keeps the first 200 bytes of the reply for error texts, as the reader's buffer may
              // have moved on by the time an error shows. With 150 bytes kept and 100 new ones, 50
              // are added.
              if (m_start.size() < 200)
                  m_start += QByteArrayView(text).sliced(had).first(
                      std::min<qsizetype>(200 - m_start.size(), text.size() - had));
              return more;
          },
          key)
{}

// Also runs when reading stops halfway or throws, so the sending side hears that nobody is reading
// any more.
RuntimeListStream::~RuntimeListStream()
{
    m_body->leave();
}

// Gives true with the next item's text, and false at the end. The kind of the reply is judged only
// when no further item comes, so an array or a bare number throws at that point instead of passing
// for an empty listing.
bool RuntimeListStream::nextText(QByteArrayView &text)
{
    bool more = false;
    try {
        more = m_reader.nextText(text);
    } catch (const FormatException &error) {
        throw malformed(error);
    }
    // As getListReply reads it: blank, or JSON null, is an empty object.
    if (!more && !m_reader.isObject() && !m_reader.isBlank() && !m_reader.isNull()) {
        throw wrapRuntimeHttpError(
            HttpClientException(Kind::unknown, QStringLiteral("The reply is not a JSON object.")));
    }
    return more;
}

RuntimeApiException RuntimeListStream::malformed(const FormatException &error) const
{
    // A stand-alone reply with just the status and the kept start is enough, since malformed reads
    // nothing else. Streamed and whole listings therefore fail with the same texts.
    RuntimeListReply reply;
    reply.status = m_body->status();
    reply.text = m_start;
    return reply.malformed(error);
}

RuntimeApiException RuntimeListReply::malformed(const FormatException &error) const
{
    // The texts the HTTP client gives a reply it cannot parse.
    if (JsonListReader::isNestingFailure(error)) {
        // Nesting that is too deep is told apart from broken syntax, and the start of the reply
        // goes along as the body. The cut counts bytes, so a character split at byte 200 ends as a
        // replacement character.
        return wrapRuntimeHttpError(
            HttpClientException(Kind::unknown,
                                QStringLiteral("The reply is %1 (status %2).")
                                    .arg(json::nestingTooDeepText())
                                    .arg(status),
                                status, Json(), QString::fromUtf8(text.left(200))));
    }
    return wrapRuntimeHttpError(HttpClientException(
        Kind::unknown, QStringLiteral("The reply is not valid JSON (status %1).").arg(status)));
}

// Asks for at most 100 events and fetches no further page, so a longer backlog needs another call
// with a later since. The since parameter is sent even when it is empty.
QCoro::Task<QList<Json>> RuntimeApiClient::getEvents(RuntimeConfig config, QString since) const
{
    HttpQuery query{{QStringLiteral("limit"), QStringLiteral("100")},
                    {QStringLiteral("since"), since}};
    const QString path = QStringLiteral("/events");
    Json reply = co_await get(config, path, std::move(query));
    co_return objectList(std::move(reply), "events");
}

QCoro::Task<QList<Json>> RuntimeApiClient::getAlerts(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/alerts");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "alerts");
}

// The params go into the body unchanged, whatever their kind, and the daemon's whole reply object
// is returned for the caller to interpret.
QCoro::Task<Json> RuntimeApiClient::executeAction(RuntimeConfig config, QString action, Json params,
                                                  QString resourceId) const
{
    Json body = Json::object();
    body["resource_id"] = json::ss(resourceId);
    body["action"] = json::ss(action);
    body["params"] = std::move(params);
    const QString path = QStringLiteral("/actions");
    Json reply = co_await post(config, path, std::move(body));
    co_return reply;
}

QCoro::Task<> RuntimeApiClient::acknowledgeAlert(RuntimeConfig config, QString alertId) const
{
    // Only one arg call is made on the path: if the encoded id holds something like %2F, a second
    // call would take the %2 for a placeholder.
    const QString path = QStringLiteral("/alerts/%1/acknowledge").arg(segment(alertId));
    Json emptyBody = Json::object();
    // The reply is dropped but still checked, so a body that isn't an object throws here, unlike
    // in the delete calls.
    co_await post(config, path, std::move(emptyBody));
}

QCoro::Task<> RuntimeApiClient::setAlertPriority(RuntimeConfig config, QString alertId,
                                                 QString priority) const
{
    Json body = Json::object();
    body["priority"] = json::ss(priority);
    const QString path = QStringLiteral("/alerts/%1/priority").arg(segment(alertId));
    co_await post(config, path, std::move(body));
}

QCoro::Task<> RuntimeApiClient::suppressAlert(RuntimeConfig config, QString alertId,
                                              bool indefinite, std::optional<DateTime> until) const
{
    Json body = Json::object();
    // An indefinite suppression wins over a given end, and only one of the two is sent. With
    // neither, the body is an empty object and this side sets no end.
    if (indefinite)
        body["indefinite"] = true;
    else if (until)
        body["until"] = json::ss(until->toUtc().toIso8601String());
    const QString path = QStringLiteral("/alerts/%1/suppress").arg(segment(alertId));
    co_await post(config, path, std::move(body));
}

QCoro::Task<QList<ResourceControlModel>>
RuntimeApiClient::getResourceControls(RuntimeConfig config, QString resourceId) const
{
    const QString path = QStringLiteral("/resources/%1/controls").arg(segment(resourceId));
    const HttpQuery noQuery;
    const Json reply = co_await get(config, path, noQuery);
    QList<ResourceControlModel> controls;
    for (const Json &item : objectList(reply, "controls")) {
        auto control = ResourceControlModel::fromJson(item);
        // Controls without a key are dropped, so callers can count on a key in each control they
        // get.
        if (!control.key.isEmpty())
            controls.append(std::move(control));
    }
    co_return controls;
}

// Returns the metrics found in the reply to the rescan itself, so no second request is needed.
// Entries without a key are left out, as with the controls.
QCoro::Task<QList<ResourceMetricModel>> RuntimeApiClient::rescanResource(RuntimeConfig config,
                                                                         QString resourceId) const
{
    const QString path = QStringLiteral("/resources/%1/rescan").arg(segment(resourceId));
    Json emptyBody = Json::object();
    const Json reply = co_await post(config, path, std::move(emptyBody));
    QList<ResourceMetricModel> metrics;
    for (const Json &item : objectList(reply, "metrics")) {
        auto metric = ResourceMetricModel::fromJson(item);
        if (!metric.key.isEmpty())
            metrics.append(std::move(metric));
    }
    co_return metrics;
}

QCoro::Task<QStringList> RuntimeApiClient::getResourceImpact(RuntimeConfig config,
                                                             QString resourceId) const
{
    const QString path = QStringLiteral("/resources/%1/impact").arg(segment(resourceId));
    const HttpQuery noQuery;
    const Json reply = co_await get(config, path, noQuery);
    // A reply without the list gives an empty result, which looks the same as a resource with no
    // impact on others.
    co_return textList(reply, "resource_ids");
}

QCoro::Task<QStringList> RuntimeApiClient::createResourceMonitoringRules(RuntimeConfig config,
                                                                         QString contextId,
                                                                         QString resourceId,
                                                                         QList<Json> rules) const
{
    Json body = Json::object();
    // Set up as an array first, so that an empty list of rules is sent as [] and the member is
    // never missing.
    body["rules"] = Json::array();
    // The list is this coroutine's own parameter, and the non-const loop detaches it from shared
    // data, so moving the items out doesn't empty the caller's list.
    for (Json &rule : rules)
        body["rules"].push_back(std::move(rule));
    body["context_id"] = json::ss(contextId);
    const QString path = QStringLiteral("/resources/%1/monitoring-rules").arg(segment(resourceId));
    const Json reply = co_await post(config, path, std::move(body));
    co_return textList(reply, "rule_ids");
}

QCoro::Task<QList<Json>> RuntimeApiClient::listRules(RuntimeConfig config,
                                                     std::optional<QString> contextId) const
{
    HttpQuery query;
    // Without a context the parameter is left out, so the request names none. A context that is
    // present but empty is sent as an empty value.
    if (contextId)
        query.append({QStringLiteral("context_id"), *contextId});
    const QString path = QStringLiteral("/rules");
    Json reply = co_await get(config, path, std::move(query));
    co_return objectList(std::move(reply), "rules");
}

// Creating and changing a rule are the same request: the id travels in the body and not in the
// path, so the caller must supply it for a new rule as well.
QCoro::Task<> RuntimeApiClient::upsertRule(RuntimeConfig config, std::optional<QString> contextId,
                                           Json definition, QString id, QString name,
                                           bool enabled) const
{
    Json body = Json::object();
    body["id"] = json::ss(id);
    body["name"] = json::ss(name);
    body["definition"] = std::move(definition);
    if (contextId)
        body["context_id"] = json::ss(*contextId);
    body["enabled"] = enabled;
    const QString path = QStringLiteral("/rules");
    co_await post(config, path, std::move(body));
}

QCoro::Task<> RuntimeApiClient::deleteRule(RuntimeConfig config, QString ruleId) const
{
    const std::shared_ptr<const HttpClient> runtimeClient = m_http;
    HttpRequest runtimeCall =
        runtimeRequest(config, "DELETE", QStringLiteral("/rules/") + segment(ruleId));
    const QString failureText = runtimeRequestFailedText();
    // Any body is accepted, or none, because only the success of the deletion counts.
    co_await sendRuntimeRequestIgnoringReply(runtimeClient, std::move(runtimeCall), failureText);
}

QCoro::Task<QList<Json>> RuntimeApiClient::listWorkflows(RuntimeConfig config,
                                                         std::optional<QString> contextId) const
{
    HttpQuery query;
    if (contextId)
        query.append({QStringLiteral("context_id"), *contextId});
    const QString path = QStringLiteral("/workflows");
    Json reply = co_await get(config, path, std::move(query));
    co_return objectList(std::move(reply), "workflows");
}

// The workflow is sent as enabled, with no choice for the caller. Without an id the member is left
// out of the body, and the id in the reply is returned; an empty result means that the reply had
// none.
QCoro::Task<QString> RuntimeApiClient::createWorkflow(RuntimeConfig config, QString contextId,
                                                      Json definition, std::optional<QString> id,
                                                      QString name) const
{
    Json body = Json::object();
    if (id)
        body["id"] = json::ss(*id);
    body["name"] = json::ss(name);
    body["context_id"] = json::ss(contextId);
    body["definition"] = std::move(definition);
    body["enabled"] = true;
    const QString path = QStringLiteral("/workflows");
    const Json reply = co_await post(config, path, std::move(body));
    co_return json::optionalString(reply, "id").value_or(QString());
}

// Reports only that the daemon accepted the request. The reply is dropped, so nothing about the
// run itself comes back.
QCoro::Task<> RuntimeApiClient::runWorkflow(RuntimeConfig config, QString workflowId) const
{
    const QString path = QStringLiteral("/workflows/%1/run").arg(segment(workflowId));
    Json emptyBody = Json::object();
    co_await post(config, path, std::move(emptyBody));
}

QCoro::Task<QList<Json>> RuntimeApiClient::getAuditLog(RuntimeConfig config) const
{
    // Covers at most 100 entries, enough for a view; exportAuditLogJson asks for up to 10000.
    HttpQuery query{{QStringLiteral("limit"), QStringLiteral("100")}};
    const QString path = QStringLiteral("/audit");
    Json reply = co_await get(config, path, std::move(query));
    co_return objectList(std::move(reply), "entries");
}

QCoro::Task<Json> RuntimeApiClient::exportAuditLogJson(RuntimeConfig config) const
{
    HttpQuery query{{QStringLiteral("format"), QStringLiteral("json")},
                    {QStringLiteral("limit"), QStringLiteral("10000")}};
    const QString path = QStringLiteral("/audit/export");
    Json reply = co_await get(config, path, std::move(query));
    // The whole object is handed on and not just its entries. As it passes through
    // sendRuntimeRequest, an export with an array at its top level would throw.
    co_return reply;
}

QCoro::Task<qint64> RuntimeApiClient::purgeAuditLog(RuntimeConfig config, QString before) const
{
    Json body = Json::object();
    body["before"] = json::ss(before);
    // Sent without asking, so any question to the user must come before this call.
    body["confirm"] = true;
    const QString path = QStringLiteral("/audit/purge");
    const Json reply = co_await post(config, path, std::move(body));
    // A reply without the count gives 0, so 0 doesn't prove that nothing was deleted.
    co_return truncatedCount(reply, "deleted");
}

QCoro::Task<QList<Json>> RuntimeApiClient::getUsers(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/users");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    co_return objectList(std::move(reply), "users");
}

QCoro::Task<Json> RuntimeApiClient::getShares(RuntimeConfig config) const
{
    const QString path = QStringLiteral("/shares");
    const HttpQuery noQuery;
    Json reply = co_await get(config, path, noQuery);
    // Returned whole, so picking out its lists is left to the caller.
    co_return reply;
}

QCoro::Task<QString> RuntimeApiClient::createShare(RuntimeConfig config, QString granteeUserId,
                                                   QString permission, QString scope,
                                                   QString targetId) const
{
    Json body = Json::object();
    body["grantee_user_id"] = json::ss(granteeUserId);
    body["scope"] = json::ss(scope);
    body["target_id"] = json::ss(targetId);
    body["permission"] = json::ss(permission);
    const QString path = QStringLiteral("/shares");
    const Json reply = co_await post(config, path, std::move(body));
    // An empty string means that the reply named no id, not that the request failed; failures
    // throw.
    co_return json::optionalString(reply, "id").value_or(QString());
}

QCoro::Task<> RuntimeApiClient::revokeShare(RuntimeConfig config, QString shareId) const
{
    const std::shared_ptr<const HttpClient> runtimeClient = m_http;
    // The id is the last part of the path and must be encoded, or a slash in it would address
    // something else.
    HttpRequest runtimeCall =
        runtimeRequest(config, "DELETE", QStringLiteral("/shares/") + segment(shareId));
    const QString failureText = runtimeRequestFailedText();
    co_await sendRuntimeRequestIgnoringReply(runtimeClient, std::move(runtimeCall), failureText);
}

} // namespace kestrune
