/*
 * Drives the alerts page controller without any UI, over a seeded store and a recording fake
 * server. A typical test sets up the harness, seeds alerts, builds the controller on the harness's
 * backend and waits for the first load; only then does it act, and it reads the outcome from the
 * controller, the recorded requests and the synchronisation counter. Connection, data and backend
 * replacements go in before the controller exists. Operations come in two forms: awaited ones,
 * whose failure can be caught in the test, and plain calls that return at once and are followed
 * through the busy state or the snack bar.
 */
#include "alerts_harness.h"

#include "core/common/errors.h"
#include "core/services/alert_contexts.h"
#include "modules/alerts/alerts_page_controller.h"
#include "shared/widgets/kestrune_messenger.h"

#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using test::AlertsHarness;
using test::FakeReply;

namespace {

// Ends on either "data" or "empty", so a test that cares which one it got compares the status
// itself.
void waitForList(AlertsPageController &controller)
{
    // The retrying macro keeps the event loop running between checks, which lets the asynchronous
    // first read finish.
    QTRY_VERIFY(controller.status() != QStringLiteral("loading"));
}

} // namespace

/// The alerts page's state and operations over a real store and a fake daemon.
class AlertsPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Snack bars reach a mounted host only: the test stands in for it.
    void initTestCase() { KestruneMessenger::instance()->attachHost(); }
    void cleanupTestCase() { KestruneMessenger::instance()->detachHost(); }

    // Between them the rows fix how the header box follows the selection. Several rows ticked one
    // by one count as all once every row is ticked, but a lone ticked row leaves the box unticked
    // unless it was selected through the header. Pressing a mixed or ticked box clears the
    // selection; pressing an unticked one selects all.
    void headerCheckbox_data()
    {
        // The number of open alerts to seed; row numbers in the steps must stay below it.
        QTest::addColumn<int>("visible");
        // "row:N" toggles the Nth row on, "rowoff:N" off, "header" presses the header box.
        QTest::addColumn<QStringList>("steps");
        // Kept as an int because headerState() is compared as one, and QCOMPARE wants the same
        // type on both sides.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");

        // With no rows, "all of them selected" would hold trivially (0 of 0); the box must still
        // be unticked.
        QTest::newRow("nothing visible")
            << 0 << QStringList{} << int(Qt::Unchecked) << "Select alerts";
        // Same count as the next case but a different box: one selected by its row is not "all
        // selected", one selected by the header is.
        QTest::newRow("one of one by its row")
            << 1 << QStringList{"row:0"} << int(Qt::Unchecked) << "1 selected";
        QTest::newRow("one of one by the header")
            << 1 << QStringList{"header"} << int(Qt::Checked) << "1 selected";
        QTest::newRow("two of three")
            << 3 << QStringList{"row:0", "row:2"} << int(Qt::PartiallyChecked) << "2 selected";
        // Two of three are ticked, so the box is mixed when pressed, and the press goes to none
        // rather than to all three.
        QTest::newRow("mixed box clears") << 3 << QStringList{"row:0", "row:2", "header"}
                                          << int(Qt::Unchecked) << "Select alerts";
        QTest::newRow("three of three by rows")
            << 3 << QStringList{"row:0", "row:1", "row:2"} << int(Qt::Checked) << "3 selected";
        QTest::newRow("checked box clears")
            << 3 << QStringList{"header", "header"} << int(Qt::Unchecked) << "Select alerts";
        // One of two remains, yet the box is unticked and not mixed: the mixed state needs more
        // than one selected row.
        QTest::newRow("one unticked after all")
            << 2 << QStringList{"header", "rowoff:1"} << int(Qt::Unchecked) << "1 selected";
        // Unticking the row ends the "all selected" state set by the header, and ticking the row
        // again does not bring it back, so the result is that of "one of one by its row".
        QTest::newRow("one of one ticked again after all")
            << 1 << QStringList{"header", "rowoff:0", "row:0"} << int(Qt::Unchecked)
            << "1 selected";
    }

    // Plays the steps of one data row against a fresh controller, then checks the box, the text,
    // the label and the per-row role together, since they all present the same selection.
    void headerCheckbox()
    {
        QFETCH(int, visible);
        QFETCH(QStringList, steps);
        QFETCH(int, state);
        QFETCH(QString, text);

        AlertsHarness h;
        h.seed(AlertsHarness::openAlerts(visible));
        AlertsPageController controller(h.backend);
        // Attached before the first load ends, so that the model's row changes during loading are
        // checked for consistency too.
        QAbstractItemModelTester tester(controller.alerts());
        waitForList(controller);
        QCOMPARE(controller.status(),
                 visible == 0 ? QStringLiteral("empty") : QStringLiteral("data"));

        // The seeded alerts are one minute apart with a1 newest, so index 0 is a1, index 1 is a2
        // and so on. Selecting does not reorder the list, so one reading serves all the steps.
        const QStringList ids = controller.visibleIds();
        for (const QString &step : steps) {
            // Whatever is neither "header" nor "rowoff:N" is taken as "row:N". The offsets skip
            // the prefix: mid(7) of "rowoff:1" gives "1", mid(4) of "row:2" gives "2".
            if (step == QLatin1String("header"))
                controller.pressHeader();
            else if (step.startsWith(QLatin1String("rowoff:")))
                controller.toggleSelected(ids.at(step.mid(7).toInt()), false);
            else
                controller.toggleSelected(ids.at(step.mid(4).toInt()), true);
        }
        QCOMPARE(controller.headerState(), state);
        QCOMPARE(controller.selectionText(), text);
        // The label changes for a fully ticked box only; with two of three selected it still reads
        // "Select all alerts".
        QCOMPARE(controller.headerLabel(), state == Qt::Checked
                                               ? QStringLiteral("Deselect all alerts")
                                               : QStringLiteral("Select all alerts"));
        // The rows show the same selection.
        for (int row = 0; row < controller.alerts()->rowCount(); ++row) {
            const QModelIndex at = controller.alerts()->index(row);
            // Model rows and visibleIds() must share one order, otherwise ids.at(row) would name a
            // different alert than the row shows.
            QCOMPARE(at.data(AlertListModel::SelectedRole).toBool(),
                     controller.selectedIds().contains(ids.at(row)));
        }
    }

    // The seeding order (30, 20 and 10 minutes old) differs from the expected one, so the result
    // can only come from sorting by age. The contexts are mixed in the sorted list, not grouped.
    void listShowsVisibleContextsNewestFirst()
    {
        AlertsHarness h;
        h.seed({AlertsHarness::alert("old", "personal", AlertStatus::open, 30),
                AlertsHarness::alert("work", "work", AlertStatus::acknowledged, 20),
                AlertsHarness::alert("new", "personal", AlertStatus::open, 10)});
        AlertsPageController controller(h.backend);
        waitForList(controller);
        QCOMPARE(controller.visibleIds(), (QStringList{"new", "work", "old"}));
        const QModelIndex work = controller.alerts()->index(1);
        QCOMPARE(work.data(AlertListModel::StatusRole).toString(), QStringLiteral("acknowledged"));
        QCOMPARE(work.data(AlertListModel::IsOpenRole).toBool(), false);
        QCOMPARE(work.data(AlertListModel::SeverityRole).toString(), QStringLiteral("high"));

        // Hiding a context reads the list again without calling the daemon.
        const int reloads = controller.reloadCount();
        // The context is switched in the container and not through the controller: the page has to
        // notice the change by itself, hence the retrying comparison afterwards.
        auto visibility = h.container.notifier(alertVisibilityContextsProvider);
        test::await(visibility->toggle(QStringLiteral("work")));
        QTRY_COMPARE(controller.visibleIds(), (QStringList{"new", "old"}));
        QCOMPARE(h.server.requests().size(), 0);
        // reloadCount() stands for the refresh that follows an operation, so a list read again
        // after a change of visibility must not raise it.
        QCOMPARE(controller.reloadCount(), reloads);
    }

    void bulkAcknowledgeStopsAtTheFirstFailure()
    {
        AlertsHarness h;
        h.configure();
        h.seed(AlertsHarness::openAlerts(5));
        // Only a3 gets a failing reply; a1 and a2 fall back to the harness's default success for
        // the alerts prefix.
        h.server.enqueue(
            "POST", QStringLiteral("/api/v1/alerts/a3/acknowledge"),
            FakeReply::json(Json::parse(R"({"error":{"code":"boom","message":"Alert is locked"}})"),
                            500));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        controller.pressHeader();
        QCOMPARE(controller.selectedCount(), 5);
        QVERIFY(controller.bulkEnabled());

        QSignalSpy busy(&controller, &AlertsPageController::busyChanged);
        // Targets are sent one after the other in list order, and the exception of the third comes
        // out of the awaited task. a4 and a5 are therefore missing from the recorded paths.
        QVERIFY_THROWS_EXCEPTION(RuntimeApiException,
                                 test::await(controller.acknowledgeAll(controller.bulkTargets())));
        QCOMPARE(h.requestPaths(), (QStringList{"POST /api/v1/alerts/a1/acknowledge",
                                                "POST /api/v1/alerts/a2/acknowledge",
                                                "POST /api/v1/alerts/a3/acknowledge"}));
        // Selection kept, no reload, no synchronisation, the page usable again.
        QCOMPARE(controller.selectedIds().size(), 5);
        QCOMPARE(controller.reloadCount(), 0);
        QCOMPARE(*h.syncs, 0);
        QVERIFY(!controller.busy());
        // One change to busy and one back for the whole batch; a flag toggled per alert would give
        // more signals and let the page be used between two requests.
        QCOMPARE(busy.size(), 2);
        QVERIFY(controller.bulkEnabled());
    }

    // The selection may hold alerts that are not open. bulkTargets() filters them out, so all
    // three are selected here but a2, already acknowledged, gets no request.
    void bulkSuppressSendsTheIndefiniteFormToOpenTargets()
    {
        AlertsHarness h;
        h.configure();
        QList<AlertModel> alerts = AlertsHarness::openAlerts(3);
        alerts[1].status = AlertStatus::acknowledged;
        h.seed(alerts);
        AlertsPageController controller(h.backend);
        waitForList(controller);
        controller.pressHeader();
        QCOMPARE(controller.bulkTargets(), (QStringList{"a1", "a3"}));

        test::await(controller.suppressAll(controller.bulkTargets()));
        QCOMPARE(h.requestPaths(), (QStringList{"POST /api/v1/alerts/a1/suppress",
                                                "POST /api/v1/alerts/a3/suppress"}));
        for (const auto &request : h.server.requests())
            QCOMPARE(request.json(), Json::parse(R"({"indefinite":true})"));
        QCOMPARE(request0Auth(h), QByteArray("Bearer token-1"));
        // A successful batch empties the selection, unlike the failed one above, which keeps it so
        // that the user can try again.
        QCOMPARE(controller.selectedIds(), QStringList{});
        // One refresh and one synchronisation for the batch of two, not one per alert.
        QCOMPARE(controller.reloadCount(), 1);
        QCOMPARE(*h.syncs, 1);
        QVERIFY(!controller.busy());
    }

    void acknowledgedSelectionLeavesBulkButtonsDisabled()
    {
        AlertsHarness h;
        h.seed({AlertsHarness::alert("a1", "personal", AlertStatus::acknowledged, 1),
                AlertsHarness::alert("a2", "personal", AlertStatus::suppressed, 2)});
        AlertsPageController controller(h.backend);
        waitForList(controller);
        controller.pressHeader();
        QCOMPARE(controller.selectedCount(), 2);
        // A selection alone is not enough: the bulk buttons need at least one open alert in it,
        // and here one is acknowledged and the other suppressed.
        QVERIFY(!controller.bulkEnabled());
        // Every operation makes the page busy before its first request.
        QSignalSpy busy(&controller, &AlertsPageController::busyChanged);
        controller.acknowledgeSelected();
        // Can be checked right after the call, without waiting, because an operation that had
        // started would already have emitted the signal.
        QCOMPARE(busy.size(), 0);
        QCOMPARE(h.server.requests().size(), 0);
    }

    // The request carries the end in UTC while the message shows it in local time, five and a half
    // hours ahead. For one hour: 09:37 plus 1:00 is 10:37 UTC, sent as such, and 16:07 locally,
    // shown as 4:07 PM.
    void suppressEnds_data()
    {
        // The enum travels as an int through the data table and is cast back in suppressEnds().
        QTest::addColumn<int>("duration");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        // Now is 09:37 UTC, 15:07 in Kolkata; the wording puts a narrow no-break space before PM.
        QTest::newRow("5 minutes") << int(AlertSuppressDuration::fiveMinutes)
                                   << QByteArray(R"({"until":"2026-03-05T09:42:00.000Z"})")
                                   << QStringLiteral("Suppressed until Today at 3:12\u202FPM");
        QTest::newRow("15 minutes") << int(AlertSuppressDuration::fifteenMinutes)
                                    << QByteArray(R"({"until":"2026-03-05T09:52:00.000Z"})")
                                    << QStringLiteral("Suppressed until Today at 3:22\u202FPM");
        QTest::newRow("30 minutes") << int(AlertSuppressDuration::thirtyMinutes)
                                    << QByteArray(R"({"until":"2026-03-05T10:07:00.000Z"})")
                                    << QStringLiteral("Suppressed until Today at 3:37\u202FPM");
        QTest::newRow("1 hour") << int(AlertSuppressDuration::oneHour)
                                << QByteArray(R"({"until":"2026-03-05T10:37:00.000Z"})")
                                << QStringLiteral("Suppressed until Today at 4:07\u202FPM");
        QTest::newRow("indefinitely")
            << int(AlertSuppressDuration::indefinitely) << QByteArray(R"({"indefinite":true})")
            << "Suppressed indefinitely";
    }

    void suppressEnds()
    {
        QFETCH(int, duration);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);

        // Fixed before the harness and the controller are built and, as the first local, released
        // after them, so the expected times do not depend on when the test runs.
        ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2026, 3, 5, 9, 37)));
        AlertsHarness h;
        h.configure();
        h.seed(AlertsHarness::openAlerts(1));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        // Created after the first load, so that it counts just the messages of the operation under
        // test.
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);

        test::await(controller.suppress(QStringLiteral("a1"),
                                        static_cast<AlertSuppressDuration>(duration)));
        QCOMPARE(h.requestPaths(), QStringList{"POST /api/v1/alerts/a1/suppress"});
        // Both sides are parsed, so spacing in the body does not matter.
        QCOMPARE(h.server.lastRequest().json(), Json::parse(body.toStdString()));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks[0][0].toString(), message);
        QCOMPARE(controller.reloadCount(), 1);
        QVERIFY(!controller.busy());
    }

    // A picked end is sent unchanged: 02:30 UTC goes out as 02:30 and is shown as 8:00 AM local
    // time. It falls on the day after the fixed clock, so the message names the date instead of
    // "Today".
    void customEndIsSentAsGiven()
    {
        ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2026, 3, 5, 9, 37)));
        AlertsHarness h;
        h.configure();
        h.seed(AlertsHarness::openAlerts(1));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);

        // What the picker gives: a UTC date-time (here the next day, 08:00 in Kolkata).
        controller.suppressUntilTime(QStringLiteral("a1"),
                                     QDateTime(QDate(2026, 3, 6), QTime(2, 30), Qt::UTC));
        // This call gives nothing to await, so the snack bar is the sign that the request has been
        // answered.
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(h.server.lastRequest().json(),
                 Json::parse(R"({"until":"2026-03-06T02:30:00.000Z"})"));
        QCOMPARE(snacks[0][0].toString(), QStringLiteral("Suppressed until Mar 6 at 8:00\u202FAM"));

        // A cancelled picker gives nothing, and nothing is sent.
        QSignalSpy busy(&controller, &AlertsPageController::busyChanged);
        // An invalid QVariant must be told apart from a date; the request count below stays at 1,
        // the one from the first call.
        controller.suppressUntilTime(QStringLiteral("a1"), QVariant());
        QCOMPARE(busy.size(), 0);
        QCOMPARE(h.server.requests().size(), 1);
    }

    // While one alert's operation is in flight, further operations are dropped and not queued:
    // after the page is free again, the recorded paths hold a2's request alone.
    void singleOperationMakesThePageBusy()
    {
        AlertsHarness h;
        // The address is stored but no token, which separates what needs a full configuration from
        // what does not.
        h.configure(false);
        h.seed(AlertsHarness::openAlerts(3));
        // The delayed reply keeps the page busy long enough for the calls below to meet it in that
        // state.
        h.server.enqueue("POST", QStringLiteral("/api/v1/alerts/a2/acknowledge"),
                         FakeReply::json(Json::object()).withDelay(400));
        AlertsPageController controller(h.backend);
        waitForList(controller);

        controller.acknowledgeAlert(QStringLiteral("a2"));
        // Checked with no event loop turn in between: busy has to be set before the call returns,
        // or a quick second click would get through.
        QVERIFY(controller.busy());
        QCOMPARE(controller.busyAlertId(), QStringLiteral("a2"));
        // Everything that reaches the daemon is gated, the row checkboxes are not.
        controller.changePriority(QStringLiteral("a1"), QStringLiteral("low"));
        controller.suppressFor(QStringLiteral("a3"), int(AlertSuppressDuration::oneHour));
        controller.pressHeader();
        QCOMPARE(controller.selectedCount(), 0);
        controller.toggleSelected(QStringLiteral("a1"), true);
        controller.toggleSelected(QStringLiteral("a3"), true);
        QCOMPARE(controller.selectedCount(), 2);
        // Two open alerts are selected, so it is the busy state alone that disables the bulk
        // buttons.
        QVERIFY(!controller.bulkEnabled());

        QTRY_VERIFY(!controller.busy());
        QCOMPARE(h.requestPaths(), QStringList{"POST /api/v1/alerts/a2/acknowledge"});
        // Not configured (no token): the request went out, the synchronisation did not.
        QVERIFY(!h.server.lastRequest().hasHeader("Authorization"));
        QCOMPARE(*h.syncs, 0);
        QCOMPARE(controller.reloadCount(), 1);
        // The selection made meanwhile outlives the operation and its refresh, so the buttons come
        // back enabled.
        QVERIFY(controller.bulkEnabled());
    }

    // Guards the scroll position: a model reset or a pass through "loading" would throw a user at
    // a3 back to the top.
    void anActionKeepsTheListInPlace()
    {
        AlertsHarness h;
        h.configure(false);
        h.seed(AlertsHarness::openAlerts(3));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        // Both observers are set up after the first load, whose own "loading" state and filling of
        // the model must not be counted.
        QSignalSpy resets(controller.alerts(), &QAbstractItemModel::modelReset);
        QStringList statuses;
        connect(&controller, &AlertsPageController::statusChanged, this,
                [&] { statuses << controller.status(); });

        test::await(controller.acknowledge(QStringLiteral("a3")));
        QCOMPARE(controller.reloadCount(), 1);
        // The list was never replaced by the progress ring, nor rebuilt from the top.
        QVERIFY2(!statuses.contains(QStringLiteral("loading")), qPrintable(statuses.join(',')));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(controller.alerts()->rowCount(), 3);
    }

    // The harness gives its alerts high severity, so "high" is no change; the controller must not
    // skip the request on that ground.
    void samePriorityIsStillSent()
    {
        AlertsHarness h;
        h.configure();
        h.seed(AlertsHarness::openAlerts(1));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        test::await(controller.setPriority(QStringLiteral("a1"), QStringLiteral("high")));
        QCOMPARE(h.requestPaths(), QStringList{"POST /api/v1/alerts/a1/priority"});
        QCOMPARE(h.server.lastRequest().json(), Json::parse(R"({"priority":"high"})"));
        QCOMPARE(*h.syncs, 1);
        QCOMPARE(controller.reloadCount(), 1);
        // The order matters, from most to least severe, as QCOMPARE on lists compares position by
        // position.
        QCOMPARE(controller.priorities(),
                 (QStringList{"critical", "high", "medium", "low", "informational"}));
    }

    // A refused single operation reaches the caller as an exception and nothing else happens: no
    // refresh, no message from the controller, and the rows stay.
    void failedOperationClearsBusyAndKeepsTheList()
    {
        AlertsHarness h;
        h.configure();
        h.seed(AlertsHarness::openAlerts(2));
        h.server.enqueue("POST", QStringLiteral("/api/v1/alerts/a1/acknowledge"),
                         FakeReply::withStatus(503));
        AlertsPageController controller(h.backend);
        waitForList(controller);
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        QVERIFY_THROWS_EXCEPTION(RuntimeApiException,
                                 test::await(controller.acknowledge(QStringLiteral("a1"))));
        QVERIFY(!controller.busy());
        QCOMPARE(controller.reloadCount(), 0);
        QCOMPARE(snacks.size(), 0);
        QCOMPARE(controller.visibleIds(), (QStringList{"a1", "a2"}));
    }

    void failedConfigurationEndsTheRefresh()
    {
        AlertsHarness h;
        h.seed(AlertsHarness::openAlerts(1));
        // Replaced before the controller is built from the backend. The co_return after the throw
        // is never reached, but it makes the lambda a coroutine, so the error is raised when the
        // task is awaited and not at the call itself.
        h.backend.loadConfig = []() -> QCoro::Task<RuntimeConfig> {
            throw StateError(QStringLiteral("keychain locked"));
            co_return RuntimeConfig{};
        };
        AlertsPageController controller(h.backend);
        waitForList(controller);
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller.reload()));
        // The count rises only for a refresh that got through, and this one failed at its
        // configuration.
        QCOMPARE(controller.reloadCount(), 0);
        // The list had loaded without the configuration, and a failed refresh leaves it shown.
        QCOMPARE(controller.status(), QStringLiteral("data"));
    }

    void failedReadShowsNoAlerts()
    {
        AlertsHarness h;
        // As with loadConfig above, the unreachable co_return is what turns this into a coroutine
        // that fails when awaited.
        h.backend.loadAlerts = []() -> QCoro::Task<QList<AlertModel>> {
            throw StateError(QStringLiteral("database is locked"));
            co_return QList<AlertModel>{};
        };
        AlertsPageController controller(h.backend);
        waitForList(controller);
        // A failed first read must still end the loading state, or the page would show its
        // progress ring for good.
        QCOMPARE(controller.status(), QStringLiteral("empty"));
    }

    // Follows one selection through a shrinking, a growing and an emptied list, to show that the
    // "all selected" flag and the header box are separate things.
    void selectionLeavesWithItsAlerts()
    {
        AlertsHarness h;
        h.seed({AlertsHarness::alert("p1", "personal", AlertStatus::open, 1),
                AlertsHarness::alert("w1", "work", AlertStatus::open, 2)});
        AlertsPageController controller(h.backend);
        waitForList(controller);
        controller.pressHeader();
        QCOMPARE(controller.headerState(), int(Qt::Checked));

        // Hiding "work" drops its alert from the selection; the rest stays all selected.
        auto visibility = h.container.notifier(alertVisibilityContextsProvider);
        test::await(visibility->toggle(QStringLiteral("work")));
        // The selection is pruned when the list is read again after the toggle, so it needs the
        // retrying comparison.
        QTRY_COMPARE(controller.selectedIds(), QStringList{"p1"});
        QVERIFY(controller.allSelected());
        // One of one is ticked here because the selection came from the header; the same count
        // reached through the row would leave the box unticked.
        QCOMPARE(controller.headerState(), int(Qt::Checked));

        // A new alert arriving leaves the flag alone; the header follows the counts.
        h.seed({AlertsHarness::alert("p2", "personal", AlertStatus::open, 0)});
        test::await(controller.reload());
        QCOMPARE(controller.visibleIds(), (QStringList{"p2", "p1"}));
        // One of two is now selected: the counts no longer match, so the box is unticked although
        // the flag is still set.
        QCOMPARE(controller.headerState(), int(Qt::Unchecked));

        // No alert visible any more: the selection is emptied.
        auto repository = h.container.read(alertRepositoryProvider);
        // Removed straight from the store, so the controller learns of it through the reload
        // below.
        test::await(repository->remove(QStringLiteral("p1")));
        test::await(repository->remove(QStringLiteral("p2")));
        test::await(controller.reload());
        QCOMPARE(controller.status(), QStringLiteral("empty"));
        QCOMPARE(controller.selectedIds(), QStringList{});
        // An emptied list also resets the flag; otherwise alerts arriving later would meet a
        // leftover "all selected".
        QVERIFY(!controller.allSelected());
    }

    // Works on the model's static formatter, so it needs neither a harness nor a controller.
    void rowShowsTheLastFiveHistoryItemsNewestFirst()
    {
        AlertModel alert = AlertsHarness::alert("a1");
        // Seven entries, two more than are shown, appended oldest first.
        for (int i = 1; i <= 7; ++i) {
            AlertHistoryEntry entry;
            entry.action = QStringLiteral("step_%1").arg(i);
            entry.createdAt = DateTime::nowUtc();
            alert.history << entry;
        }
        const QStringList lines = AlertListModel::historyLines(alert);
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("step %1 · ").arg(7 - i)),
                     qPrintable(lines[i]));
        QVERIFY(AlertListModel::historyLines(AlertsHarness::alert("a2")).isEmpty());
    }

private:
    // The Authorization header of the first recorded request. With no request it gives an empty
    // value, so the comparison fails normally instead of first() being called on an empty list.
    static QByteArray request0Auth(const AlertsHarness &h)
    {
        return h.server.requests().isEmpty() ? QByteArray()
                                             : h.server.requests().first().header("Authorization");
    }
};

// The .moc include after it is needed because the Q_OBJECT class is defined in a .cpp and not in a
// header.
KESTRUNE_TEST(AlertsPageTest)
#include "tst_alerts_page.moc"
