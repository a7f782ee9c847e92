#include "assistant_stand_ins.h"
#include "await.h"
#include "test_main.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

using namespace kestrune;
using namespace kestrune::test;

namespace {

struct Answer
{
    int status = 0;
    Json body;
};

/// One request as the assistant's backends send it: a JSON body (or none) and the given
/// headers; the reply read as JSON.
QCoro::Task<Answer> call(QNetworkAccessManager *nam, QUrl url, QByteArray method, Json body,
                         HeaderList headers)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A null Json would serialise to the four characters null, so it is turned into an empty
    // payload instead.
    const QByteArray payload = body.is_null() ? QByteArray() : json::compactBytes(body);
    QNetworkReply *reply = nam->sendCustomRequest(request, method, payload);
    co_await reply;
    Answer answer;
    // Without an HTTP response the attribute is an invalid QVariant and toInt() gives 0, the same
    // as the default.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not JSON becomes a null Json rather than an error here; a later at() on it
    // then throws.
    answer.body = json::tryParse(reply->readAll()).value_or(Json());
    // The caller owns the reply. Deletion is deferred because the coroutine may be resumed from
    // the reply's own finished signal.
    reply->deleteLater();
    co_return answer;
}

/// A JSON text member as QString, so a failing comparison prints it.
QString text(const Json &value)
{
    // A string loses its JSON quotes, while any other value is shown as compact JSON, so whole
    // request objects can be compared too.
    return value.is_string() ? json::qs(value.get<std::string>()) : json::compact(value);
}

const Json messages = Json::array({Json{{"role", "system"}, {"content", "Be brief."}},
                                   Json{{"role", "user"}, {"content", "Is pve-01 healthy?"}}});

} // namespace

/// The assistant stand-ins answer in the shapes the backends read, record what they were
/// sent, and fail the way the real servers do.
class TestAssistantStandIns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void localServer()
    {
        QNetworkAccessManager nam;
        LocalModelServerStandIn local;
        const auto at = [&](const char *path) {
            return local.server().url(QString::fromLatin1(path));
        };
        const HeaderList json{{"Content-Type", "application/json"}};

        const Answer tags = await(call(&nam, at("/api/tags"), "GET", Json(), {}));
        QCOMPARE(tags.status, 200);
        QCOMPARE(text(tags.body.at("models").at(0).at("name")), QStringLiteral("llama3.2"));

        const Json request{{"model", "llama3.2"}, {"messages", messages}, {"max_tokens", 512}};
        const Answer openAi = await(call(&nam, at("/v1/chat/completions"), "POST", request, json));
        QCOMPARE(text(openAi.body.at("choices").at(0).at("message").at("content")),
                 QStringLiteral("llama3.2 answers: Is pve-01 healthy?"));
        // The request is read back from the log and compared whole, so a lost or altered member
        // such as max_tokens shows up.
        QCOMPARE(text(local.requestsTo(QStringLiteral("/v1/chat/completions")).at(0).json()),
                 text(request));

        // A server without the OpenAI-compatible endpoint, then its own chat answers.
        local.setCompletionsStatus(404);
        QCOMPARE(await(call(&nam, at("/v1/chat/completions"), "POST", request, json)).status, 404);
        // The model differs from the earlier request, so the expected text proves that the answer
        // was built from this one.
        const Json native{{"model", "qwen2.5"}, {"messages", messages}, {"stream", false}};
        const Answer chat = await(call(&nam, at("/api/chat"), "POST", native, json));
        QCOMPARE(text(chat.body.at("message").at("content")),
                 QStringLiteral("qwen2.5 answers: Is pve-01 healthy?"));

        // The probe status governs /api/tags, which answered 200 at the start of this test.
        local.setProbeStatus(503);
        QCOMPARE(await(call(&nam, at("/api/tags"), "GET", Json(), {})).status, 503);
        local.setChatStatus(404);
        QCOMPARE(await(call(&nam, at("/api/chat"), "POST", native, json)).status, 404);
    }

    void cloudProvider()
    {
        QNetworkAccessManager nam;
        CloudModelStandIn cloud;
        const QByteArray key = cloud.apiKey().toUtf8();
        const QUrl messagesUrl = cloud.server().url(QStringLiteral("/v1/messages"));
        const QUrl completionsUrl = cloud.server().url(QStringLiteral("/v1/chat/completions"));
        // Only the user message goes into the list here, since this request carries the system
        // text in a member of its own.
        const Json anthropic{{"model", "claude-sonnet-4-20250514"},
                             {"max_tokens", 1024},
                             {"system", ""},
                             {"messages", Json::array({messages.at(1)})}};
        const HeaderList anthropicHeaders{{"x-api-key", key},
                                          {"anthropic-version", "2023-06-01"},
                                          {"content-type", "application/json"}};

        const Answer answer = await(call(&nam, messagesUrl, "POST", anthropic, anthropicHeaders));
        QCOMPARE(answer.status, 200);
        QCOMPARE(text(answer.body.at("content").at(0).at("text")),
                 QStringLiteral("claude-sonnet-4-20250514 answers: Is pve-01 healthy?"));
        // Index 0 is the first request to this path, taken before the refused ones below are sent.
        const RecordedRequest seen = cloud.requestsTo(QStringLiteral("/v1/messages")).at(0);
        QCOMPARE(seen.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(seen.json().at("max_tokens").get<int>(), 1024);

        const Json openAi{{"model", "gpt-4o-mini"}, {"messages", messages}, {"max_tokens", 256}};
        const HeaderList bearer{{"Authorization", "Bearer " + key},
                                {"content-type", "application/json"}};
        const Answer completion = await(call(&nam, completionsUrl, "POST", openAi, bearer));
        QCOMPARE(text(completion.body.at("choices").at(0).at("message").at("content")),
                 QStringLiteral("gpt-4o-mini answers: Is pve-01 healthy?"));

        // A wrong key, a missing version header and a scripted outage, as the providers answer.
        const HeaderList wrongKey{{"x-api-key", "sk-wrong"}, {"anthropic-version", "2023-06-01"}};
        // The version header is present, so the 401 comes from the key and not from a missing
        // version.
        const Answer refused = await(call(&nam, messagesUrl, "POST", anthropic, wrongKey));
        QCOMPARE(refused.status, 401);
        QCOMPARE(text(refused.body.at("error").at("type")), QStringLiteral("authentication_error"));
        // The reverse case: the key is right and only the version is absent, which gives 400
        // instead of 401.
        QCOMPARE(await(call(&nam, messagesUrl, "POST", anthropic, {{"x-api-key", key}})).status,
                 400);
        QCOMPARE(await(call(&nam, completionsUrl, "POST", openAi, {})).status, 401);
        cloud.setFailureStatus(529);
        // The same request and bearer key succeeded above, so this status can only come from the
        // scripted failure.
        QCOMPARE(await(call(&nam, completionsUrl, "POST", openAi, bearer)).status, 529);
    }
};

// The .moc include after this is needed because a Q_OBJECT class defined in a .cpp file has its
// meta-object code generated there.
KESTRUNE_TEST(TestAssistantStandIns)
#include "tst_assistant_stand_ins.moc"
