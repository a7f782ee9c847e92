/*
 * Drives the workflows page: it loads the connection mode, the configuration and then the two
 * lists, and sends the user's saves, runs and deletes through the backend functions. Loading
 * always passes through m_load, whose ticket tells loadFlow after each await whether its result
 * still counts. Saves and deletes share the busy flag, which admits one of them at a time, and a
 * successful one ends in reload. The coroutines work on copies of the backend and reach the
 * controller through a QPointer, since it can be destroyed while they wait.
 */
#include "modules/automation/workflows_page_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/services/active_context.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

namespace {

void showWorkflowsSnackBar(const QString &text)
{
    KestruneMessenger::instance()->showSnackBar(text, 4000);
}

// The keys must match those that createRule reads back, as the map is the only form in which the
// fields travel to the editor and return.
QVariantMap fieldsMap(const RuleEditorFields &fields)
{
    return {{QStringLiteral("name"), fields.name},
            {QStringLiteral("eventType"), fields.eventType},
            {QStringLiteral("conditionField"), fields.conditionField},
            {QStringLiteral("conditionValue"), fields.conditionValue},
            {QStringLiteral("actionResourceId"), fields.actionResourceId},
            {QStringLiteral("action"), fields.action}};
}

// A string id is taken without JSON quotes, and another type goes through its text form. A null id
// gives an empty string, so the row still appears in the list.
QString idOf(const Json &object)
{
    const Json id = json::member(object, "id");
    if (id.is_null())
        return {};
    return id.is_string() ? json::qs(id.get<std::string>()) : json::textForm(id);
}

} // namespace

WorkflowsPageController::WorkflowsPageController(QObject *parent)
    : WorkflowsPageController(workflowsPageBackend(), parent)
{}

