// The workflows and scenes pages' controllers over the production backends, against the
// Node.js test daemon: listing, creating and deleting rules, running and saving workflows,
// and activating scenes whose actions change the devices' states.
#include "automation_harness.h"

#include "core/common/errors.h"
#include "core/runtime/connection_mode_store.h"
#include "core/runtime/http_client.h"
#include "core/runtime/runtime_api_client.h"
#include "core/services/active_context.h"
#include "modules/automation/scenes_page_controller.h"
#include "modules/automation/workflows_page_controller.h"
#include "shared/pages/page_load.h"
#include "shared/widgets/kestrune_messenger.h"

#include "test_main.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Keeps the model's row order, so comparing the result with a list checks the order of the rows as
// well as which ones are there.
QStringList ids(const AutomationListModel *model)
{
    QStringList list;
    for (const AutomationListItem &item : model->items())
        list << item.id;
    return list;
}

QStringList titles(const AutomationListModel *model)
{
    QStringList list;
    for (const AutomationListItem &item : model->items())
        list << item.title;
    return list;
}

// A scene step with just a device and an action; the other fields of the step keep their defaults.
SceneStep step(const QString &resourceId, const QString &action)
{
    SceneStep s;
    s.resourceId = resourceId;
    s.action = action;
    return s;
}

// Reads the local store, not the daemon, so a true result also shows that the store has caught up
// with the device. A resource the store doesn't hold and a state without "on" both come back as
// false.
bool resourceOn(Container &container, const QString &id)
{
    auto repository = container.read(resourceRepositoryProvider);
    const auto resource = await(repository->getById(id));
    return resource && resource->state.value("on", false);
}

} // namespace

// Qt Test runs the private slots as cases, and a slot named like a case plus "_data" supplies its
// rows. Harnesses and pages are locals of the case, so they are gone before cleanup() stops the
// daemon they talk to.
class AutomationDaemonTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AutomationDaemon> m_daemon;

    // The body of the latest recorded request whose "METHOD path" equals the line: a later match
    // overwrites an earlier one. With no match the object is empty and its values read as empty
    // strings or false. The record reaches back to the last clearRequests().
    QJsonObject lastBody(const QString &line)
    {
        QJsonObject body;
        for (const QJsonObject &r : m_daemon->requests()) {
            if (r.value("method").toString() + QLatin1Char(' ') + r.value("path").toString() ==
                line)
                body = r.value("body").toObject();
        }
        return body;
    }

