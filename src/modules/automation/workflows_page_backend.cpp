#include "modules/automation/workflows_page_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/uuid_v4.h"
#include "core/services/active_context.h"

#include <vector>

namespace kestrune {

namespace {

WorkflowsPageBackend &workflowsStorage()
{
    static WorkflowsPageBackend backend;
    return backend;
}

} // namespace

WorkflowsPageBackend WorkflowsPageBackend::fromContainer(Container &container)
{
    Container *c = &container;
    WorkflowsPageBackend b;
    b.activeContext = [c] { return c->read(activeContextProvider); };
    b.connectionMode = [c]() -> QCoro::Task<ConnectionMode> {
        co_return co_await c->future(connectionModeProvider);
    };
    b.config = [c]() -> QCoro::Task<RuntimeConfig> {
        co_return co_await c->future(runtimeConfigProvider);
    };
    b.forgetConfig = [c] { c->invalidate(runtimeConfigProvider); };
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        auto store = c->read(runtimeConfigStoreProvider);
        co_return co_await store->load();
    };
    b.listWorkflows = [c](RuntimeConfig config, QString contextId) -> QCoro::Task<QList<Json>> {
        auto api = c->read(runtimeApiClientProvider);
        const std::optional<QString> context = contextId;
        co_return co_await api->listWorkflows(config, context);
    };
    b.listRules = [c](RuntimeConfig config, QString contextId) -> QCoro::Task<QList<Json>> {
        auto api = c->read(runtimeApiClientProvider);
        const std::optional<QString> context = contextId;
        co_return co_await api->listRules(config, context);
    };
    b.runWorkflow = [c](RuntimeConfig config, QString id) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        co_await api->runWorkflow(config, id);
    };
    b.deleteRule = [c](RuntimeConfig config, QString id) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        co_await api->deleteRule(config, id);
    };
    b.upsertRule = [c](RuntimeConfig config, QString contextId, Json definition, QString id,
                       QString name) -> QCoro::Task<> {
        auto api = c->read(runtimeApiClientProvider);
        const std::optional<QString> context = contextId;
        co_await api->upsertRule(config, context, std::move(definition), id, name);
    };
    b.createWorkflow = [c](RuntimeConfig config, QString contextId, Json definition,
                           std::optional<QString> id, QString name) -> QCoro::Task<QString> {
        auto api = c->read(runtimeApiClientProvider);
        co_return co_await api->createWorkflow(config, contextId, std::move(definition), id, name);
    };
    b.newId = [] { return uuidV4(); };
    b.listen = [c](std::function<void()> onChange) -> std::shared_ptr<void> {
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        subscriptions->push_back(
            c->listen(activeContextProvider, [onChange](const QString &) { onChange(); }));
        subscriptions->push_back(c->listenChanges(connectionModeProvider, onChange));
        subscriptions->push_back(c->listenChanges(runtimeConfigProvider, onChange));
        subscriptions->push_back(c->listenChanges(runtimeApiClientProvider, onChange));
        return subscriptions;
    };
    return b;
}

void setWorkflowsPageBackend(WorkflowsPageBackend backend)
{
    workflowsStorage() = std::move(backend);
}

const WorkflowsPageBackend &workflowsPageBackend()
{
    return workflowsStorage();
}

} // namespace kestrune
