#pragma once

#include "modules/automation/automation_formats.h"
#include "modules/automation/automation_list_model.h"
#include "modules/automation/workflow_editor_model.h"
#include "modules/automation/workflows_page_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

/// The workflows page's state and operations: the mode and configuration guards, the two
/// lists of the daemon's workflows and automation rules of the active context, running a
/// workflow, deleting a rule, and the two editors with their saves.
class WorkflowsPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    /// Standalone mode: the page shows only "Connected mode required".
    Q_PROPERTY(bool standalone READ standalone NOTIFY stateChanged)
    /// "loading", "error", "unconfigured" or "ready".
    Q_PROPERTY(QString configState READ configState NOTIFY stateChanged)
    Q_PROPERTY(QString configError READ configError NOTIFY stateChanged)
    Q_PROPERTY(AutomationListModel *workflows READ workflows CONSTANT)
    Q_PROPERTY(AutomationListModel *rules READ rules CONSTANT)
    /// "loading", "error", "empty" or "data".
    Q_PROPERTY(QString workflowsState READ workflowsState NOTIFY listsChanged)
    Q_PROPERTY(QString rulesState READ rulesState NOTIFY listsChanged)
    Q_PROPERTY(QString workflowsError READ workflowsError NOTIFY listsChanged)
    Q_PROPERTY(QString rulesError READ rulesError NOTIFY listsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int reloadCount READ reloadCount NOTIFY listsChanged)

public:
    /// Over the backend the application root set.
    explicit WorkflowsPageController(QObject *parent = nullptr);
    explicit WorkflowsPageController(WorkflowsPageBackend backend, QObject *parent = nullptr);
    ~WorkflowsPageController() override;

    /// The tab a route opens on: Automation (1) for "rules" or a camera, else Workflows (0).
    static int initialTab(const QString &tab, const QString &fromCamera);

    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    bool standalone() const { return m_standalone; }
    QString configState() const { return m_configState; }
    QString configError() const { return m_configError; }
    AutomationListModel *workflows() const { return m_workflows; }
    AutomationListModel *rules() const { return m_rules; }
    QString workflowsState() const { return m_workflowsState; }
    QString rulesState() const { return m_rulesState; }
    QString workflowsError() const { return m_workflowsError; }
    QString rulesError() const { return m_rulesError; }
    bool busy() const { return m_busy; }
    int reloadCount() const { return m_reloadCount; }
    WorkflowEditorModel *workflowEditor() const { return m_editor; }

    /// The route's query: picks the first tab and remembers the camera prefill.
    Q_INVOKABLE void setRoute(const QString &tab, const QString &fromCamera, const QString &trigger,
                              bool hasTrigger);
    /// After the first frame: opens the camera's prefilled rule editor, once per page.
    Q_INVOKABLE void openCameraPrefill();
    /// Opens the rule editor with these values (absent ones take the defaults).
    void openRuleEditor(const RulePrefill &prefill);
    /// The add button: the workflow editor on the Workflows tab, else the rule editor.
    Q_INVOKABLE void addPressed();
    /// Opens the workflow editor on the workflow of this row; a malformed one opens nothing.
    Q_INVOKABLE void editWorkflow(int row);
    /// The rule editor answered "Create" with its six fields. While a save or delete runs
    /// (busy), this and the two below send nothing.
    Q_INVOKABLE void createRule(const QVariantMap &fields);
    /// The workflow editor closed with "Save".
    Q_INVOKABLE void saveWorkflow();
    /// Starts the workflow of this row, as often as it is pressed.
    Q_INVOKABLE void runWorkflow(int row);
    Q_INVOKABLE void deleteRule(int row);
    /// Raises the reload counter: both lists load afresh.
    Q_INVOKABLE void reload();

    QCoro::Task<> load(bool fresh);
    QCoro::Task<> createRuleNow(RuleEditorFields fields);
    QCoro::Task<> saveWorkflowNow(WorkflowDraft draft);
    QCoro::Task<> runWorkflowNow(QString id);
    QCoro::Task<> deleteRuleNow(QString id);

Q_SIGNALS:
    void currentTabChanged();
    void stateChanged();
    void listsChanged();
    void busyChanged();
    /// The page opens the rule editor with these fields (name, eventType, conditionField,
    /// conditionValue, actionResourceId, action).
    void ruleEditorRequested(const QVariantMap &fields);
    /// The page opens the workflow editor over workflowEditor().
    void workflowEditorRequested(WorkflowEditorModel *editor);

private:
    using Save = std::function<QCoro::Task<>(RuntimeConfig, QString contextId)>;

    /// Marks the page busy, sends the request with the stored configuration and the context a
    /// new record gets, and reloads on success; a failure shows its prefix and text. A request
    /// that went unanswered may still have been carried out: that shows `unknownText` and
    /// reloads, so the list tells the user whether to save again.
    QCoro::Task<> saveThenReload(Save request, QString failurePrefix, QString unknownText);
    static QCoro::Task<> loadFlow(QPointer<WorkflowsPageController> self,
                                  WorkflowsPageBackend backend, PageLoad::Ticket ticket);
    void setBusy(bool busy);
    void setConfigState(const QString &state, const QString &error = {});
    void openWorkflowEditor(WorkflowDraft draft, bool existing);
    QString contextId() const;

    WorkflowsPageBackend m_backend;
    AutomationListModel *m_workflows;
    AutomationListModel *m_rules;
    QPointer<WorkflowEditorModel> m_editor;
    /// The editor whose save was sent: its closing dialog sends no second one.
    QPointer<WorkflowEditorModel> m_saved;
    int m_currentTab = 0;
    bool m_standalone = false;
    QString m_configState = QStringLiteral("loading");
    QString m_configError;
    QString m_workflowsState = QStringLiteral("loading");
    QString m_rulesState = QStringLiteral("loading");
    QString m_workflowsError;
    QString m_rulesError;
    bool m_busy = false;
    int m_reloadCount = 0;
    QString m_fromCamera;
    std::optional<QString> m_trigger;
    bool m_cameraPrefillDone = false;
    /// A load started by reload() empties the lists first.
    bool m_fresh = false;
    PageLoad m_load;
    std::shared_ptr<void> m_subscription;
};

} // namespace kestrune
