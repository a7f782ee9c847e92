#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/common/date_time.h"
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/common/json_list_reader.h"
#include "core/container/container.h"
#include "core/models/resource_control_model.h"
#include "core/models/resource_metric_model.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

/// The headers of a daemon request.
struct RuntimeHttpHeaders
{
    /// Accept and Content-Type JSON, then "Authorization: Bearer <token trimmed>" unless the
    /// token is absent or blank.
    static HttpHeaders json(const std::optional<QString> &token);
    static HttpHeaders fromConfig(const RuntimeConfig &config);
};

/// Fallback message of a daemon request failure that carries no better one.
inline QString runtimeRequestFailedText()
{
    return QStringLiteral("Runtime request failed");
}

/// What a request says when the daemon could not be reached at all.
QString runtimeNotRunningText();

/// Turns a failure of the HTTP client into the one message the user sees for it.
RuntimeApiException wrapRuntimeHttpError(const HttpClientException &error,
                                         const QString &fallback = runtimeRequestFailedText());

/// A daemon request: the configuration's API base plus `path` (segments already encoded),
/// with the configuration's headers and an optional JSON body.
HttpRequest runtimeRequest(const RuntimeConfig &config, QByteArray method, const QString &path,
                           std::optional<Json> body = std::nullopt, HttpQuery query = {});

/// Sends a daemon request and reads the reply as a JSON object (an empty body reads as an
/// empty object). Failures of the HTTP client, and a reply that is not an object, are thrown
/// as RuntimeApiException.
QCoro::Task<Json> sendRuntimeRequest(std::shared_ptr<const HttpClient> http, HttpRequest request,
                                     QString fallback = runtimeRequestFailedText());
/// As sendRuntimeRequest, but the reply is not read.
QCoro::Task<> sendRuntimeRequestIgnoringReply(std::shared_ptr<const HttpClient> http,
                                              HttpRequest request,
                                              QString fallback = runtimeRequestFailedText());

/// The text member `key`, or none when it is absent, null or empty; a non-text value throws
/// TypeError.
std::optional<QString> nonEmptyText(const Json &reply, std::string_view key);

/// A listing's reply kept as text, to be read one item at a time (see JsonListReader) instead
/// of parsed whole: a parsed listing of 200,000 resources took about ten times its text.
struct RuntimeListReply
{
    /// The body; "{}" for a blank or null one.
    QByteArray text;
    int status = 200;

    /// A reader of the list member `key`. A reply that is not JSON, or not an object, throws
    /// the RuntimeApiException the parsed request would have thrown.
    JsonListReader reader(std::string_view key) const;
    /// What a reply found malformed while its items are read fails with.
    RuntimeApiException malformed(const FormatException &error) const;
};

/// A listing's reply read as it arrives (see JsonListStream), on the thread that writes its
/// items; leaving it stops the request should the reply still be arriving.
class RuntimeListStream
{
public:
    /// `whileWaiting` is called every few milliseconds while the body is late (see
    /// HttpBodyStream::read).
    RuntimeListStream(std::shared_ptr<HttpBodyStream> body, std::string_view key,
                      std::function<void()> whileWaiting = {});
    ~RuntimeListStream();
    RuntimeListStream(const RuntimeListStream &) = delete;
    RuntimeListStream &operator=(const RuntimeListStream &) = delete;

    /// The next item's text, waiting for it; false once the whole reply is read and valid. A
    /// reply found malformed, or not an object, throws the RuntimeApiException RuntimeListReply
    /// gives; a failed request throws its error; JsonListStream::ListStartsAgain passes.
    bool nextText(QByteArrayView &text);
    /// What a reply found malformed while its items are read fails with.
    RuntimeApiException malformed(const FormatException &error) const;

private:
    std::shared_ptr<HttpBodyStream> m_body;
    // The body's start, for the text of a failure.
    QByteArray m_start;
    JsonListStream m_reader;
};

/// The general REST client of the daemon. It keeps no configuration: every operation takes
/// the caller's RuntimeConfig. Ids are encoded as single path segments.
class RuntimeApiClient
{
public:
    explicit RuntimeApiClient(std::shared_ptr<HttpClient> http);

    const std::shared_ptr<HttpClient> &http() const { return m_http; }

    /// The only request without a token; callers read "version".
    QCoro::Task<Json> getHealth(RuntimeConfig config) const;
    QCoro::Task<QList<Json>> getRegistry(RuntimeConfig config) const;
    QCoro::Task<QList<Json>> getProviders(RuntimeConfig config) const;
    QCoro::Task<QList<Json>> getResources(RuntimeConfig config) const;
    QCoro::Task<QList<Json>> getTopologyRelationships(RuntimeConfig config) const;
    /// The resources listing handed to `body` as it arrives, for a RuntimeListStream on
    /// another thread. The task ends with the request and ends `body`: finished once the reply
    /// is complete and judged, else failed with the error the task throws.
    QCoro::Task<> streamResources(RuntimeConfig config, std::shared_ptr<HttpBodyStream> body) const;
    /// The alerts listing, handed to `body` as streamResources hands the resources.
    QCoro::Task<> streamAlerts(RuntimeConfig config, std::shared_ptr<HttpBodyStream> body) const;
    /// The same listings as text, for a reader that takes one item at a time.
    QCoro::Task<RuntimeListReply> getTopologyRelationshipsReply(RuntimeConfig config) const;
    QCoro::Task<RuntimeListReply> getAlertsReply(RuntimeConfig config) const;
    /// The next 100 events after the cursor `since`.
    QCoro::Task<QList<Json>> getEvents(RuntimeConfig config, QString since) const;
    QCoro::Task<QList<Json>> getAlerts(RuntimeConfig config) const;

