/*
 * Sends an action to the daemon, turns an unsuccessful reply into an exception and brings the
 * local mirror up to date before handing back the result. The order matters: the reply is judged
 * first, so a refused action causes no synchronisation.
 */
#include "core/connectors/runtime_action_service.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"
#include "core/sync/runtime_sync_service.h"

namespace kestrune {

namespace {

/// Stream and PTZ commands change nothing the mirror holds.
bool refreshesMirror(const QString &action)
{
    return action != u"camera.stream" && action != u"camera.ptz";
}

QString failureMessage(const Json &reply)
{
    // The text is taken only from a string at error.message; an error that is itself a plain
    // string falls through to the general text.
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string())
            return json::qs(message->get<std::string>());
    }
    return QStringLiteral("Action failed");
}

} // namespace

RuntimeActionService::RuntimeActionService(std::shared_ptr<RuntimeApiClient> api,
                                           std::shared_ptr<RuntimeSyncService> sync)
    : m_api(std::move(api))
    , m_sync(std::move(sync))
{}

QCoro::Task<Json> RuntimeActionService::execute(RuntimeConfig config, QString action, Json params,
                                                QString resourceId) const
{
    auto api = m_api;
    auto sync = m_sync;
    const Json reply = co_await api->executeAction(config, action, params, resourceId);
    const auto success = reply.find("success");
    // Only a boolean true counts as success: a missing member, the number 1 or the string "true"
    // is treated as failure.
    if (success == reply.end() || !success->is_boolean() || !success->get<bool>())
        throw RuntimeApiException(failureMessage(reply));

    // Awaited, so the caller gets the result only after the synchronisation has ended; an
    // exception from it replaces the result.
    if (refreshesMirror(action))
        co_await sync->syncAll(config);

    const auto result = reply.find("result");
    if (result != reply.end() && result->is_object()) {
        Json copy = *result;
        co_return copy;
    }
    co_return Json::object();
}

const Provider<std::shared_ptr<RuntimeActionService>> runtimeActionServiceProvider{
    "runtimeActionServiceProvider", [](Ref &ref) {
        auto api = ref.watch(runtimeApiClientProvider);
        auto sync = ref.watch(runtimeSyncServiceProvider);
        return std::make_shared<RuntimeActionService>(api, sync);
    }};

} // namespace kestrune
