// The assistant's routing and its two server backends against the stand-ins on 127.0.0.1.
#include "core/ai/ai_provider_router.h"
#include "core/ai/byo_ai_backend.h"
#include "core/ai/ollama_ai_backend.h"
#include "core/ai/platform_ai_backend.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"

#include "assistant_harness.h"
#include "await.h"
#include "test_main.h"

#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// A backend whose answers are scripted: "off" (unavailable), "ok" (answers), "fail" (available,
/// completion fails), "probe-fail" (the availability check fails).
class ScriptedBackend : public AiBackend
{
public:
    // The kind ends up in results and in error texts, which is how routerOrder() tells the two
    // scripted backends apart. A script that no method compares against, such as "ok", means
    // available and answering.
    ScriptedBackend(AiBackendKind kind, QString script)
        : m_kind(kind)
        , m_script(std::move(script))
    {}

    // Being a coroutine, it delivers the exception when the task is awaited, not at the call. The
    // script "fail" returns true here, so that the router goes on to complete().
    QCoro::Task<bool> isAvailable() override
    {
        if (m_script == QLatin1String("probe-fail"))
            throw PlainException(aiBackendKindName(m_kind) + QStringLiteral(" probe failed"));
        co_return m_script != QLatin1String("off");
    }
    // Counts the attempt before it can fail, so completions includes failed calls and a value of 0
    // proves the backend was never asked.
    QCoro::Task<AiCompletionResult> complete(AiCompletionRequest) override
    {
        ++completions;
        if (m_script == QLatin1String("fail"))
            throw PlainException(aiBackendKindName(m_kind) + QStringLiteral(" failed"));
        co_return AiCompletionResult{QStringLiteral("answer"), m_kind, QStringLiteral("m")};
    }

    int completions = 0;

private:
    AiBackendKind m_kind;
    QString m_script;
};

/// "none" (absent), "empty" or any other text as the system text.
std::optional<QString> systemText(const QString &mode)
{
    if (mode == QLatin1String("none"))
        return std::nullopt;
    // Present but empty is not the same as absent: cloudRequests() expects the anthropic body to
    // carry a "system" key for this value and none for std::nullopt. The OpenAI-style bodies are
    // expected to leave out the system message in both cases.
    if (mode == QLatin1String("empty"))
        return QString();
    return mode;
}

AiCompletionRequest request(QString prompt, std::optional<QString> system = std::nullopt,
                            int maxTokens = 1024)
{
    return AiCompletionRequest{std::move(prompt), std::move(system), maxTokens};
}

// Returns the keys in the object's own order. Expected lists such as model, messages, max_tokens
// are not alphabetical, so comparing with them checks the order of the fields as well as that none
// is missing or extra.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

/// Everything written to standard error and through Qt's message handler while it lives.
class LogCapture
{
public:
    // Catches output on two ways: descriptor 2 is pointed at a temporary file for direct writes to
    // standard error, and a message handler collects Qt's messages. restore() undoes both.
    LogCapture()
    {
        // The file has no descriptor for dup2() until it is open.
        m_file.open();
        // Text still buffered from before the capture goes to the old destination, not into the
        // file.
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
        // The list is shared by all captures, so whatever an earlier one left is dropped.
        lines().clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture this object; that
        // is why lines() is static.
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { lines() << text; });
    }
    ~LogCapture() { restore(); }

    // Ends the capture and returns what it caught: first the text from standard error, then the Qt
    // messages, one per line. The order between the two groups is lost. Output after this call is
    // no longer recorded.
    QString text()
    {
        restore();
        // Writes through descriptor 2 moved the file position they share with this file to the
        // end, so reading has to start over from the beginning.
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll()) + lines().join(QLatin1Char('\n'));
    }

private:
    // One list for the whole process, so two captures must not be alive at the same time.
    static QStringList &lines()
    {
        static QStringList list;
        return list;
    }
    // Called by text() and again by the destructor; m_saved is -1 after the first call, which
    // turns the second into a no-op.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Must come before dup2(), or captured text still in the buffer would go to the real
        // standard error and be missing from the file.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        qInstallMessageHandler(m_previous);
    }

    QTemporaryFile m_file;
    // Copy of the original descriptor 2 while the capture is active, otherwise -1.
    int m_saved = -1;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The tests share no members: those that need storage, a server or a backend build their own, so