    QCoro::Task<Json> executeAction(RuntimeConfig config, QString action, Json params,
                                    QString resourceId) const;

    QCoro::Task<> acknowledgeAlert(RuntimeConfig config, QString alertId) const;
    QCoro::Task<> setAlertPriority(RuntimeConfig config, QString alertId, QString priority) const;
    /// Indefinite wins over `until`; with neither the body is empty.
    QCoro::Task<> suppressAlert(RuntimeConfig config, QString alertId, bool indefinite,
                                std::optional<DateTime> until = std::nullopt) const;

    /// Controls with a key.
    QCoro::Task<QList<ResourceControlModel>> getResourceControls(RuntimeConfig config,
                                                                 QString resourceId) const;
    /// Fresh metrics with a key.
    QCoro::Task<QList<ResourceMetricModel>> rescanResource(RuntimeConfig config,
                                                           QString resourceId) const;
    /// Ids of the resources that depend on this one.
    QCoro::Task<QStringList> getResourceImpact(RuntimeConfig config, QString resourceId) const;
    /// Ids of the created rules.
    QCoro::Task<QStringList> createResourceMonitoringRules(RuntimeConfig config, QString contextId,
                                                           QString resourceId,
                                                           QList<Json> rules) const;

    QCoro::Task<QList<Json>> listRules(RuntimeConfig config,
                                       std::optional<QString> contextId = std::nullopt) const;
    QCoro::Task<> upsertRule(RuntimeConfig config, std::optional<QString> contextId,
                             Json definition, QString id, QString name, bool enabled = true) const;
    QCoro::Task<> deleteRule(RuntimeConfig config, QString ruleId) const;

    QCoro::Task<QList<Json>> listWorkflows(RuntimeConfig config,
                                           std::optional<QString> contextId = std::nullopt) const;
    /// The new workflow's id, "" when the reply has none.
    QCoro::Task<QString> createWorkflow(RuntimeConfig config, QString contextId, Json definition,
                                        std::optional<QString> id, QString name) const;
    QCoro::Task<> runWorkflow(RuntimeConfig config, QString workflowId) const;

    QCoro::Task<QList<Json>> getAuditLog(RuntimeConfig config) const;
    QCoro::Task<Json> exportAuditLogJson(RuntimeConfig config) const;
    /// How many entries were deleted (a real count is truncated).
    QCoro::Task<qint64> purgeAuditLog(RuntimeConfig config, QString before) const;

    QCoro::Task<QList<Json>> getUsers(RuntimeConfig config) const;
    /// The reply object with "granted" and "received".
    QCoro::Task<Json> getShares(RuntimeConfig config) const;
    /// The new share's id, "" when the reply has none.
    QCoro::Task<QString> createShare(RuntimeConfig config, QString granteeUserId,
                                     QString permission, QString scope, QString targetId) const;
    QCoro::Task<> revokeShare(RuntimeConfig config, QString shareId) const;

    /// The member `key` when it is a list: its object items, in order; else empty.
    static QList<Json> objectList(const Json &reply, std::string_view key);
    static QList<Json> objectList(Json &&reply, std::string_view key);
    /// The member `key` when it is a list: its text items, in order; else empty.
    static QStringList textList(const Json &reply, std::string_view key);

    /// A request at `path` (segments already encoded), its reply read as a JSON object as
    /// sendRuntimeRequest reads it; for the daemon's calls that have no operation here.
    QCoro::Task<Json> get(const RuntimeConfig &config, const QString &path,
                          HttpQuery query = {}) const;
    QCoro::Task<Json> post(const RuntimeConfig &config, const QString &path, Json body) const;
    /// As post, but the reply is not read.
    QCoro::Task<> postIgnoringReply(const RuntimeConfig &config, const QString &path,
                                    Json body) const;

private:
    QCoro::Task<RuntimeListReply> getListReply(RuntimeConfig config, QString path) const;
    QCoro::Task<> streamListing(RuntimeConfig config, QString path,
                                std::shared_ptr<HttpBodyStream> body) const;

    std::shared_ptr<HttpClient> m_http;
};

/// The daemon's REST client, shared for the container's lifetime.
inline const Provider<std::shared_ptr<RuntimeApiClient>> runtimeApiClientProvider{
    "runtimeApiClientProvider",
    [](Ref &) { return std::make_shared<RuntimeApiClient>(createDaemonHttpClient()); }};

} // namespace kestrune
