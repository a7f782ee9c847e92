#include "assistant_stand_ins.h"

#include <optional>

namespace kestrune::test {

namespace {

/// The last "user" message of an OpenAI- or Anthropic-style message list; empty when none.
QString lastUserMessage(const Json &body)
{
    // Each match overwrites the one before, so the user messages "a" and "c" with a reply between
    // them give "c". Messages whose content is not a string, such as a list of blocks, are passed
    // over.
    QString found;
    const Json messages = body.contains("messages") ? body.at("messages") : Json::array();
    if (!messages.is_array())
        return found;
    for (const Json &message : messages) {
        if (message.is_object() && message.value("role", std::string()) == "user" &&
            message.contains("content") && message.at("content").is_string())
            found = json::qs(message.at("content").get<std::string>());
    }
    return found;
}

// A missing or non-string model is replaced by the word "model", so the reply can still be built.
QString modelOf(const Json &body)
{
    return body.contains("model") && body.at("model").is_string()
               ? json::qs(body.at("model").get<std::string>())
               : QStringLiteral("model");
}

// For model "m1" and last user message "hi" this gives "m1 answers: hi". Without a user message
// the text ends after the colon and space.
std::string answer(const Json &body)
{
    return json::ss(modelOf(body) + QStringLiteral(" answers: ") + lastUserMessage(body));
}

/// An OpenAI-style chat completion answering the request.
FakeReply completionsReply(const Json &body)
{
    return FakeReply::json(
        Json{{"id", "chatcmpl-stand-in"},
             {"object", "chat.completion"},
             {"model", json::ss(modelOf(body))},
             {"choices",
              Json::array({Json{{"index", 0},
                                {"message", Json{{"role", "assistant"}, {"content", answer(body)}}},
                                {"finish_reason", "stop"}}})}});
}

/// The body as JSON, or a 400 reply when it is not a JSON object.
std::optional<Json> bodyOf(const RecordedRequest &request, FakeReply &failure)
{
    // Text that does not parse and valid JSON of another kind, such as an array, fail alike. The
    // failure argument is written only then, so callers must look at the returned optional before
    // using it.
    std::optional<Json> body = json::tryParse(request.body);
    if (!body || !body->is_object()) {
        failure = FakeReply::json(Json{{"error", "request body must be a JSON object"}}, 400);
        return std::nullopt;
    }
    return body;
}

} // namespace

LocalModelServerStandIn::LocalModelServerStandIn()
{
    install();
}

void LocalModelServerStandIn::setModels(const QStringList &models)
{
    // Replaces the whole list; the next request for /api/tags reports these names in this order.
    m_models = models;
}
// Applies to /api/tags only. The three routes have separate statuses, so one can fail while the
// others still answer.
void LocalModelServerStandIn::setProbeStatus(int status)
{
    m_probeStatus = status;
}
// Values from 300 up make the route fail with that status. Lower ones leave the normal reply in
// place and are not themselves sent: 204 still yields a full answer.
void LocalModelServerStandIn::setCompletionsStatus(int status)
{
    m_completionsStatus = status;
}
void LocalModelServerStandIn::setChatStatus(int status)
{
    m_chatStatus = status;
}

QList<RecordedRequest> StandInServer::requestsTo(const QString &path) const
{
    // Paths are compared whole, so a prefix does not match. The HTTP method is not looked at, and
    // the result keeps the order of the server's own list.
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : m_server.requests()) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

void LocalModelServerStandIn::install()
{
    m_server.setDefault(
        "GET", QStringLiteral("/api/tags"), FakeReply::computed([this](const RecordedRequest &) {
            if (m_probeStatus >= 300)
                return FakeReply::json(Json{{"error", "unavailable"}}, m_probeStatus);
            // Starting from an explicit array makes an empty model list come out as [] and not as
            // null.
            Json models = Json::array();
            for (const QString &name : m_models)
                models.push_back(Json{
                    {"name", json::ss(name)}, {"model", json::ss(name)}, {"size", 2019393189}});
            return FakeReply::json(Json{{"models", models}});
        }));
    m_server.setDefault(
        "POST", QStringLiteral("/v1/chat/completions"),
        FakeReply::computed([this](const RecordedRequest &request) {
            // The configured failure comes before the body is read, so even a malformed request
            // gets this status and not 400.
            if (m_completionsStatus >= 300)
                return FakeReply::json(Json{{"error", "404 page not found"}}, m_completionsStatus);
            FakeReply failure;
            const std::optional<Json> body = bodyOf(request, failure);
            if (!body)
                return failure;
            return completionsReply(*body);
        }));
    m_server.setDefault(
        "POST", QStringLiteral("/api/chat"),
        FakeReply::computed([this](const RecordedRequest &request) {
            if (m_chatStatus >= 300)
                return FakeReply::json(Json{{"error", "model not found"}}, m_chatStatus);
            FakeReply failure;
            const std::optional<Json> body = bodyOf(request, failure);
            if (!body)
                return failure;
            // This route puts the message at the top level and marks the end with done, where the
            // completions route wraps it in choices.
            return FakeReply::json(
                Json{{"model", json::ss(modelOf(*body))},
                     {"message", Json{{"role", "assistant"}, {"content", answer(*body)}}},
                     {"done", true}});
        }));
}

CloudModelStandIn::CloudModelStandIn(QString apiKey)
    : m_apiKey(std::move(apiKey))
{
    install();
}

void CloudModelStandIn::setFailureStatus(int status)
{
    m_failureStatus = status;
}

void CloudModelStandIn::install()
{
    m_server.setDefault(
        "POST", QStringLiteral("/v1/messages"),
        FakeReply::computed([this](const RecordedRequest &request) {
            const auto error = [](int status, const char *type, const char *message) {
                return FakeReply::json(
                    Json{{"type", "error"}, {"error", Json{{"type", type}, {"message", message}}}},
                    status);
            };
            // The checks run in a fixed order: key, version header, configured failure, body. A
            // wrong key therefore gives 401 even while a failure status is set, and an overload is
            // seen only by requests with valid headers.
            if (request.header("x-api-key") != m_apiKey.toUtf8())
                return error(401, "authentication_error", "invalid x-api-key");
            if (request.header("anthropic-version").isEmpty())
                return error(400, "invalid_request_error", "anthropic-version header is required");
            if (m_failureStatus != 0)
                return error(m_failureStatus, "overloaded_error", "Overloaded");
            FakeReply failure;
            const std::optional<Json> body = bodyOf(request, failure);
            if (!body)
                return failure;
            return FakeReply::json(
                Json{{"id", "msg_stand_in"},
                     {"type", "message"},
                     {"role", "assistant"},
                     {"model", json::ss(modelOf(*body))},
                     {"content", Json::array({Json{{"type", "text"}, {"text", answer(*body)}}})},
                     {"stop_reason", "end_turn"}});
        }));
    // Matching on the end of the path lets clients with different base paths share this reply:
    // /v1/chat/completions and /other/chat/completions both arrive here.
    m_server.setDefault(
        Route::matching("POST",
                        [](const RecordedRequest &request) {
                            return request.path.endsWith(QStringLiteral("/chat/completions"));
                        }),
        FakeReply::computed([this](const RecordedRequest &request) {
            // Errors here have no type at the top level, unlike those of the messages route; the
            // type sits inside the error object.
            const auto error = [](int status, const char *message) {
                return FakeReply::json(
                    Json{{"error", Json{{"message", message}, {"type", "invalid_request_error"}}}},
                    status);
            };
            // The whole header value must match, including the word Bearer and one space before
            // the key. As above, this comes before the configured failure.
            if (request.header("Authorization") != "Bearer " + m_apiKey.toUtf8())
                return error(401, "Incorrect API key provided");
            if (m_failureStatus != 0)
                return error(m_failureStatus, "The server is overloaded");
            FakeReply failure;
            const std::optional<Json> body = bodyOf(request, failure);
            if (!body)
                return failure;
            return completionsReply(*body);
        }));
}

} // namespace kestrune::test
