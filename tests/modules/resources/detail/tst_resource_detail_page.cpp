/*
 * Drives the resource detail controller and its topology, areas and state-control panels from Qt
 * Test, checking the texts, lists, signals and stored rows they produce. Before each test a new
 * harness supplies the store, the fake server and the backend, and two stubs put their closures
 * into that backend. The stubs keep their state behind shared pointers, so a test can change the
 * connection, the result or the failure after a controller is built. Tests await a coroutine where
 * they hold its task, and poll with the QTRY macros where the work finishes later on the event
 * loop.
 */
#include "detail_harness.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/app_database.h"
#include "modules/resources/detail/resource_areas_panel_controller.h"
#include "modules/resources/detail/resource_detail_controller.h"
#include "modules/resources/detail/resource_state_control_panel_controller.h"
#include "modules/resources/detail/resource_topology_panel_controller.h"
#include "shared/widgets/kestrune_messenger.h"

#include "test_main.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kestrune;
using test::await;
using test::DetailHarness;
using test::FakeReply;
using test::Route;

namespace {

/// A connection status the tests set, with the listeners the panels register.
struct ConnectionStub
{
    // Held by shared pointer so that the closure in the backend and this stub see one value: a
    // later set() reaches controllers that are already built.
    std::shared_ptr<RuntimeConnectionStatus> status =
        std::make_shared<RuntimeConnectionStatus>(RuntimeConnectionStatus::connected);
    std::shared_ptr<QList<std::function<void()>>> listeners =
        std::make_shared<QList<std::function<void()>>>();

    // The closures capture copies of the pointers and not the stub itself, so assigning a new stub
    // leaves closures from an earlier install on the old state.
    void install(ResourceDetailBackend &backend) const
    {
        auto s = status;
        auto l = listeners;
        backend.connectionStatus = [s] { return *s; };
        // The returned handle is empty, so dropping it removes nothing from the list. Call set()
        // only while the controllers that registered are alive.
        backend.listenConnection = [l](std::function<void()> onChange) -> std::shared_ptr<void> {
            l->append(onChange);
            return {};
        };
    }
    // The status is written before the listeners run, because they read it back through the
    // backend. They run synchronously, so a test can check the outcome on the next line.
    void set(RuntimeConnectionStatus next) const
    {
        *status = next;
        // A listener must not register another one here: the append could reallocate the list
        // while it is being walked.
        for (const auto &listener : std::as_const(*listeners))
            listener();
    }
};

/// Answers actions with a fixed result or failure and records what was asked.
struct ActionStub
{
    // One object per call with resource_id, action and params, in call order, so tests can compare
    // a whole request at once.
    std::shared_ptr<QList<Json>> calls = std::make_shared<QList<Json>>();
    std::shared_ptr<Json> result = std::make_shared<Json>(Json::object());
    // A null pointer means success. Once set, the failure is thrown for each later call until the
    // pointer is cleared or the stub is replaced.
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();

    void install(ResourceDetailBackend &backend) const
    {
        auto c = calls;
        auto r = result;
        auto f = failure;
        backend.executeAction = [c, r, f](QString resourceId, QString action,
                                          Json params) -> QCoro::Task<Json> {
            // Recorded before the failure check, so a refused action counts as a call too;
            // controlsLoadAndApply relies on that when it reads the params of a failed change.
            c->append(Json::object({{"resource_id", json::ss(resourceId)},
                                    {"action", json::ss(action)},
                                    {"params", params}}));
            // Thrown inside the coroutine, so the exception is kept in the task and surfaces where
            // the caller awaits it, not where it calls executeAction.
            if (*f)
                std::rethrow_exception(*f);
            co_return *r;
        };
    }
};

} // namespace

/// The detail page's controller and its panels over a real store; daemon calls go to a fake
/// server, actions to a recording stand-in.
class ResourceDetailPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DetailHarness> m_h;
    ConnectionStub m_connection;
    ActionStub m_actions;

    // Returns only when the load has finished, so callers can read the controller at once without
    // polling. Seed the resource first, or the load ends in the not-found state.
    std::unique_ptr<ResourceDetailController> page(const QString &id)
    {
        auto controller = std::make_unique<ResourceDetailController>(m_h->backend);
        controller->setResourceId(id);
        await(controller->loadResource());
        return controller;
    }