private Q_SLOTS:
    // The snack bars the pages show reach a host; this test stands in for it.
    void initTestCase() { KestruneMessenger::instance()->attachHost(); }
    void cleanupTestCase() { KestruneMessenger::instance()->detachHost(); }
    void init()
    {
        // A fresh daemon per case: rules, workflows and states start as seeded.
        m_daemon = std::make_unique<AutomationDaemon>();
        // An empty url means there is no daemon to talk to. A failure in init() makes Qt Test skip
        // the case itself, so the cases don't check this again.
        QVERIFY(m_daemon->isRunning());
    }
    void cleanup() { m_daemon.reset(); }

    void listsTheAutomationOfTheCreatingContext()
    {
        AutomationHarness h(m_daemon->url());
        // The listing below depends on this starting value: "all" is not sent to the daemon as it
        // is, the requests name "personal" instead.
        QCOMPARE(h.container.read(activeContextProvider), QStringLiteral("all"));
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.rulesState(), QStringLiteral("data"));
        QCOMPARE(page.configState(), QStringLiteral("ready"));
        // "all" lists the context "personal"; monitoring thresholds are not rules here.
        QCOMPARE(ids(page.rules()), (QStringList{"rule-critical-alert-lights", "rule-porch-motion",
                                                 "rule-nightly-tv-off"}));
        // Row 2 is rule-nightly-tv-off, the last of the three ids above; its schedule appears in
        // the subtitle unchanged.
        QCOMPARE(page.rules()->items().at(2).subtitle,
                 QStringLiteral("Trigger: schedule 0 1 * * *"));
        QCOMPARE(ids(page.workflows()), (QStringList{"wf-good-night", "wf-holiday"}));
        QCOMPARE(page.workflows()->items().at(0).subtitle, QStringLiteral("4 step(s)"));
        // The rule listing must carry the context in its query, since the rows alone would not
        // show whether the daemon or the page did the filtering.
        for (const QJsonObject &r : m_daemon->requests()) {
            if (r.value("path").toString().endsWith("/rules"))
                QCOMPARE(r.value("query").toObject().value("context_id").toString(),
                         QStringLiteral("personal"));
        }

        // The page is already open and is not told to reload: it has to follow the change of
        // context by itself. The lists arrive later, hence the polling.
        await(h.container.notifier(activeContextProvider)->set(QStringLiteral("work")));
        QTRY_COMPARE(ids(page.workflows()), QStringList{"wf-restart-media"});
        // "work" has a workflow but no rules, so the two lists of one page end in different
        // states, and a list without rows is "empty", not "data".
        QTRY_COMPARE(page.rulesState(), QStringLiteral("empty"));
    }

    void retryReadsAFailedConfigurationAgain()
    {
        AutomationHarness h(m_daemon->url());
        // Set before the page is made, so that its first read of the configuration is the one that
        // fails.
        h.storage->setReadError(std::make_exception_ptr(StateError(QStringLiteral("locked"))));
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.configState(), QStringLiteral("error"));
        // The keychain answers again: Retry reads the configuration anew and lists.
        h.storage->setReadError(nullptr);
        // One call has to repeat the whole chain, first the configuration and then the lists,
        // because the failed first load never got as far as the rules.
        page.reload();
        QTRY_COMPARE(page.configState(), QStringLiteral("ready"));
        QTRY_COMPARE(page.rulesState(), QStringLiteral("data"));
        QCOMPARE(page.rules()->rowCount(), 3);
    }

    void createsARuleAndReloads()
    {
        AutomationHarness h(m_daemon->url());
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.rulesState(), QStringLiteral("data"));
        QSignalSpy editors(&page, &WorkflowsPageController::ruleEditorRequested);
        // The camera's id given here is what the prefilled rule is built from; it turns up again
        // as the condition's value in the request checked below.
        page.setRoute(QStringLiteral("x"), QStringLiteral("camera-front-door"), QString(), false);
        QCOMPARE(page.currentTab(), 1);
        // The prefill is used up by the first call, so the second one opens no further editor and
        // the spy counts one signal.
        page.openCameraPrefill();
        page.openCameraPrefill();
        QCOMPARE(editors.size(), 1);
        QVariantMap fields = editors.at(0).at(0).toMap();
        QCOMPARE(fields.value("name").toString(), QStringLiteral("When camera.motion on camera"));
        // The spaces around the id are deliberate: the body sent must hold "light-garden-path"
        // without them.
        fields["actionResourceId"] = QStringLiteral(" light-garden-path ");
        fields["action"] = QStringLiteral("light.on");

        // The signal carries the fields as a map, while createRuleNow() takes them as a struct, so
        // they are copied over the way a filled-in editor would hand them back.
        RuleEditorFields f;
        f.name = fields.value("name").toString();
        f.eventType = fields.value("eventType").toString();
        f.conditionField = fields.value("conditionField").toString();
        f.conditionValue = fields.value("conditionValue").toString();
        f.actionResourceId = fields.value("actionResourceId").toString();
        f.action = fields.value("action").toString();
        // Waiting for the save makes busy() and reloadCount() safe to compare at once. The new row
        // depends on the list being read again, so it is polled for: three seeded rules and this
        // one make 4.
        await(page.createRuleNow(f));
        QVERIFY(!page.busy());
        QCOMPARE(page.reloadCount(), 1);
        QTRY_COMPARE(page.rules()->rowCount(), 4);

        const QJsonObject body = lastBody(QStringLiteral("POST /api/v1/rules"));
        // The id is part of the request, so it is chosen on this side before the daemon answers.
        QCOMPARE(body.value("id").toString().size(), 36);
        // The active context is still "all", which can't own a rule; a new one goes to "personal",
        // the same context the listing uses.
        QCOMPARE(body.value("context_id").toString(), QStringLiteral("personal"));
        QCOMPARE(body.value("enabled").toBool(), true);
        const QJsonObject definition = body.value("definition").toObject();
        QCOMPARE(
            definition.value("conditions").toArray().at(0).toObject().value("value").toString(),
            QStringLiteral("camera-front-door"));
        QCOMPARE(
            definition.value("actions").toArray().at(0).toObject().value("resource_id").toString(),
            QStringLiteral("light-garden-path"));

        // A blank name sends nothing.
        m_daemon->clearRequests();
        // The record was cleared just above because the POST of the first save would otherwise
        // still be found. A name made up of spaces counts as blank.
        f.name = QStringLiteral("   ");
        await(page.createRuleNow(f));
        QVERIFY(!m_daemon->requestLines().contains(QStringLiteral("POST /api/v1/rules")));
    }

    // The path picks both the request that fails and the kind of save the case makes; the prefix
    // is how the message has to begin.
    void aRefusedSaveSaysWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("rule") << "/api/v1/rules"
                              << "Failed to create rule: ";
        QTest::newRow("workflow") << "/api/v1/workflows"
                                  << "Failed to save workflow: ";
    }
    void aRefusedSaveSaysWhy()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        AutomationHarness h(m_daemon->url());
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.rulesState(), QStringLiteral("data"));
        // The workflow row opens row 1 of this list for editing, so the list must have arrived
        // first.
        QTRY_COMPARE(page.workflowsState(), QStringLiteral("data"));
        // From here on a POST to this path gets status 500 with an error object. Its message,
        // "Disk full", has to reach the user behind the prefix.
        m_daemon->call("POST", QStringLiteral("/__test/faults"),
                       {{"path", path},
                        {"method", "POST"},
                        {"status", 500},
                        {"body", QJsonObject{{"error", QJsonObject{{"code", "boom"},
                                                                   {"message", "Disk full"}}}}}});
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // Leaves just the saves in the record, so that the count of 1 below means one save was
        // sent.
        m_daemon->clearRequests();
        // Pressed twice: the second press, while the first save runs, sends nothing, so the one
        // refusal shown is the whole story.
        for (int press = 0; press < 2; ++press) {
            if (path.endsWith(QStringLiteral("/rules"))) {
                // Starts the save and returns without waiting. Nothing in the loop waits either,
                // so the second press meets the first save still under way.
                page.createRule({{"name", "Lights"}});
            } else {
                // The editor is opened and renamed once; the second press saves the same open
                // editor again.
                if (press == 0) {
                    page.editWorkflow(1);
                    page.workflowEditor()->setName(QStringLiteral("Holiday lights"));
                }
                page.saveWorkflow();
            }
        }
        QTRY_VERIFY(!page.busy());
        QCOMPARE(m_daemon->requestLines().count(QStringLiteral("POST ") + path), 1);
        QCOMPARE(snacks.size(), 1);
        QVERIFY2(snacks.at(0).at(0).toString().startsWith(prefix),
                 qPrintable(snacks.at(0).at(0).toString()));
        QVERIFY(snacks.at(0).at(0).toString().contains("Disk full"));
        QVERIFY(!page.busy());
        // A refusal is a known outcome: nothing changed on the daemon, so the lists are not read
        // again.
        QCOMPARE(page.reloadCount(), 0);
        // The name typed in the editor must not leak into the list: row 1 still reads "Holiday
        // mode", not "Holiday lights".
        QCOMPARE(titles(page.workflows()), (QStringList{"Good night", "Holiday mode"}));
    }

    // The daemon carries the save out but answers after the receive limit: the page cannot
    // know the outcome, says so instead of "Failed", and reloads for the user to look.
    void anUnansweredSaveMayHaveBeenMade_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("what");
        QTest::newRow("rule") << "/api/v1/rules"
                              << "the rule may have been created";
        QTest::newRow("workflow") << "/api/v1/workflows"
                                  << "the workflow may have been saved";
    }
    void anUnansweredSaveMayHaveBeenMade()
    {
        QFETCH(QString, path);
        QFETCH(QString, what);
        AutomationHarness h(m_daemon->url());
        HttpClientOptions options;
        // Far below the 60-second delay set on the daemon, so the client gives up first. The
        // client is replaced in the container before the page's backend is made from it.
        options.receiveTimeout = std::chrono::seconds(2);
        h.container.overrideWithValue(runtimeApiClientProvider, std::make_shared<RuntimeApiClient>(
                                                                    createHttpClient(options)));
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.rulesState(), QStringLiteral("data"));
        QTRY_COMPARE(page.workflowsState(), QStringLiteral("data"));
        m_daemon->call("POST", QStringLiteral("/__test/faults"),
                       {{"path", path}, {"method", "POST"}, {"delay_ms", 60000}, {"times", 1}});
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        m_daemon->clearRequests();
        // Taken before the save, so that the check below measures the reload this save causes.
        const int reloads = page.reloadCount();
        if (path.endsWith(QStringLiteral("/rules"))) {
            page.createRule({{"name", "Lights"}});
        } else {
            page.editWorkflow(1);
            page.workflowEditor()->setName(QStringLiteral("Holiday lights"));
            page.saveWorkflow();
        }
        // The wait lies between the two times: longer than the 2-second limit, so the timeout can
        // be reported, and shorter than the 60-second delay, so the message can't stem from the
        // daemon's late answer.
        QTRY_VERIFY_WITH_TIMEOUT(!snacks.isEmpty(), 30000);
        const QString text = snacks.first().first().toString();
        QVERIFY2(text.contains(what) && !text.startsWith(QStringLiteral("Failed")),
                 qPrintable(text));
        // Unlike a refused save, which reloads nothing, an unknown outcome reloads once.
        QCOMPARE(page.reloadCount(), reloads + 1);
        QTRY_VERIFY(!page.busy());
        QTRY_COMPARE(page.workflowsState(), QStringLiteral("data"));
        QCOMPARE(snacks.size(), 1);
        // The save is not repeated on its own after the timeout: it may have been carried out, and
        // a second POST could make it twice.
        QCOMPARE(m_daemon->requestLines().count(QStringLiteral("POST ") + path), 1);
    }

    void runsEditsAndDeletes()
    {
        AutomationHarness h(m_daemon->url());
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.workflowsState(), QStringLiteral("data"));
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        await(page.runWorkflowNow(QStringLiteral("wf-good-night")));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Workflow started"));
        QVERIFY(m_daemon->requestLines().contains("POST /api/v1/workflows/wf-good-night/run"));

        // Edit the holiday workflow (disabled on the daemon): saved enabled, trigger kept.
        QSignalSpy editors(&page, &WorkflowsPageController::workflowEditorRequested);
        // Row 1 is wf-holiday, the second of the two seeded workflows.
        page.editWorkflow(1);
        QCOMPARE(editors.size(), 1);
        WorkflowEditorModel *editor = page.workflowEditor();
        editor->setName(QStringLiteral("Holiday lights"));
        // The workflow already has a delay at index 0, so the new step lands at index 1, the index
        // filled in next. Its action is left alone, and the "switch.off" in the saved body is the
        // editor's default.
        editor->addStep();
        editor->setText(1, QStringLiteral("resource_id"), QStringLiteral("light-living-lamp"));
        await(page.saveWorkflowNow(editor->result()));
        const QJsonObject body = lastBody(QStringLiteral("POST /api/v1/workflows"));
        // The id stays the same, so the POST replaces the workflow: the list below still has two
        // titles, the second one changed.
        QCOMPARE(body.value("id").toString(), QStringLiteral("wf-holiday"));
        QCOMPARE(body.value("enabled").toBool(), true);
        // Comparing bytes works because QJsonObject keeps its keys sorted, so the compact text
        // doesn't depend on the order in which they were set.
        QCOMPARE(
            QJsonDocument(body.value("definition").toObject()).toJson(QJsonDocument::Compact),
            QByteArray(
                R"({"steps":[{"delay_seconds":1,"type":"delay"},{"action":"switch.off","resource_id":"light-living-lamp"}],"trigger":{"type":"manual"}})"));
        QTRY_COMPARE(titles(page.workflows()), (QStringList{"Good night", "Holiday lights"}));

        await(page.deleteRuleNow(QStringLiteral("rule-porch-motion")));
        QTRY_COMPARE(ids(page.rules()),
                     (QStringList{"rule-critical-alert-lights", "rule-nightly-tv-off"}));
        // A failed delete (already gone) keeps the list and reloads nothing.
        const int reloads = page.reloadCount();
        // The rule was deleted a moment ago, so this request fails on the daemon.
        await(page.deleteRuleNow(QStringLiteral("rule-porch-motion")));
        QCOMPARE(page.reloadCount(), reloads);
    }

    void standaloneAndUnconfiguredRequestNothing()
    {
        AutomationHarness h(m_daemon->url());
        auto store = h.container.read(runtimeConfigStoreProvider);
        // Sets no more than the switch and the url; the rest keeps its defaults, and the page
        // treats that as unconfigured even though it is enabled.
        RuntimeConfig config;
        config.enabled = true;
        config.url = m_daemon->url();
        await(store->saveForUser(QStringLiteral("u1"), config));
        m_daemon->clearRequests();
        {
            // Lives in its own block so that it is gone before the mode changes. The record is not
            // cleared afterwards, so the final check covers the requests of both pages.
            WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
            QTRY_COMPARE(page.configState(), QStringLiteral("unconfigured"));
        }
        auto modes = h.container.read(connectionModeStoreProvider);
        await(modes->save(ConnectionMode::standalone));
        // The mode was written straight to the store, so the provider has to be dropped for the
        // next page to read the saved value.
        h.container.invalidate(connectionModeProvider);
        WorkflowsPageController page(WorkflowsPageBackend::fromContainer(h.container));
        QTRY_VERIFY(page.standalone());
        // Its load has ended: whatever it asked the daemon has been asked.
        QTRY_COMPARE(PageLoad::workInProgress(), 0);
        // Just the product's own paths count here; requests to the control interface are left out
        // of the check.
        QVERIFY2(m_daemon->requestLines().filter("/api/v1/").isEmpty(),
                 qPrintable(m_daemon->requestLines().join(", ")));
    }

    void activatingAScene()
    {
        AutomationHarness h(m_daemon->url());
        auto scenes = h.container.read(sceneRepositoryProvider);
        SceneModel evening;
        evening.id = QStringLiteral("scene-evening");
        evening.contextId = QStringLiteral("personal");
        evening.name = QStringLiteral("Evening");
        evening.steps = {step("light-living-lamp", "light.on"),
                         step("switch-tv-plug", "switch.off")};
        evening.createdAt = evening.updatedAt = DateTime::nowUtc();
        // A copy, so it stays in "personal"; only the id, name and steps differ.
        SceneModel kettle = evening;
        kettle.id = QStringLiteral("scene-kettle");
        kettle.name = QStringLiteral("Breakfast");
        // The order matters: the first step succeeds, the second meets the offline plug, and the
        // third would switch off the lamp that the evening scene has switched on, which makes a
        // step sent by mistake visible.
        kettle.steps = {step("light-kitchen-strip", "switch.off"),
                        step("switch-kettle-plug", "switch.on"),
                        step("light-living-lamp", "light.off")};
        SceneModel work = evening;
        work.id = QStringLiteral("scene-work");
        work.contextId = QStringLiteral("work");
        work.name = QStringLiteral("Office");
        // Stored before the page is made, so its first load finds all three.
        await(scenes->upsert(evening));
        await(scenes->upsert(kettle));
        await(scenes->upsert(work));

        ScenesPageController page(ScenesPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.status(), QStringLiteral("data"));
        // Here "all" does show every context, the "work" scene included, unlike the workflows
        // page, which asks for "personal" alone.
        QCOMPARE(page.scenes()->rowCount(), 3);
        await(h.container.notifier(activeContextProvider)->set(QStringLiteral("personal")));
        // The scene in "work" drops out, and evening and kettle remain.
        QTRY_COMPARE(page.scenes()->rowCount(), 2);

        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        await(page.activateNow(evening));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(),
                 QString::fromUtf8("Activated \u201CEvening\u201D (2 steps)"));
        // The mark of the running scene is cleared once the activation has ended.
        QVERIFY(page.activatingId().isEmpty());
        // Each action synchronised the store: the devices' new states are there.
        QVERIFY(resourceOn(h.container, "light-living-lamp"));
        QVERIFY(!resourceOn(h.container, "switch-tv-plug"));

        // The offline kettle stops the scene; the lamp is never sent its step.
        m_daemon->clearRequests();
        await(page.activateNow(kettle));
        QCOMPARE(snacks.size(), 2);
        // The count is of steps completed, not tried: the kitchen strip went through and the
        // kettle failed, hence 1 of 3.
        QVERIFY2(snacks.at(1).at(0).toString().startsWith("Activate stopped after 1/3 steps: "),
                 qPrintable(snacks.at(1).at(0).toString()));
        QVERIFY(snacks.at(1).at(0).toString().contains("Kettle plug is offline"));
        // Two requests for one completed step: the kettle's action was sent as well and refused,
        // and the lamp's was not sent.
        QCOMPARE(m_daemon->requestLines().filter("POST /api/v1/actions").size(), 2);
        // Still on from the evening scene, as the step that would switch it off was not reached.
        QVERIFY(resourceOn(h.container, "light-living-lamp"));

        // A scene without steps is answered with a message of its own rather than "Activated" with
        // a count of 0.
        SceneModel empty = evening;
        empty.steps.clear();
        await(page.activateNow(empty));
        QCOMPARE(snacks.at(2).at(0).toString(), QStringLiteral("Scene has no steps"));
    }

    void savingAndDeletingScenesThroughTheEditor()
    {
        AutomationHarness h(m_daemon->url());
        // The store's resources come from a synchronisation with the daemon.
        h.sync();
        ScenesPageController page(ScenesPageBackend::fromContainer(h.container));
        QTRY_COMPARE(page.status(), QStringLiteral("empty"));
        QSignalSpy editors(&page, &ScenesPageController::sceneEditorRequested);
        // Passing no scene opens the editor for a new one.
        await(page.openEditorNow(std::nullopt));
        QCOMPARE(editors.size(), 1);
        SceneEditorModel *editor = page.sceneEditor();
        QVERIFY(editor->resourceLabels().size() > 10);
        editor->setName(QStringLiteral("Night"));
        editor->addStep();
        // Takes no argument: it saves what the page's own scene editor holds at that moment.
        await(page.saveSceneNow());
        // A second press on the closing editor stores no copy: the delete below empties the list.
        await(page.saveSceneNow());
        QTRY_COMPARE(page.status(), QStringLiteral("data"));
        // The active context is "all", so the new scene is stored under "personal", as new rules
        // are.
        QCOMPARE(page.scenes()->scenes().at(0).contextId, QStringLiteral("personal"));
        QCOMPARE(page.scenes()->scenes().at(0).steps.size(), 1);
        // Returns without waiting for the deletion, so the empty list is polled for.
        page.deleteScene(page.scenes()->scenes().at(0).id);
        QTRY_COMPARE(page.status(), QStringLiteral("empty"));
    }
};

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included here,
// after the class definition; without it the meta-object code would be missing at link time.
KESTRUNE_TEST(AutomationDaemonTest)
#include "tst_automation_daemon.moc"
