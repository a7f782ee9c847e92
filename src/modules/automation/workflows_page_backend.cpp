/*
 * Connects the workflows page to the container through a set of replaceable functions and keeps
 * the one instance that the page starts from. fromContainer gives the data functions a lambda that
 * looks up its provider when called, so a call made after a client was replaced reaches the new
 * one. The application stores the result with setWorkflowsPageBackend before it creates a
 * controller, because a controller copies the stored value at construction.
 */
#include "modules/automation/workflows_page_backend.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/runtime_api_client.h"
#include "core/search/uuid_v4.h"
#include "shared/pages/page_backend.h"

namespace kestrune {

namespace {

// Created on first use, with empty functions until setWorkflowsPageBackend fills it.
WorkflowsPageBackend &workflowsStorage()
{
    static WorkflowsPageBackend backend;
    return backend;
}

} // namespace

WorkflowsPageBackend WorkflowsPageBackend::fromContainer(Container &container)
{
    // The lambdas capture this bare pointer, so the container must outlive the backend and its
    // copies.
    Container *c = &container;
    WorkflowsPageBackend b;
    b.activeContext = page_backend::activeContext(c);
    b.connectionMode = [c]() -> QCoro::Task<ConnectionMode> {
        co_return co_await c->future(connectionModeProvider);
    };
    b.config = [c]() -> QCoro::Task<RuntimeConfig> {
        co_return co_await c->future(runtimeConfigProvider);
    };
    b.forgetConfig = [c] { c->invalidate(runtimeConfigProvider); };
    b.loadConfig = [c]() -> QCoro::Task<RuntimeConfig> {
        // Asks the store directly, whereas config above awaits the value held by
        // runtimeConfigProvider.
        auto store = c->read(runtimeConfigStoreProvider);
        co_return co_await store->load();
    };
    b.listWorkflows = [c](RuntimeConfig config, QString contextId) -> QCoro::Task<QList<Json>> {
        auto api = c->read(runtimeApiClientProvider);
        // Wrapping the string always gives an optional with a value: even an empty contextId is
        // passed on as a context, not as an absent one.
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
    // No callback is known yet; the controller supplies it when it calls the stored function.
    b.listen = PageChanges(c)
                   .activeContext()
                   .changes(connectionModeProvider)
                   .changes(runtimeConfigProvider)
                   .changes(runtimeApiClientProvider)
                   .listen();
    return b;
}

void setWorkflowsPageBackend(WorkflowsPageBackend backend)
{
    // Controllers made earlier keep the copy they took.
    workflowsStorage() = std::move(backend);
}

const WorkflowsPageBackend &workflowsPageBackend()
{
    return workflowsStorage();
}

} // namespace kestrune
