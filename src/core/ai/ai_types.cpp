/*
 * Shared pieces for the backends: building a chat request's messages, walking a JSON reply down to
 * its text, and tidying a base URL. The reply walk separates what is missing, which gives an empty
 * text, from what has the wrong type, which throws.
 */
#include "core/ai/ai_types.h"

#include "core/common/errors.h"

namespace kestrune {

QString aiBackendKindName(AiBackendKind kind)
{
    switch (kind) {
    case AiBackendKind::platform:
        return QStringLiteral("platform");
    case AiBackendKind::ollama:
        return QStringLiteral("ollama");
    case AiBackendKind::byo:
        return QStringLiteral("byo");
    }
    return {};
}

AiBackend::~AiBackend() = default;

namespace ai {

Json chatMessages(const AiCompletionRequest &request)
{
    Json messages = Json::array();
    if (request.system && !request.system->isEmpty())
        messages.push_back(Json{{"role", "system"}, {"content", json::ss(*request.system)}});
    messages.push_back(Json{{"role", "user"}, {"content", json::ss(request.prompt)}});
    return messages;
}

namespace {

[[noreturn]] void wrongKind(const Json &value, const char *expected)
{
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2' in type cast")
                        .arg(json::kindName(value), QLatin1String(expected)));
}

} // namespace

// For choices, [0], message, content it expects a list, an object, an object and a string in that
// order. A null member counts as absent.
QString replyText(const Json &reply, std::initializer_list<std::string_view> path)
{
    if (!reply.is_object())
        wrongKind(reply, "Map<String, dynamic>");
    const Json *at = &reply;
    for (auto step = path.begin(); step != path.end(); ++step) {
        const auto next = std::next(step);
        // The kind a member must have depends on the step after it, so "[0]" relies on the
        // preceding key's step having checked for a list.
        const bool wantList = next != path.end() && *next == "[0]";
        const bool wantText = next == path.end();
        if (*step == "[0]") {
            if (at->empty())
                return {};
            at = &(*at)[0];
            if (!at->is_object())
                wrongKind(*at, "Map<String, dynamic>");
            continue;
        }
        const auto found = at->find(*step);
        if (found == at->end() || found->is_null())
            return {};
        at = &*found;
        if (wantText && !at->is_string())
            wrongKind(*at, "String?");
        if (wantList && !at->is_array())
            wrongKind(*at, "List<dynamic>?");
        if (!wantText && !wantList && !at->is_object())
            wrongKind(*at, "Map<String, dynamic>?");
    }
    // Not a string only when the path is empty or ends in "[0]"; that gives the empty text too.
    return at->is_string() ? json::qs(at->get<std::string>()) : QString();
}

QString trimBaseUrl(const QString &url)
{
    QString base = url.trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace ai

} // namespace kestrune
