#pragma once

#include "fake_http_server.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrune::test {

/// What both stand-ins share: the server on 127.0.0.1 and the requests it recorded.
class StandInServer
{
public:
    FakeHttpServer &server() { return m_server; }
    QUrl baseUrl() const { return m_server.baseUrl(); }
    /// Requests that reached one path, in order.
    QList<RecordedRequest> requestsTo(const QString &path) const;

protected:
    FakeHttpServer m_server;
};

/// A local model server on 127.0.0.1 as the assistant's local backend speaks to it: the tags
/// probe ("GET /api/tags"), the OpenAI-compatible chat completions ("POST
/// /v1/chat/completions") and the server's own chat ("POST /api/chat", non-streaming). Every
/// completion answers "<model> answers: <last user message>", so a test sees which request
/// produced the answer; every request is recorded by server().
class LocalModelServerStandIn : public StandInServer
{
public:
    LocalModelServerStandIn();

    /// The models the probe lists (default "llama3.2").
    void setModels(const QStringList &models);
    /// The probe's status (a 4xx or 5xx status says "not available").
    void setProbeStatus(int status);
    /// The OpenAI-compatible endpoint's status; outside 200-299 the backend falls back to its
    /// own chat endpoint. 404 stands for a server without that endpoint.
    void setCompletionsStatus(int status);
    /// The native chat endpoint's status.
    void setChatStatus(int status);

private:
    void install();

    QStringList m_models{QStringLiteral("llama3.2")};
    int m_probeStatus = 200;
    int m_completionsStatus = 200;
    int m_chatStatus = 200;
};

/// A cloud model provider on 127.0.0.1 for the assistant's bring-your-own-key backend (its
/// base URL override points here): Anthropic's messages call ("POST /v1/messages", key in
/// "x-api-key", "anthropic-version" required) and the OpenAI-style completions call (any path
/// ending in "/chat/completions", key as a bearer token). A wrong or missing key gets 401 with
/// the provider's error body; answers read "<model> answers: <user message>".
class CloudModelStandIn : public StandInServer
{
public:
    explicit CloudModelStandIn(QString apiKey = QStringLiteral("sk-test-stand-in"));

    QString apiKey() const { return m_apiKey; }

    /// Every completion answers with this status and a provider-style error body (0: normal).
    void setFailureStatus(int status);

private:
    void install();

    QString m_apiKey;
    int m_failureStatus = 0;
};

} // namespace kestrune::test
