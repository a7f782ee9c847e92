#pragma once

#include "core/common/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestrune {

/// The assistant's backends, in routing order.
enum class AiBackendKind { platform, ollama, byo };

/// "platform", "ollama" or "byo": what the user sees in the answer line and the settings.
QString aiBackendKindName(AiBackendKind kind);

/// One prompt for a language model.
struct AiCompletionRequest
{
    QString prompt;
    /// The system instruction; absent and empty are told apart by the backends.
    std::optional<QString> system;
    int maxTokens = 1024;

    bool operator==(const AiCompletionRequest &) const = default;
};

/// One answer of a language model.
struct AiCompletionResult
{
    /// Empty when the backend got no text.
    QString text;
    AiBackendKind backend = AiBackendKind::platform;
    QString model;

    bool operator==(const AiCompletionResult &) const = default;
};

/// A language model that may answer a prompt.
class AiBackend
{
public:
    virtual ~AiBackend();

    virtual QCoro::Task<bool> isAvailable() = 0;
    /// Fails when the backend cannot answer.
    virtual QCoro::Task<AiCompletionResult> complete(AiCompletionRequest request) = 0;
};

namespace ai {

/// The chat messages of an OpenAI-style request: the system text first when it is present and
/// not empty, then the prompt as the user's message.
Json chatMessages(const AiCompletionRequest &request);

/// The text at a path of optional members and first list elements, read strictly: a member
/// of the wrong kind throws TypeError, an absent member or an empty list gives the empty text.
/// Each step is a key (an object member) or "[0]" (the first element of a list).
QString replyText(const Json &reply, std::initializer_list<std::string_view> path);

/// A trimmed base URL with one trailing "/" removed.
QString trimBaseUrl(const QString &url);

} // namespace ai

} // namespace kestrune