private Q_SLOTS:
    // The messenger is one instance shared by the tests, so its host is attached once around the
    // whole run. Tests that count messages make their own spy just before the step they check.
    void initTestCase() { KestruneMessenger::instance()->attachHost(); }
    void cleanupTestCase() { KestruneMessenger::instance()->detachHost(); }

    // Runs before each test and each data row. Replacing the stubs drops calls, failures and
    // listeners left by the previous run.
    void init()
    {
        m_h = std::make_unique<DetailHarness>();
        m_h->countSyncs();
        m_connection = ConnectionStub();
        m_actions = ActionStub();
        // Installing comes after both the new harness and the new stubs: earlier, the closures
        // would go to the old backend or hold the old shared state.
        m_connection.install(m_h->backend);
        m_actions.install(m_h->backend);
    }
    // Controllers local to a test are already destroyed here, which matters because they were
    // built on this harness's backend.
    void cleanup() { m_h.reset(); }

    void showsTheResourceAndTitlesTheShell()
    {
        m_h->configure();
        // Mixed on purpose: the two dotted capabilities come out as functions, the two plain ones
        // as capability words.
        ResourceModel lamp = DetailHarness::resource(
            "lamp", "light", {"light.on", "light.off", "PTZ", "monitoring"});
        lamp.name = QStringLiteral("Desk lamp");
        lamp.metadata = Json::parse(R"({"provider":"Home Assistant","area":"Office"})");
        lamp.state = Json::parse(R"({"on":true,"brightness":40,"Zone":"b","alpha":{"x":1}})");
        m_h->seed(lamp);

        auto controller = page(QStringLiteral("lamp"));
        // Synchronised first, since the connection is configured.
        QCOMPARE(*m_h->syncs, 1);
        QVERIFY(!controller->loading());
        QCOMPARE(controller->name(), QStringLiteral("Desk lamp"));
        QCOMPARE(controller->headerText(), QStringLiteral("light · Home Assistant · Office"));
        // State rows by key in code-unit order; texts as they are, other values in text form.
        QStringList keys;
        // Each row is flattened to "key=value" so one comparison covers both content and order.
        // 'Z' (0x5A) is below 'a' (0x61), so Zone precedes alpha, and the nested {"x":1} reads as
        // {x: 1}.
        for (const QVariant &row : controller->stateRows())
            keys << row.toMap().value("key").toString() + "=" +
                        row.toMap().value("value").toString();
        QCOMPARE(keys, (QStringList{"Zone=b", "alpha={x: 1}", "brightness=40", "on=true"}));
        // Upper case sorts first among the capability words.
        QCOMPARE(controller->capabilityWords(), (QStringList{"PTZ", "monitoring"}));
        QCOMPARE(controller->functions().size(), 2);
        // light.on was seeded before light.off, yet "Turn off" is expected first, so the list does
        // not keep the seeded order.
        QCOMPARE(controller->functions().first().toMap().value("label").toString(),
                 QStringLiteral("Turn off"));

        // The top bar carries the name once the page has loaded, and loses it when it closes.
        QTRY_COMPARE(m_h->backend.shellTitle(), std::optional<QString>("Desk lamp"));
        // Destroying the controller is what gives the title back. The result is polled because the
        // change may need a turn of the event loop.
        controller.reset();
        QTRY_COMPARE(m_h->backend.shellTitle(), std::nullopt);
    }

    void unknownResourceIsNotFound()
    {
        // A title is set beforehand so that the empty one at the end proves it was cleared, not
        // merely never set.
        m_h->backend.setShellTitle(QStringLiteral("Old title"));
        auto controller = page(QStringLiteral("missing"));
        QVERIFY(controller->notFound());
        QVERIFY(!controller->hasResource());
        // Not configured: nothing synchronised; the override is cleared for the page's title.
        QCOMPARE(*m_h->syncs, 0);
        QTRY_COMPARE(m_h->backend.shellTitle(), std::nullopt);
    }

    void emptyStateShowsTheSummary()
    {
        ResourceModel camera = DetailHarness::resource("cam", "camera");
        camera.state = Json::object();
        m_h->seed(camera);
        auto controller = page(QStringLiteral("cam"));
        QVERIFY(controller->stateRows().isEmpty());
        // Only the start is compared, which leaves the wording of the summary itself free to
        // change.
        QVERIFY(controller->emptyStateText().startsWith(
            QStringLiteral("No state available · summary: ")));
        QVERIFY(controller->capabilityWords().isEmpty());
    }

    void functionRuleFollowsTheConnection()
    {
        m_h->seed(DetailHarness::resource("plain", "sensor"));
        auto controller = page(QStringLiteral("plain"));
        // Created after the load, so the count of 3 below covers just the three status changes:
        // error, disconnected and connecting.
        QSignalSpy changed(controller.get(), &ResourceDetailController::connectionChanged);
        // An error status still leaves functions available, and the empty text then speaks of the
        // resource. Only the disconnected status below turns it into a request to connect.
        m_connection.set(RuntimeConnectionStatus::error);
        QVERIFY(controller->functionsAvailable());
        QCOMPARE(controller->noFunctionsText(),
                 QStringLiteral("No executable functions for this resource."));
        m_connection.set(RuntimeConnectionStatus::disconnected);
        QVERIFY(!controller->functionsAvailable());
        QCOMPARE(controller->noFunctionsText(),
                 QStringLiteral("Connect to the runtime to run functions."));
        m_connection.set(RuntimeConnectionStatus::connecting);
        QVERIFY(controller->connecting());
        QCOMPARE(changed.count(), 3);
        // A camera that streams shows the stream block and keeps its refresh out of the list.
        m_h->seed(DetailHarness::resource("cam", "camera", {"camera.stream", "camera.snapshot"}));
        // The same controller is moved to another resource; the new id needs its own load before
        // the lists are read.
        controller->setResourceId(QStringLiteral("cam"));
        await(controller->loadResource());
        QVERIFY(controller->showsInlineStream());
        // Two capabilities go in and one function comes out: camera.stream is left to the stream
        // block and camera.snapshot stays.
        QCOMPARE(controller->functions().size(), 1);
        QCOMPARE(controller->functions().first().toMap().value("id").toString(),
                 QStringLiteral("camera.snapshot"));
    }

    void actionTexts_data()
    {
        QTest::addColumn<QString>("action");
        // 0 lets the action succeed, 1 throws a RuntimeApiException and 2 a StateError.
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("snack");
        QTest::newRow("labelled") << "switch.on" << 0 << "Turn on completed";
        // An action without a label is named by its raw id in the message.
        QTest::newRow("unlabelled") << "vendor.blink" << 0 << "vendor.blink completed";
        // A daemon error shows its message alone, while the StateError in the next row brings its
        // own "Bad state: " in front.
        QTest::newRow("daemon error") << "switch.on" << 1 << "Action failed: Kettle is offline";
        QTest::newRow("not configured")
            << "switch.on" << 2 << "Action failed: Bad state: Runtime is not configured";
    }
    void actionTexts()
    {
        QFETCH(QString, action);
        QFETCH(int, failure);
        QFETCH(QString, snack);
        m_h->seed(DetailHarness::resource("plug", "switch", {action}));
        auto controller = page(QStringLiteral("plug"));
        if (failure == 1)
            *m_actions.failure =
                std::make_exception_ptr(RuntimeApiException(QStringLiteral("Kettle is offline")));
        else if (failure == 2)
            *m_actions.failure =
                std::make_exception_ptr(StateError(QStringLiteral("Runtime is not configured")));
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // Read before the run, as the check below is relative: a success must give exactly token +
        // 1, a failure the same token.
        const int token = controller->reloadToken();

        await(controller->runAction(action));
        QCOMPARE(m_actions.calls->size(), 1);
        QCOMPARE(m_actions.calls->first()["params"], Json::object());
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.first().first().toString(), snack);
        // Only a run that worked raises the content's token; either way another may start.
        QCOMPARE(controller->reloadToken(), failure == 0 ? token + 1 : token);
        QVERIFY(controller->runningAction().isEmpty());
    }

    void oneFunctionAtATime()
    {
        m_h->seed(DetailHarness::resource("plug", "switch", {"switch.on", "switch.off"}));
        // The second tap is ignored while the first runs.
        auto gate = std::make_shared<bool>(false);
        // Replaces the recording stub with an action that stays open until the gate is set. The
        // gate pointer lives in the closure and not in the coroutine frame, so this function must
        // stay in the backend until the action ends.
        m_h->backend.executeAction = [gate](QString, QString, Json) -> QCoro::Task<Json> {
            while (!*gate) {
                const std::chrono::milliseconds step(5);
                // Awaiting the delay hands control back to the event loop between checks. A plain
                // loop would block the test before it could open the gate.
                co_await delay(step);
            }
            co_return Json::object();
        };
        auto controller = page(QStringLiteral("plug"));
        // Unlike the awaited runAction, run() returns while the action is still open, and the
        // running id must already be set by then.
        controller->run(QStringLiteral("switch.on"));
        QCOMPARE(controller->runningAction(), QStringLiteral("switch.on"));
        controller->run(QStringLiteral("switch.off"));
        QCOMPARE(controller->runningAction(), QStringLiteral("switch.on"));
        *gate = true;
        // There is no task to await after run(), so the end is polled; this also lets the waiting
        // coroutine resume and see the open gate.
        QTRY_VERIFY(controller->runningAction().isEmpty());
    }

    void snapshotWritesOneEvent_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("open");
        // The column open is the answer given to the question, opened is whether the address
        // reaches the system. They differ when the answer is yes but the scheme is not a web one.
        QTest::addColumn<bool>("opened");
        QTest::newRow("open") << "http://127.0.0.1:7420/media/snapshots/s1.jpg" << true << true;
        QTest::newRow("close") << "http://127.0.0.1:7420/media/snapshots/s1.jpg" << false << false;
        // Only web addresses are handed to the system.
        QTest::newRow("file url") << "file:///etc/passwd" << true << false;
        QTest::newRow("other scheme") << "smb://nas/share/s1.jpg" << true << false;
    }
    void snapshotWritesOneEvent()
    {
        QFETCH(QString, url);
        QFETCH(bool, open);
        QFETCH(bool, opened);
        m_h->seed(DetailHarness::resource("cam", "camera", {"camera.snapshot"}));
        auto controller = page(QStringLiteral("cam"));
        *m_actions.result = Json::object({{"url", json::ss(url)}});
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        QString asked;
        // The answer is given inside the signal itself, so the awaited run below does not stay
        // waiting for a reply. The spy-like lambda also keeps the link it was shown.
        connect(controller.get(), &ResourceDetailController::snapshotReady, controller.get(),
                [&asked, &controller, open](const QString &link) {
                    asked = link;
                    controller->answerSnapshot(open);
                });
        await(controller->runAction(QStringLiteral("camera.snapshot")));
        // The question carries the address unchanged, even for the schemes that are not opened
        // afterwards.
        QCOMPARE(asked, url);
        QCOMPARE(m_h->openedUrls->size(), opened ? 1 : 0);
        QCOMPARE(snacks.count(), 0);

        auto events = m_h->container.read(eventRepositoryProvider);
        const QList<EventModel> stored = await(events->getAll(10));
        // Exactly one event is expected in every row: neither a "no" nor an address that is not
        // opened prevents the record, and a "yes" does not add a second one.
        QCOMPARE(stored.size(), 1);
        const EventModel &event = stored.first();
        // Accepts lower-case version 4 ids only: the third group must start with 4 and the fourth
        // with 8, 9, a or b. Static, so the pattern is built once for all rows.
        static const QRegularExpression uuid4(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid4.match(event.id).hasMatch(), qPrintable(event.id));
        // "all" records under "personal".
        QCOMPARE(event.contextId, QStringLiteral("personal"));
        QCOMPARE(event.providerId, QStringLiteral("prov-1"));
        QCOMPARE(event.resourceId, QStringLiteral("cam"));
        QCOMPARE(event.type, QStringLiteral("camera.snapshot"));
        QCOMPARE(event.severity, EventSeverity::info);
        const std::string u = json::ss(url);
        // The address is stored under both snapshot_url and url, and the whole object is compared,
        // so an extra or missing key fails too.
        QCOMPARE(event.data, Json::object({{"snapshot_url", u}, {"url", u}, {"source", "manual"}}));
    }

    // An empty address counts as none: no question is asked and no event is stored, but the user
    // is told. Nothing answers the signal here, so the awaited run has to finish by itself.
    void snapshotWithoutUrl()
    {
        m_h->seed(DetailHarness::resource("cam", "camera", {"camera.snapshot"}));
        auto controller = page(QStringLiteral("cam"));
        *m_actions.result = Json::object({{"url", ""}});
        QSignalSpy asked(controller.get(), &ResourceDetailController::snapshotReady);
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        await(controller->runAction(QStringLiteral("camera.snapshot")));
        QCOMPARE(asked.count(), 0);
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.first().at(0).toString(),
                 QStringLiteral("Snapshot captured, but no URL was returned"));
        QCOMPARE(snacks.first().at(1).toInt(), 4000);
        auto events = m_h->container.read(eventRepositoryProvider);
        QVERIFY(await(events->getAll(10)).isEmpty());
    }

    void impactPrefersLocalRows()
    {
        m_h->configure();
        auto database = m_h->container.read(appDatabaseProvider);
        const auto &table = database->resourceRelationships();
        // Inserted out of alphabetical order, so that the comparison below can tell row order from
        // a sorted list.
        for (const char *target : {"zeta", "alpha", "mid"})
            await(database->insert(table, db::ResourceRelationshipsCompanion::insert(
                                              QStringLiteral("cam"), QString::fromLatin1(target),
                                              QStringLiteral("depends_on"))));
        // The server would answer with "remote" for any resource below this path, so a wrong turn
        // to the daemon shows up in the list as well as in the request count.
        m_h->server.setDefault(Route::prefix("GET", QStringLiteral("/api/v1/resources/")),
                               FakeReply::json(Json::parse(R"({"resource_ids":["remote"]})")));

        ResourceTopologyPanelController local(m_h->backend);
        local.setResourceId(QStringLiteral("cam"));
        await(local.loadImpact());
        // Row order, and the daemon is not asked.
        QCOMPARE(local.impacted(), (QStringList{"zeta", "alpha", "mid"}));
        QCOMPARE(m_h->server.requests().size(), 0);

        // No relationship rows exist for lamp, so this panel falls back to the daemon and takes
        // its ids from resource_ids.
        ResourceTopologyPanelController remote(m_h->backend);
        remote.setResourceId(QStringLiteral("lamp"));
        await(remote.loadImpact());
        QCOMPARE(remote.impacted(), QStringList{"remote"});
        QCOMPARE(m_h->server.lastRequest().path, QStringLiteral("/api/v1/resources/lamp/impact"));
    }

    void impactFailuresReadAsEmpty()
    {
        ResourceTopologyPanelController panel(m_h->backend);
        panel.setResourceId(QStringLiteral("lamp"));
        // Not configured: the daemon is not asked.
        await(panel.loadImpact());
        QVERIFY(panel.impacted().isEmpty());
        QCOMPARE(m_h->server.requests().size(), 0);
        QCOMPARE(panel.emptyTitle(), QStringLiteral("No dependent resources"));

        m_h->configure();
        // Both the status and the body are bad: a 500 whose text does not parse. Neither may
        // escape from loadImpact as an exception.
        m_h->server.setDefault(Route::prefix("GET", QStringLiteral("/api/v1/resources/")),
                               FakeReply::jsonText("{not json", 500));
        await(panel.loadImpact());
        QVERIFY(panel.impacted().isEmpty());
        // The single request shows that the daemon was asked this time, so the empty list comes
        // from the failed reply and not from the unconfigured path above.
        QCOMPARE(m_h->server.requests().size(), 1);
        // The empty texts follow the connection directly; no new load is needed between the change
        // and the check.
        m_connection.set(RuntimeConnectionStatus::disconnected);
        QCOMPARE(panel.emptyTitle(), QStringLiteral("Topology unavailable"));
        QCOMPARE(panel.emptyMessage(),
                 QStringLiteral("Connect to the runtime to analyze impact radius."));
    }

    void areasAssignAndRemove()
    {
        auto areas = m_h->container.read(areaRepositoryProvider);
        await(areas->upsert(AreaModel{QStringLiteral("a1"), QStringLiteral("Kitchen"), {}}));
        await(areas->upsert(
            AreaModel{QStringLiteral("a2"), QStringLiteral("Garage"), QStringLiteral("Cars")}));
        // Written through the repository before the panel loads, so the checked box must come from
        // stored data and not from a toggle.
        await(areas->assignResource(QStringLiteral("a1"), QStringLiteral("lamp")));

        ResourceAreasPanelController panel(m_h->backend);
        panel.setResourceId(QStringLiteral("lamp"));
        await(panel.load());
        const QVariantList rows = panel.areas();
        // Unassigned areas are listed too. Garage (a2) sorts before Kitchen (a1) although it was
        // stored second, so row 0 is unchecked and row 1 is checked.
        QCOMPARE(rows.size(), 2);
        // By name, the assigned one checked.
        QCOMPARE(rows.at(0).toMap().value("name").toString(), QStringLiteral("Garage"));
        QCOMPARE(rows.at(0).toMap().value("checked").toBool(), false);
        QCOMPARE(rows.at(1).toMap().value("checked").toBool(), true);

        // Removes the only assignment, so the panel's set must be empty before a2 is added.
        await(panel.toggle(QStringLiteral("a1"), false));
        QVERIFY(!panel.saving());
        QVERIFY(panel.assignedAreaIds().isEmpty());
        await(panel.toggle(QStringLiteral("a2"), true));
        // Read from the repository instead of the panel, which proves that both toggles were
        // stored: a1 is gone and only a2 remains.
        QCOMPARE(await(areas->getAreaIdsForResource(QStringLiteral("lamp"))), QStringList{"a2"});
    }

    void controlsLoadAndApply()
    {
        // Not configured: the error box with its text.
        ResourceStateControlPanelController panel(m_h->backend);
        panel.setResourceId(QStringLiteral("plug"));
        await(panel.loadControls());
        QCOMPARE(panel.status(), QStringLiteral("error"));
        QCOMPARE(panel.errorText(),
                 QStringLiteral("Bad state: Connect to the runtime to view controls."));

        m_h->configure();
        // Three entries are sent but two rows are expected, as the one without a key is dropped.
        // One option value is the number 3, to check that types survive the choice.
        m_h->server.setDefault("GET", QStringLiteral("/api/v1/resources/plug/controls"),
                               FakeReply::json(Json::parse(R"({"controls":[
            {"key":"switch_1","label":"Power","value":false,"value_type":"boolean","writable":true,
             "command_key":"switch_1"},
            {"key":"mode","label":"Mode","value":"a","value_type":"enum","writable":true,
             "options":[{"value":"a","label":"A"},{"value":3,"label":"Three"}]},
            {"label":"no key"}]})")));
        // The panel that just failed is loaded again, so an earlier error must not stick.
        await(panel.loadControls());
        QCOMPARE(panel.status(), QStringLiteral("data"));
        QCOMPARE(panel.controls()->rowCount(), 2);

        QSignalSpy applied(&panel, &ResourceStateControlPanelController::applied);
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // Row 1 is the mode control. The option is chosen by its text "3", but the value sent must
        // be the option's own number 3, not a string.
        panel.chooseOption(1, QStringLiteral("3"));
        // chooseOption returns before the change is done. Until then the saving key names the
        // control and the rows are disabled, so a second change cannot start from them.
        QCOMPARE(panel.savingKey(), QStringLiteral("mode"));
        QVERIFY(!panel.rowsEnabled());
        QTRY_VERIFY(panel.savingKey().isEmpty());
        QCOMPARE(m_actions.calls->size(), 1);
        // The mode control has no command_key, and the code sent is its key.
        QCOMPARE(m_actions.calls->first(),
                 Json::parse(R"({"resource_id":"plug","action":"device.set",
            "params":{"code":"mode","value":3}})"));
        QCOMPARE(applied.count(), 1);
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("Mode updated"));

        // A refused change says why; the rows work again.
        *m_actions.failure = std::make_exception_ptr(
            RuntimeApiException(QStringLiteral("Invalid value for \"switch_1\"")));
        await(panel.applyControl(panel.controls()->controls().first(), Json(true)));
        QCOMPARE(snacks.last().first().toString(),
                 QStringLiteral("Update failed: Invalid value for \"switch_1\""));
        // The stub records before it throws, so the refused change is still the last call.
        QCOMPARE(m_actions.calls->last()["params"],
                 Json::parse(R"({"code":"switch_1","value":true})"));
        QVERIFY(panel.rowsEnabled());

        // Disabled controls send nothing and read as disconnected when empty.
        panel.setEnabled(false);
        panel.setBoolean(0, true);
        // Still the two earlier calls, the chosen mode and the refused switch: setBoolean on a
        // disabled panel adds none.
        QCOMPARE(m_actions.calls->size(), 2);
        m_h->server.setDefault("GET", QStringLiteral("/api/v1/resources/plug/controls"),
                               FakeReply::json(Json::parse(R"({"controls":[]})")));
        // Loading still works while the panel is disabled; only changes are held back.
        await(panel.loadControls());
        QCOMPARE(panel.status(), QStringLiteral("empty"));
        QCOMPARE(panel.emptyText(), QStringLiteral("Connect to the runtime to load controls."));
        // The status stays empty and nothing is reloaded; the enabled flag alone selects which
        // text explains the empty list.
        panel.setEnabled(true);
        QCOMPARE(panel.emptyText(),
                 QStringLiteral("No state parameters available for this resource."));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that include its meta-object and test slots would be undefined.
KESTRUNE_TEST(ResourceDetailPageTest)
#include "tst_resource_detail_page.moc"