// The loader lambda reads m_fresh when it runs, not when it is made. That is how reload and a
// restart can share one loader and still differ in whether the lists are emptied.
WorkflowsPageController::WorkflowsPageController(WorkflowsPageBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_workflows(new AutomationListModel(this))
    , m_rules(new AutomationListModel(this))
    , m_load(this, [this] { detach(load(m_fresh)); })
{
    // A Retry after a failed configuration read must read it again, not await the same failure.
    m_load.setForget([this] {
        // In other states the held configuration is kept, so a reload after a save does not force
        // a new read of it.
        if (m_configState == QLatin1String("error") && m_backend.forgetConfig)
            m_backend.forgetConfig();
    });
    if (m_backend.listen) {
        // The callback holds a QPointer instead of this, so a notification that arrives after the
        // controller is gone does nothing.
        QPointer<WorkflowsPageController> self(this);
        // A new context, mode, configuration or client asks the daemon again; the shown lists
        // stay until the new ones arrive.
        m_subscription = m_backend.listen([self] {
            if (self)
                self->m_load.restart();
        });
    }
    m_load.complete();
}

WorkflowsPageController::~WorkflowsPageController() = default;

int WorkflowsPageController::initialTab(const QString &tab, const QString &fromCamera)
{
    // A camera wins over the tab text: tab "workflows" with camera "cam1" gives 1, while
    // "workflows" with no camera gives 0.
    return tab == QLatin1String("rules") || !fromCamera.isEmpty() ? 1 : 0;
}

void WorkflowsPageController::setCurrentTab(int tab)
{
    // Setting the same tab again emits nothing, which keeps a two-way QML binding from looping.
    // Values other than 0 and 1 are ignored.
    if (tab == m_currentTab || tab < 0 || tab > 1)
        return;
    m_currentTab = tab;
    emit currentTabChanged();
}

void WorkflowsPageController::setRoute(const QString &tab, const QString &fromCamera,
                                       const QString &trigger, bool hasTrigger)
{
    m_fromCamera = fromCamera;
    // hasTrigger tells an absent trigger from an empty one: with false the optional stays empty,
    // whatever text came along.
    m_trigger = hasTrigger ? std::optional<QString>(trigger) : std::nullopt;
    setCurrentTab(initialTab(tab, fromCamera));
}

void WorkflowsPageController::openCameraPrefill()
{
    if (m_fromCamera.isEmpty() || m_cameraPrefillDone)
        return;
    // Set before the signal goes out, so a handler that calls back in here opens no second editor.
    // Nothing resets it, so a later setRoute with another camera opens none either.
    m_cameraPrefillDone = true;
    openRuleEditor(cameraRulePrefill(m_fromCamera, m_trigger));
}

void WorkflowsPageController::openRuleEditor(const RulePrefill &prefill)
{
    // The editor works on this copy of the values; nothing is stored until the page answers with
    // createRule.
    emit ruleEditorRequested(fieldsMap(ruleEditorFields(prefill)));
}

void WorkflowsPageController::addPressed()
{
    if (m_busy)
        return;
    if (m_currentTab == 0)
        openWorkflowEditor(newWorkflowDraft(), false);
    else
        openRuleEditor({});
}

void WorkflowsPageController::editWorkflow(int row)
{
    if (row < 0 || row >= m_workflows->items().size())
        return;
    // The row keeps the JSON object it was built from, so the draft comes from the daemon's data
    // and not from the shown title and step text.
    const std::optional<WorkflowDraft> draft =
        workflowDraftFrom(m_workflows->items().at(row).object);
    if (draft)
        openWorkflowEditor(*draft, true);
}

void WorkflowsPageController::openWorkflowEditor(WorkflowDraft draft, bool existing)
{
    // Deletion waits for the event loop, because QML may still be running code on the old editor.
    // The new one is a child of the controller, and as a different object from m_saved it can be
    // saved.
    if (m_editor)
        m_editor->deleteLater();
    m_editor = new WorkflowEditorModel(std::move(draft), existing, this);
    emit workflowEditorRequested(m_editor);
}

void WorkflowsPageController::createRule(const QVariantMap &fields)
{
    // One save at a time: a second press while one runs would store a second rule.
    if (m_busy)
        return;
    // A key missing from the map becomes an empty string. Trimming and the check for a blank name
    // happen in createRuleNow.
    RuleEditorFields f;
    f.name = fields.value(QStringLiteral("name")).toString();
    f.eventType = fields.value(QStringLiteral("eventType")).toString();
    f.conditionField = fields.value(QStringLiteral("conditionField")).toString();
    f.conditionValue = fields.value(QStringLiteral("conditionValue")).toString();
    f.actionResourceId = fields.value(QStringLiteral("actionResourceId")).toString();
    f.action = fields.value(QStringLiteral("action")).toString();
    detach(createRuleNow(f));
}

void WorkflowsPageController::saveWorkflow()
{
    if (m_busy || !m_editor || m_editor == m_saved || !m_editor->canSave())
        return;
    // Marked before the request is sent and kept whatever its outcome, so another save needs a
    // newly opened editor.
    m_saved = m_editor;
    detach(saveWorkflowNow(m_editor->result()));
}

void WorkflowsPageController::runWorkflow(int row)
{
    // Busy is not checked here, so runs may overlap each other or a save.
    if (row >= 0 && row < m_workflows->items().size())
        detach(runWorkflowNow(m_workflows->items().at(row).id));
}

void WorkflowsPageController::deleteRule(int row)
{
    // The id is passed by value, so the coroutine does not depend on the row, which a reload may
    // remove meanwhile.
    if (!m_busy && row >= 0 && row < m_rules->items().size())
        detach(deleteRuleNow(m_rules->items().at(row).id));
}

void WorkflowsPageController::reload()
{
    ++m_reloadCount;
    // The flag is up only while retry() runs, so a load started later by a changed context or
    // client does not empty the lists. The raised counter is announced by the listsChanged that a
    // fresh load emits.
    m_fresh = true;
    m_load.retry();
    m_fresh = false;
}

QString WorkflowsPageController::contextId() const
{
    // Loading and saving both take the context from here, so a new record is stored under the same
    // rule by which the lists are asked. A backend without activeContext counts as "all".
    return createContextId(m_backend.activeContext ? m_backend.activeContext()
                                                   : QStringLiteral("all"));
}

// ---- lists -----------------------------------------------------------------------------

QCoro::Task<> WorkflowsPageController::load(bool fresh)
{
    const PageLoad::Ticket ticket = m_load.begin();
    if (fresh) {
        // Both lists and both states change before the single signal, so QML does not see one list
        // cleared and the other still marked as data.
        m_workflows->setItems({});
        m_rules->setItems({});
        m_workflowsState = m_rulesState = QStringLiteral("loading");
        emit listsChanged();
    }
    QPointer<WorkflowsPageController> self(this);
    // The copy keeps the functions alive in the coroutine even if the controller is destroyed
    // during an await. loadFlow is static for the same reason: it has no this to use by mistake.
    WorkflowsPageBackend backend = m_backend;
    co_await loadFlow(self, backend, ticket);
}

QCoro::Task<> WorkflowsPageController::loadFlow(QPointer<WorkflowsPageController> self,
                                                WorkflowsPageBackend backend,
                                                PageLoad::Ticket ticket)
{
    // This is the only guard before self is used, so it must be asked again after every co_await.
    // A new await needs its own check.
    auto current = [&] { return ticket.current(); };
    std::optional<ConnectionMode> mode;
    try {
        if (backend.connectionMode)
            mode = co_await backend.connectionMode();
    } catch (...) {
        // An unknown mode shows the normal page.
    }
    if (!current())
        co_return;
    // If the mode could not be read, the optional is empty and compares unequal to standalone, so
    // loading goes on as in connected mode.
    const bool standalone = mode == ConnectionMode::standalone;
    if (standalone != self->m_standalone) {
        self->m_standalone = standalone;
        emit self->stateChanged();
    }
    // Ends before the configuration is asked for, so configState and the lists keep their last
    // values.
    if (standalone)
        co_return;

    RuntimeConfig config;
    try {
        config = co_await backend.config();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // A load that has been superseded must not put its error over the state of a newer one.
        if (current())
            self->setConfigState(QStringLiteral("error"), text);
        co_return;
    }
    if (!current())
        co_return;
    if (!config.isConfigured()) {
        // The omitted error argument is empty, so the text of an earlier failure is cleared as
        // well.
        self->setConfigState(QStringLiteral("unconfigured"));
        co_return;
    }
    self->setConfigState(QStringLiteral("ready"));
    // Read once, so both lists belong to the same context even if it changes between the two
    // requests; that change starts another load through the subscription.
    const QString context = self->contextId();

    QList<AutomationListItem> workflows;
    QString workflowsError;
    try {
        const QList<Json> list = co_await backend.listWorkflows(config, context);
        for (const Json &workflow : list)
            workflows << AutomationListItem{idOf(workflow), workflowTitle(workflow),
                                            workflowStepsText(workflow), workflow};
    } catch (...) {
        workflowsError = errorText(std::current_exception());
    }
    if (!current())
        co_return;
    // A failed request leaves the local list empty, so old rows are removed and not shown beside
    // the error.
    self->m_workflows->setItems(std::move(workflows));
    self->m_workflowsError = workflowsError;
    // The error is tested first because a failed request also leaves zero rows, which would
    // otherwise read as "empty".
    self->m_workflowsState = !workflowsError.isEmpty()            ? QStringLiteral("error")
                             : self->m_workflows->rowCount() == 0 ? QStringLiteral("empty")
                                                                  : QStringLiteral("data");
    // Announced before the rules are requested, so the workflows appear without waiting for them.
    // A failure above does not stop the rules from loading.
    emit self->listsChanged();

    QList<AutomationListItem> rules;
    QString rulesError;
    try {
        const QList<Json> list = co_await backend.listRules(config, context);
        for (const Json &rule : list) {
            // Monitoring thresholds and other shapes belong to other pages.
            if (isAutomationRule(rule))
                rules << AutomationListItem{idOf(rule), ruleTitle(rule), ruleTriggerText(rule),
                                            rule};
        }
    } catch (...) {
        rulesError = errorText(std::current_exception());
    }
    if (!current())
        co_return;
    self->m_rules->setItems(std::move(rules));
    self->m_rulesError = rulesError;
    // Rows are counted after the filter: three rules from the daemon, none of them an automation
    // rule, give "empty".
    self->m_rulesState = !rulesError.isEmpty()            ? QStringLiteral("error")
                         : self->m_rules->rowCount() == 0 ? QStringLiteral("empty")
                                                          : QStringLiteral("data");
    emit self->listsChanged();
}

void WorkflowsPageController::setConfigState(const QString &state, const QString &error)
{
    // Both values are compared, so a second failure with another text still notifies, while an
    // identical result does not.
    if (m_configState == state && m_configError == error)
        return;
    m_configState = state;
    m_configError = error;
    emit stateChanged();
}

void WorkflowsPageController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

// ---- operations ------------------------------------------------------------------------

QCoro::Task<> WorkflowsPageController::createRuleNow(RuleEditorFields fields)
{
    // A blank name ends here, before an id is made or the page turns busy.
    const RuleEditorFields trimmed = fields.trimmed();
    if (trimmed.name.isEmpty())
        co_return;
    const QString id = m_backend.newId ? m_backend.newId() : QString();
    auto upsert = m_backend.upsertRule;
    // The request captures copies and not this, so it stays usable if the controller goes away
    // while the configuration is loading.
    Save request = [upsert, trimmed, id](RuntimeConfig config, QString context) -> QCoro::Task<> {
        const Json definition = ruleDefinition(trimmed);
        co_await upsert(config, context, definition, id, trimmed.name);
    };
    const QString failure = QStringLiteral("Failed to create rule: ");
    const QString unknown =
        QStringLiteral("The runtime did not answer in time, so the rule may have been created. "
                       "The list is reloaded: check it before creating the rule again.");
    co_await saveThenReload(request, failure, unknown);
}

QCoro::Task<> WorkflowsPageController::saveWorkflowNow(WorkflowDraft draft)
{
    auto create = m_backend.createWorkflow;
    Save request = [create, draft](RuntimeConfig config, QString context) -> QCoro::Task<> {
        const Json definition = workflowDefinition(draft);
        // The id that createWorkflow returns is not needed, because the reload fetches the stored
        // record.
        co_await create(config, context, definition, draft.id, draft.name);
    };
    const QString failure = QStringLiteral("Failed to save workflow: ");
    const QString unknown =
        QStringLiteral("The runtime did not answer in time, so the workflow may have been saved. "
                       "The list is reloaded: check it before saving again.");
    co_await saveThenReload(request, failure, unknown);
}

QCoro::Task<> WorkflowsPageController::saveThenReload(Save request, QString failurePrefix,
                                                      QString unknownText)
{
    QPointer<WorkflowsPageController> self(this);
    WorkflowsPageBackend backend = m_backend;
    // QCoro tasks start running at once, so busy is already set when createRule or saveWorkflow
    // returns, and a second press is turned away.
    setBusy(true);
    bool reloadLists = false;
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        if (!self)
            co_return;
        // Taken after the configuration arrived, so the record goes to the context active when the
        // request is sent, not when the button was pressed.
        const QString context = self->contextId();
        co_await request(config, context);
        reloadLists = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // "Failed" would invite a second save of one the daemon may be storing right now.
        reloadLists = outcomeUnknown(error);
        // A refused request shows the prefix with the error and leaves the lists alone; an
        // unanswered one shows the longer text and goes on to reload.
        if (self)
            showWorkflowsSnackBar(reloadLists ? unknownText : failurePrefix + errorText(error));
    }
    if (!self)
        co_return;
    // Called while busy still holds, so adding, saving and deleting stay blocked until the reload
    // has been started.
    if (reloadLists)
        self->reload();
    self->setBusy(false);
}

