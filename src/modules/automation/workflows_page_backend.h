#pragma once

#include "core/common/json.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the workflows page uses of the rest of the console: the daemon's workflows and rules
/// through the runtime client. The product fills it from the state container; tests may
/// replace single members.
struct WorkflowsPageBackend
{
    /// "all", "personal" or "work".
    std::function<QString()> activeContext;
    std::function<QCoro::Task<ConnectionMode>()> connectionMode;
    /// The configuration the page shows (renewed after each synchronisation).
    std::function<QCoro::Task<RuntimeConfig>()> config;
    /// The configuration read afresh from the store, for a save.
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// Drops the shown configuration, a failed read included, so the next read goes to the store.
    std::function<void()> forgetConfig;
    std::function<QCoro::Task<QList<Json>>(RuntimeConfig, QString contextId)> listWorkflows;
    std::function<QCoro::Task<QList<Json>>(RuntimeConfig, QString contextId)> listRules;
    std::function<QCoro::Task<>(RuntimeConfig, QString id)> runWorkflow;
    std::function<QCoro::Task<>(RuntimeConfig, QString id)> deleteRule;
    std::function<QCoro::Task<>(RuntimeConfig, QString contextId, Json definition, QString id,
                                QString name)>
        upsertRule;
    std::function<QCoro::Task<QString>(RuntimeConfig, QString contextId, Json definition,
                                       std::optional<QString> id, QString name)>
        createWorkflow;
    /// A new rule id.
    std::function<QString()> newId;
    /// Calls back when the context, the connection mode or configuration or the client
    /// change, until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static WorkflowsPageBackend fromContainer(Container &container);
};

/// The backend the workflows page uses; set once by the application root (or a test).
void setWorkflowsPageBackend(WorkflowsPageBackend backend);
const WorkflowsPageBackend &workflowsPageBackend();

} // namespace kestrune