// each can run alone and in any order.
class AiBackendsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routerOrder_data()
    {
        // Two scripts for ScriptedBackend and the expected outcome, which is either the name of
        // the backend that answered or the full text of the StateError.
        QTest::addColumn<QString>("ollama");
        QTest::addColumn<QString>("byo");
        QTest::addColumn<QString>("outcome");
        const QString none = QStringLiteral("Bad state: ") + AiProviderRouter::noBackendMessage;
        QTest::newRow("nothing available") << "off"
                                           << "off" << none;
        QTest::newRow("ollama answers first") << "ok"
                                              << "ok"
                                              << "ollama";
        QTest::newRow("ollama off, cloud answers") << "off"
                                                   << "ok"
                                                   << "byo";
        QTest::newRow("cloud hides ollama's failure") << "fail"
                                                      << "ok"
                                                      << "byo";
        // Ollama is available but its completion throws, and the cloud is then skipped as "off".
        // Skipping must not erase the remembered error, so the text is "Bad state: " followed by
        // "Exception: ollama failed".
        QTest::newRow("unavailable cloud keeps ollama's failure")
            << "fail"
            << "off"
            << "Bad state: Exception: ollama failed";
        QTest::newRow("the last failure wins") << "fail"
                                               << "fail"
                                               << "Bad state: Exception: byo failed";
        // Here the exception comes from isAvailable(), not complete(). The router has to survive
        // it, go on to the cloud and still report it when nothing answers.
        QTest::newRow("a failing probe is remembered")
            << "probe-fail"
            << "off"
            << "Bad state: Exception: ollama probe failed";
    }

    void routerOrder()
    {
        QFETCH(QString, ollama);
        QFETCH(QString, byo);
        QFETCH(QString, outcome);
        // The real platform backend is never available, so it stands first in the order without
        // affecting an outcome.
        auto platform = std::make_shared<PlatformAiBackend>();
        auto local = std::make_shared<ScriptedBackend>(AiBackendKind::ollama, ollama);
        auto cloud = std::make_shared<ScriptedBackend>(AiBackendKind::byo, byo);
        AiProviderRouter router(platform, local, cloud);
        // Success and failure are compared with the same column. An exception other than
        // StateError is not caught here and fails the test.
        try {
            const AiCompletionResult result = await(router.complete(request("q")));
            QCOMPARE(aiBackendKindName(result.backend), outcome);
        } catch (const StateError &e) {
            QCOMPARE(e.textForm(), outcome);
        }
        // The first backend that answers ends the routing.
        if (ollama == QLatin1String("ok"))
            QCOMPARE(cloud->completions, 0);
    }

    void platformIsAlwaysUnavailable()
    {
        PlatformAiBackend platform;
        QVERIFY(!await(platform.isAvailable()));
        // Calling complete() despite the negative probe has to end in this error, not in an empty
        // answer.
        try {
            await(platform.complete(request("q")));
            QFAIL("completed");
        } catch (const StateError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("On-device AI is not available on this platform/device. "
                                    "Configure Ollama or BYO keys in Settings → AI."));
        }
    }

    void availabilityInOrderOnAFreshInstallation()
    {
        AssistantHarness h;
        // The harness starts with Ollama at a closed port and no cloud key, so all three are
        // false. The positions matter too: platform, ollama, byo.
        const AiAvailability availability = await(h.router->availability());
        QCOMPARE(availability.size(), 3);
        QCOMPARE(availability[0], qMakePair(AiBackendKind::platform, false));
        QCOMPARE(availability[1], qMakePair(AiBackendKind::ollama, false));
        QCOMPARE(availability[2], qMakePair(AiBackendKind::byo, false));
        // The storage changes after the router was built and asked once. The second answer must
        // differ, so neither settings nor availability may be kept from the first call.
        h.useLocalServer();
        h.useCloud();
        const AiAvailability both = await(h.router->availability());
        QVERIFY(both[1].second && both[2].second);
    }

    void ollamaProbe_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("available");
        QTest::newRow("answers") << ""
                                 << "" << 200 << "/api/tags" << true;
        QTest::newRow("one trailing slash removed") << ""
                                                    << "/" << 200 << "/api/tags" << true;
        // The double slash goes out; the request reaches the server as "/api/tags".
        QTest::newRow("only one of two slashes removed") << ""
                                                         << "//" << 200 << "" << true;
        QTest::newRow("blanks trimmed") << "  "
                                        << "/ " << 200 << "/api/tags" << true;
        QTest::newRow("404 is not available") << ""
                                              << "" << 404 << "/api/tags" << false;
        QTest::newRow("503 is not available") << ""
                                              << "" << 503 << "/api/tags" << false;
    }

    void ollamaProbe()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(bool, available);
        LocalModelServerStandIn server;
        server.setProbeStatus(status);
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents().insert(OllamaAiBackend::baseUrlKey,
                                   prefix + server.baseUrl().toString() + suffix);
        OllamaAiBackend backend(storage, createHttpClient());
        QCOMPARE(await(backend.isAvailable()), available);
        // One request per probe: a 404 or 503 is taken as the answer and not tried again.
        QCOMPARE(server.server().requests().size(), 1);
        // With "//" appended and one slash removed, the base URL must still end in a slash.
        if (path.isEmpty())
            QVERIFY(await(backend.baseUrl()).endsWith(QLatin1Char('/')));
        else
            QCOMPARE(server.server().requests().first().path, path);
    }

    void ollamaProbeNeverFails()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        // Stored empty by the settings panel: the default address does not come back.
        storage->contents().insert(OllamaAiBackend::baseUrlKey, QString());
        OllamaAiBackend backend(storage, createHttpClient());
        QCOMPARE(await(backend.baseUrl()), QString());
        QVERIFY(!await(backend.isAvailable()));
        // Now even reading the address throws. The probe must turn that into false, so that the
        // router sees an unavailable backend and not an error.
        storage->setReadError(std::make_exception_ptr(PlatformException("Locked", "locked")));
        QVERIFY(!await(backend.isAvailable()));
    }

    void ollamaDefaults()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        OllamaAiBackend backend(storage, createHttpClient());
        QCOMPARE(await(backend.baseUrl()), QStringLiteral("http://127.0.0.1:11434"));
        QCOMPARE(await(backend.model()), QStringLiteral("llama3.2"));
        // The same backend object sees the new value, so the model is read from storage on each
        // call, and the blanks around it are trimmed.
        storage->contents().insert(OllamaAiBackend::modelKey, QStringLiteral(" qwen2.5 "));
        QCOMPARE(await(backend.model()), QStringLiteral("qwen2.5"));
    }

    void ollamaCompletion_data()
    {
        QTest::addColumn<int>("completionsStatus");
        QTest::addColumn<QByteArray>("firstReply");
        QTest::addColumn<QString>("systemMode");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("answer");
        const QString none = QStringLiteral("none");
        const QString rules = QStringLiteral("Be brief.");
        const QString empty = QStringLiteral("empty");
        QTest::newRow("openai-compatible")
            << 200 << QByteArray() << rules << QStringList{"/v1/chat/completions"}
            << "llama3.2 answers: hi";
        // Only the 404 row expects a second request. The rows below it get a status of 200 with an
        // unusual body, which must not trigger the fallback.
        QTest::newRow("404 falls back to the native chat")
            << 404 << QByteArray() << none << QStringList{"/v1/chat/completions", "/api/chat"}
            << "llama3.2 answers: hi";
        QTest::newRow("empty choices: empty answer, no fallback")
            << 200 << QByteArray(R"({"choices":[]})") << empty
            << QStringList{"/v1/chat/completions"} << "";
        QTest::newRow("wrong shape: type error, no fallback")
            << 200 << QByteArray(R"({"choices":"none"})") << none
            << QStringList{"/v1/chat/completions"}
            << "type 'String' is not a subtype of type 'List<dynamic>?' in type cast";
        QTest::newRow("first choice not an object")
            << 200 << QByteArray(R"({"choices":[1]})") << none
            << QStringList{"/v1/chat/completions"}
            << "type 'int' is not a subtype of type 'Map<String, dynamic>' in type cast";
    }

    void ollamaCompletion()
    {
        QFETCH(int, completionsStatus);
        QFETCH(QByteArray, firstReply);
        QFETCH(QString, systemMode);
        const std::optional<QString> system = systemText(systemMode);
        QFETCH(QStringList, paths);
        QFETCH(QString, answer);
        LocalModelServerStandIn server;
        server.setCompletionsStatus(completionsStatus);
        if (!firstReply.isEmpty())
            server.server().enqueue("POST", "/v1/chat/completions",
                                    FakeReply::jsonText(firstReply));
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents().insert(OllamaAiBackend::baseUrlKey, server.baseUrl().toString());
        OllamaAiBackend backend(storage, createHttpClient());
        // Holds the answer or the error's message, so one column covers both endings.
        QString got;
        try {
            const AiCompletionResult result = await(backend.complete(request("hi", system, 300)));
            QCOMPARE(result.backend, AiBackendKind::ollama);
            QCOMPARE(result.model, QStringLiteral("llama3.2"));
            got = result.text;
        } catch (const TypeError &e) {
            got = e.message();
        }
        QCOMPARE(got, answer);

        // The whole list of paths is compared, which proves both that the fallback happened and,
        // in the other rows, that it did not.
        QStringList sent;
        for (const RecordedRequest &r : server.server().requests())
            sent << r.path;
        QCOMPARE(sent, paths);
        const Json first = server.server().requests().first().json();
        QCOMPARE(keysOf(first), (QStringList{"model", "messages", "max_tokens"}));
        // Compared as JSON text, so a number sent as a string would not pass for 300.
        QCOMPARE(json::compact(first["max_tokens"]), json::compact(Json(300)));
        const Json messages = first["messages"];
        // Absent and empty system texts both mean a single message. With "Be brief." there are
        // two, the system message first and the user's last.
        const bool withSystem = system && !system->isEmpty();
        QCOMPARE(messages.size(), size_t(withSystem ? 2 : 1));
        if (withSystem)
            QCOMPARE(json::compact(messages[0]),
                     json::compact((Json{{"role", "system"}, {"content", "Be brief."}})));
        QCOMPARE(json::compact(messages.back()),
                 json::compact((Json{{"role", "user"}, {"content", "hi"}})));
        // The fallback repeats the same messages in the native format, which asks for an
        // unstreamed reply and carries no max_tokens.
        if (paths.size() == 2) {
            const Json second = server.server().requests()[1].json();
            QCOMPARE(keysOf(second), (QStringList{"model", "messages", "stream"}));
            QCOMPARE(json::compact(second["stream"]), json::compact(Json(false)));
            QCOMPARE(json::compact(second["messages"]), json::compact(messages));
        }
    }

    // When the native chat answers 404 as well, the caller gets that HttpClientException with its
    // status code, after a single request to "/api/chat".
    void ollamaFallbackFailurePassesOn()
    {
        LocalModelServerStandIn server;
        server.setCompletionsStatus(404);
        server.setChatStatus(404);
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents().insert(OllamaAiBackend::baseUrlKey, server.baseUrl().toString());
        OllamaAiBackend backend(storage, createHttpClient());
        try {
            await(backend.complete(request("hi")));
            QFAIL("completed");
        } catch (const HttpClientException &e) {
            QCOMPARE(e.statusCode(), std::optional<int>(404));
        }
        QCOMPARE(server.requestsTo("/api/chat").size(), 1);
    }

    void cloudRequests_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("systemMode");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("bodyKeys");
        QTest::addColumn<QString>("sentModel");
        const QString none = QStringLiteral("none");
        const QString empty = QStringLiteral("empty");
        const QString rules = QStringLiteral("Be brief.");
        QTest::newRow("anthropic, case and blanks ignored, default model")
            << " Anthropic "
            << ""
            << "" << empty << "/v1/messages"
            << QStringList{"model", "max_tokens", "system", "messages"}
            << "claude-sonnet-4-20250514";
        // The override ends in "/", which has to be dropped before "/v1/messages" is added. The
        // absent system text leaves no "system" key in the body.
        QTest::newRow("anthropic without system text")
            << "anthropic"
            << "claude-x"
            << "/" << none << "/v1/messages" << QStringList{"model", "max_tokens", "messages"}
            << "claude-x";
        QTest::newRow("openai, override with a trailing slash")
            << "openai"
            << "  "
            << "/v1/" << rules << "/v1/chat/completions"
            << QStringList{"model", "messages", "max_tokens"} << "gpt-4o-mini";
        QTest::newRow("openrouter")
            << "openrouter"
            << ""
            << "/api/v1" << empty << "/api/v1/chat/completions"
            << QStringList{"model", "messages", "max_tokens"} << "openai/gpt-4o-mini";
        // An OpenAI-style backend adds only "/chat/completions", so "/v1" has to be part of the
        // override. The anthropic rows differ: there "/v1/messages" is added to the bare address.
        QTest::newRow("unknown provider speaks openai")
            << "mistral"
            << "mistral-small"
            << "" << none << "/chat/completions" << QStringList{"model", "messages", "max_tokens"}
            << "mistral-small";
    }

    void cloudRequests()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, basePath);
        QFETCH(QString, systemMode);
        const std::optional<QString> system = systemText(systemMode);
        QFETCH(QString, path);
        QFETCH(QStringList, bodyKeys);
        QFETCH(QString, sentModel);
        CloudModelStandIn cloud;
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents().insert(ByoAiBackend::providerKey, provider);
        // The key and the address are stored with a leading blank. The header checks below expect
        // the key without it, and the request only arrives if the address was trimmed too.
        storage->contents().insert(ByoAiBackend::apiKeyKey, QStringLiteral(" ") + cloud.apiKey());
        storage->contents().insert(ByoAiBackend::modelKey, model);
        storage->contents().insert(ByoAiBackend::baseUrlKey,
                                   QStringLiteral(" ") + cloud.baseUrl().toString() + basePath);
        ByoAiBackend backend(storage, createHttpClient());
        QVERIFY(await(backend.isAvailable()));
        const AiCompletionResult result = await(backend.complete(request("hi", system, 256)));
        QCOMPARE(result.text, sentModel + QStringLiteral(" answers: hi"));
        QCOMPARE(result.model, sentModel);
        QCOMPARE(result.backend, AiBackendKind::byo);

        // The availability check above made no request of its own: for the cloud, a stored key is
        // enough.
        QCOMPARE(cloud.server().requests().size(), 1);
        const RecordedRequest sent = cloud.server().requests().first();
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        const Json body = sent.json();
        QCOMPARE(keysOf(body), bodyKeys);
        // Decided by the expected path because the provider column holds the raw text, such as "
        // Anthropic ", which a plain comparison would miss.
        const bool anthropic = path == QLatin1String("/v1/messages");
        if (anthropic) {
            QCOMPARE(sent.header("x-api-key"), cloud.apiKey().toUtf8());
            QCOMPARE(sent.header("anthropic-version"), QByteArray("2023-06-01"));
            QVERIFY(!sent.hasHeader("Authorization"));
            // The call asked for 256 tokens, but the anthropic body is expected to carry 1024. The
            // other branch expects the 256 to be passed on.
            QCOMPARE(json::compact(body["max_tokens"]), json::compact(Json(1024)));
            QCOMPARE(json::compact(body["messages"]),
                     json::compact(Json::array({Json{{"role", "user"}, {"content", "hi"}}})));
        } else {
            QCOMPARE(sent.header("Authorization"), "Bearer " + cloud.apiKey().toUtf8());
            QVERIFY(!sent.hasHeader("x-api-key"));
            QCOMPARE(json::compact(body["max_tokens"]), json::compact(Json(256)));
            QCOMPARE(body["messages"].size(), size_t(system && !system->isEmpty() ? 2 : 1));
        }
        // The header must be present for openrouter and absent for the rest. Comparing the raw
        // column works because that row spells the name exactly.
        QCOMPARE(sent.hasHeader("HTTP-Referer"), provider == QLatin1String("openrouter"));
        if (sent.hasHeader("HTTP-Referer"))
            QVERIFY(sent.header("HTTP-Referer").startsWith("https://"));
    }

    void cloudDefaults()
    {
        QCOMPARE(ByoAiBackend::defaultBaseUrl("anthropic"),
                 QStringLiteral("https://api.anthropic.com"));
        QCOMPARE(ByoAiBackend::defaultBaseUrl("openrouter"),
                 QStringLiteral("https://openrouter.ai/api/v1"));
        // An empty provider gets the OpenAI address and model.
        QCOMPARE(ByoAiBackend::defaultBaseUrl(""), QStringLiteral("https://api.openai.com/v1"));
        QCOMPARE(ByoAiBackend::defaultModel(""), QStringLiteral("gpt-4o-mini"));
    }

    void cloudWithoutKey()
    {
        auto storage = std::make_shared<InMemorySecureStorage>();
        ByoAiBackend backend(storage, createHttpClient());
        QVERIFY(!await(backend.isAvailable()));
        // A key made of blanks counts as no key. complete() checks this for itself and does not
        // rely on the caller having asked isAvailable() first.
        storage->contents().insert(ByoAiBackend::apiKeyKey, QStringLiteral("   "));
        QVERIFY(!await(backend.isAvailable()));
        try {
            await(backend.complete(request("hi")));
            QFAIL("completed");
        } catch (const StateError &e) {
            QCOMPARE(e.message(), QStringLiteral("BYO API key is not configured"));
        }
    }

    void cloudEmptyContentIsEmptyAnswer()
    {
        CloudModelStandIn cloud;
        // Queued for the path that the anthropic format requests. An empty content list has to
        // give an empty answer, not an exception from reading its first element.
        cloud.server().enqueue("POST", "/v1/messages", FakeReply::jsonText(R"({"content":[]})"));
        auto storage = std::make_shared<InMemorySecureStorage>();
        storage->contents().insert(ByoAiBackend::providerKey, QStringLiteral("anthropic"));
        storage->contents().insert(ByoAiBackend::apiKeyKey, cloud.apiKey());
        storage->contents().insert(ByoAiBackend::baseUrlKey, cloud.baseUrl().toString());
        ByoAiBackend backend(storage, createHttpClient());
        QCOMPARE(await(backend.complete(request("hi"))).text, QString());
    }

    // A refused key and a working one, through the router: the key shows up in no log line
    // and in no error text.
    void keyNeverLogged()
    {
        AssistantHarness h;
        h.useCloud(QStringLiteral("anthropic"));
        h.cloud.setFailureStatus(529);
        // Started after the harness is built, so it records the two completions and the changes
        // between them.
        LogCapture capture;
        // Stays empty if the first completion succeeds, and the check of its beginning then fails.
        QString failure;
        try {
            await(h.router->complete(request("hi")));
        } catch (const StateError &e) {
            failure = e.textForm();
        }
        h.cloud.setFailureStatus(0);
        // The second run uses the other way of sending the key: anthropic puts it in "x-api-key",
        // openrouter in "Authorization". The same router picks up the new provider from storage.
        h.useCloud(QStringLiteral("openrouter"));
        const AiCompletionResult result = await(h.router->complete(request("hi")));
        // Ends the capture before the checks, so that their own output reaches the real standard
        // error.
        const QString logged = capture.text();
        QVERIFY2(failure.startsWith("Bad state: HttpClientException [bad response]"),
                 qPrintable(failure));
        QCOMPARE(result.backend, AiBackendKind::byo);
        QVERIFY(!failure.contains(h.cloud.apiKey()));
        QVERIFY2(!logged.contains(h.cloud.apiKey()), qPrintable(logged));
    }
};

KESTRUNE_TEST(AiBackendsTest)
#include "tst_ai_backends.moc"