QCoro::Task<> WorkflowsPageController::runWorkflowNow(QString id)
{
    QPointer<WorkflowsPageController> self(this);
    WorkflowsPageBackend backend = m_backend;
    try {
        // Uses the configuration the page shows, unlike a save, which reads it afresh from the
        // store.
        const RuntimeConfig config = co_await backend.config();
        co_await backend.runWorkflow(config, id);
    } catch (...) {
        // A failed run shows nothing.
        co_return;
    }
    // Reached only when the call returned without an exception; it reports the start, not the end,
    // of the workflow.
    if (self)
        showWorkflowsSnackBar(QStringLiteral("Workflow started"));
}

QCoro::Task<> WorkflowsPageController::deleteRuleNow(QString id)
{
    QPointer<WorkflowsPageController> self(this);
    WorkflowsPageBackend backend = m_backend;
    setBusy(true);
    bool deleted = false;
    try {
        const RuntimeConfig config = co_await backend.config();
        co_await backend.deleteRule(config, id);
        deleted = true;
    } catch (...) {
        // A failed delete shows nothing and keeps the list.
    }
    // The controller may have been destroyed during either await, and the rest changes its
    // members.
    if (!self)
        co_return;
    if (deleted)
        self->reload();
    // Runs after a failure too; otherwise the page would go on refusing new saves and deletes.
    self->setBusy(false);
}

} // namespace kestrune
