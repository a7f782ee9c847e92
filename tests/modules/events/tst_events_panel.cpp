/*
 * Checks the events panel's controller without a window, against a real store in a temporary
 * directory. The harness sets a user and makes a backend from the container; a controller built on
 * that backend loads the retention text and the events, and the tests poll until both have
 * arrived. Several tests swap one of the backend's functions for a wrapper that counts calls or
 * for one that fails, which has to happen before the controller is made. Saved values are read
 * back from the store, and messages are caught on the messenger shared by the process.
 */
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "modules/events/events_panel_controller.h"
#include "shared/formatters/event_severity_badge.h"
#include "shared/widgets/kestrune_messenger.h"

#include "await.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;

namespace {

/// The panel's production backend over a real user database in a temporary directory.
struct EventsHarness
{
    // The user is set before the backend is made from the container, so that the store already has
    // an owner when something reads from it.
    EventsHarness()
    {
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        backend = EventsPanelBackend::fromContainer(container);
    }

    // A larger minutesAgo means an older event, which fixes the order of the rows. The default
    // resource "r1" is not stored by any test here.
    static EventModel event(const QString &id, const QString &context, int minutesAgo,
                            EventSeverity severity = EventSeverity::info,
                            const QString &resourceId = QStringLiteral("r1"))
    {
        EventModel e;
        e.id = id;
        e.contextId = context;
        e.resourceId = resourceId;
        e.type = QStringLiteral("state.changed");
        e.severity = severity;
        e.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
        return e;
    }

    void seed(QList<EventModel> events)
    {
        auto repository = container.read(eventRepositoryProvider);
        test::await(repository->insertAll(events));
    }

    void setContext(const QString &context)
    {
        auto active = container.notifier(activeContextProvider);
        test::await(active->set(context));
    }

    // Reads through the container and not through the backend, so it sees what was really written
    // even where a test has replaced the backend's functions.
    std::optional<QString> stored()
    {
        auto settings = container.read(settingsRepositoryProvider);
        return test::await(settings->get(EventsPanelController::retentionKey));
    }

    // The order matters: members are destroyed in reverse, so the backend goes first, then the
    // container, and the directory last, when nothing uses the files in it any more.
    test::TempDataDir home;
    Container container;
    EventsPanelBackend backend;
};

// Waits for any end of loading, be it rows or none. A timeout marks the test as failed but returns
// from this helper alone.
void waitForEvents(EventsPanelController &panel)
{
    QTRY_VERIFY(panel.status() != QStringLiteral("loading"));
}

} // namespace

/// The events panel: retention setting and the newest events of the active context.
class EventsPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Snack bars reach a mounted host only: the test stands in for it.
    void initTestCase() { KestruneMessenger::instance()->attachHost(); }
    // Undoes the attachment, as the messenger outlives this class.
    void cleanupTestCase() { KestruneMessenger::instance()->detachHost(); }

    // Five severities share four badges: "error" becomes "high", while "info" and "debug" both
    // become "informational". The enum travels as an int, so it needs no registration with the
    // test columns.
    void badgeMap_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("badge");
        QTest::newRow("critical") << int(EventSeverity::critical) << "critical";
        QTest::newRow("error") << int(EventSeverity::error) << "high";
        QTest::newRow("warning") << int(EventSeverity::warning) << "medium";
        QTest::newRow("info") << int(EventSeverity::info) << "informational";
        QTest::newRow("debug") << int(EventSeverity::debug) << "informational";
    }

    void badgeMap()
    {
        QFETCH(int, severity);
        QFETCH(QString, badge);
        QCOMPARE(eventBadgeSeverity(static_cast<EventSeverity>(severity)), badge);
    }

    // One press sends one request: "Save" pressed again while its write runs writes nothing.
    void aSecondSaveWhileOneRunsWritesNothing()
    {
        EventsHarness h;
        int writes = 0;
        // The real function is copied before it is replaced; a wrapper that called the backend's
        // member would call itself without end.
        const auto write = h.backend.writeSetting;
        // Key and value are taken by value, so the coroutine owns them while it waits for the
        // write.
        h.backend.writeSetting = [&writes, write](QString key, QString value) -> QCoro::Task<> {
            ++writes;
            co_await write(key, value);
        };
        EventsPanelController panel(h.backend);
        QTRY_VERIFY(panel.retentionLoaded());
        // The spy starts before the first press, so no message can slip by it.
        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        panel.save();
        // Follows with no turn of the event loop in between, so the first press has had no chance
        // to finish by way of it.
        panel.save();
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(writes, 1);
        // Once the first save has reported, a third press must write again; this shows that the
        // guard is released and does not block saving for good.
        panel.save();
        QTRY_COMPARE(snacks.size(), 2);
        QCOMPARE(writes, 2);
    }

    // A null string and an empty one mean different things here. Null in "stored" leaves the store
    // untouched, and null in "typed" leaves the field as loaded, whereas "" is an actual entry
    // that clears the field.
    void retention_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");

        QTest::newRow("nothing stored, saved unchanged") << QString() << QString() << "30";
        QTest::newRow("stored value shown") << "7" << QString() << "7";
        QTest::newRow("trimmed") << QString() << " 14 "
                                 << "14";
        // Zero is kept as typed and not replaced by the default of 30.
        QTest::newRow("zero disables pruning") << QString() << "0"
                                               << "0";
        QTest::newRow("empty is stored empty") << QString() << ""
                                               << "";
        QTest::newRow("not validated") << QString() << "two weeks"
                                       << "two weeks";
    }

    void retention()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, saved);

        EventsHarness h;
        // Stored before the panel exists, because the panel reads the setting as it starts and not
        // again later.
        if (!stored.isNull()) {
            auto settings = h.container.read(settingsRepositoryProvider);
            test::await(settings->set(EventsPanelController::retentionKey, stored));
        }
        EventsPanelController panel(h.backend);
        QTRY_VERIFY(panel.retentionLoaded());
        QCOMPARE(panel.retention(), stored.isNull() ? QStringLiteral("30") : stored);
        if (!typed.isNull())
            panel.setRetention(typed);

        QSignalSpy snacks(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // Awaiting the task means that the write and the message are both done here, so the checks
        // below need no polling.
        test::await(panel.saveRetention());
        QCOMPARE(h.stored(), std::optional<QString>(saved));
        QCOMPARE(snacks.size(), 1);
        // The first argument of the signal is the text, the second how long the bar stays.
        QCOMPARE(snacks[0][0].toString(), QStringLiteral("Event retention saved"));
        QCOMPARE(snacks[0][1].toInt(), 4000);
    }

    void retentionIsReadOnce()
    {
        EventsHarness h;
        int reads = 0;
        int loads = 0;
        // The old function is captured before the assignment takes effect, so the wrapper calls
        // the real read and not itself.
        h.backend.readSetting = [read = h.backend.readSetting, &reads](QString key) {
            ++reads;
            return read(std::move(key));
        };
        h.backend.loadEvents = [load = h.backend.loadEvents, &loads](int limit) {
            ++loads;
            return load(limit);
        };
        EventsPanelController panel(h.backend);
        QTRY_VERIFY(panel.retentionLoaded());
        waitForEvents(panel);
        // The number of loads at the start is not fixed by this test, so the later check asks for
        // more than this count, not for an exact one.
        const int loadsBefore = loads;
        panel.setRetention(QStringLiteral("12"));
        // A rebuild (another context) reads the events again but keeps the typed text.
        h.setContext(QStringLiteral("work"));
        QTRY_VERIFY(loads > loadsBefore);
        waitForEvents(panel);
        // Checked after the second load has ended, when a repeated read would have shown up in the
        // count.
        QCOMPARE(reads, 1);
        QCOMPARE(panel.retention(), QStringLiteral("12"));
    }

    void failedRetentionReadLeavesTheFieldEmpty()
    {
        EventsHarness h;
        bool asked = false;
        // The co_return is never reached, but it makes the lambda a coroutine. The error therefore
        // travels inside the task and surfaces where the panel awaits it, as a failed read would.
        h.backend.readSetting = [&asked](QString) -> QCoro::Task<std::optional<QString>> {
            asked = true;
            throw StateError(QStringLiteral("No active user"));
            co_return std::nullopt;
        };
        EventsPanelController panel(h.backend);
        waitForEvents(panel);
        // Without this wait the checks below could pass merely because the read had not been tried
        // yet.
        QTRY_VERIFY(asked);
        QVERIFY(!panel.retentionLoaded());
        QCOMPARE(panel.retention(), QString());
    }

    // The newest hundred events are taken first and the context filter is applied to those. A
    // filter that ran first would give "work" 70 rows, its 40 recent and 30 older ones, instead of
    // 40.
    void contextFilterRunsAfterTheLimit()
    {
        EventsHarness h;
        QList<EventModel> events;
        // The 100 newest: 60 personal and 40 work; then 30 older work events.
        for (int i = 0; i < 100; ++i)
            events << EventsHarness::event(
                QStringLiteral("e%1").arg(i),
                i % 5 < 3 ? QStringLiteral("personal") : QStringLiteral("work"), i);
        // These are older than the first hundred and so lie beyond the limit; they must not appear
        // in any context.
        for (int i = 100; i < 130; ++i)
            events << EventsHarness::event(QStringLiteral("e%1").arg(i), QStringLiteral("work"), i);
        h.seed(events);
        h.setContext(QStringLiteral("work"));

        EventsPanelController panel(h.backend);
        // Attached before the rows arrive, so it checks the model's signals and indexes through
        // the first load and both changes of context.
        QAbstractItemModelTester tester(panel.events());
        waitForEvents(panel);
        QCOMPARE(panel.events()->rowCount(), 40);
        // Newest first.
        QCOMPARE(panel.events()->index(0).data(EventListModel::EventIdRole).toString(),
                 QStringLiteral("e3"));

        h.setContext(QStringLiteral("all"));
        // "all" lifts the filter but not the limit: 100 rows, not the 130 stored.
        QTRY_COMPARE(panel.events()->rowCount(), 100);
        h.setContext(QStringLiteral("personal"));
        QTRY_COMPARE(panel.events()->rowCount(), 60);
    }

    void rowsFindTheirResource()
    {
        // Midday in the tests' zone: events minutes old are "Today" whenever the suite runs.
        const ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2026, 3, 5, 6, 30)));
        EventsHarness h;
        ResourceModel lamp;
        lamp.id = QStringLiteral("lamp-1");
        lamp.contextId = QStringLiteral("personal");
        // The spaces around the name are there on purpose; the title must come out as "Desk lamp".
        lamp.name = QStringLiteral("  Desk lamp ");
        lamp.type = QStringLiteral("light");
        auto resources = h.container.read(resourceRepositoryProvider);
        test::await(resources->upsert(lamp));
        // One event points at the stored lamp, the other at an id no resource has. The second
        // falls back to the first 8 of its 16 characters and an ellipsis, "01234567…".
        h.seed({EventsHarness::event("known", "personal", 1, EventSeverity::debug, "lamp-1"),
                EventsHarness::event("unknown", "personal", 2, EventSeverity::error,
                                     "0123456789abcdef")});

        EventsPanelController panel(h.backend);
        waitForEvents(panel);
        QCOMPARE(panel.status(), QStringLiteral("data"));
        const QModelIndex known = panel.events()->index(0);
        QCOMPARE(known.data(EventListModel::TitleRole).toString(), QStringLiteral("Desk lamp"));
        QCOMPARE(known.data(EventListModel::BadgeRole).toString(), QStringLiteral("informational"));
        QVERIFY(known.data(EventListModel::SubtitleRole).toString().startsWith("State changed"));
        QVERIFY(known.data(EventListModel::TimeRole).toString().startsWith("Today at "));
        const QModelIndex unknown = panel.events()->index(1);
        QCOMPARE(unknown.data(EventListModel::TitleRole).toString(), QStringLiteral("01234567…"));
        QCOMPARE(unknown.data(EventListModel::BadgeRole).toString(), QStringLiteral("high"));
    }

    // An empty store and a failing read end in the same status, "empty". The first panel lives in
    // its own block, so it is gone before the store is filled and the backend changed.
    void noEventsAndFailedReads()
    {
        EventsHarness h;
        {
            EventsPanelController panel(h.backend);
            waitForEvents(panel);
            QCOMPARE(panel.status(), QStringLiteral("empty"));
        }
        h.seed({EventsHarness::event("e1", "personal", 1)});
        // One event is stored by now, so "empty" can come just from the failure and not from a
        // lack of events.
        h.backend.loadEvents = [](int) -> QCoro::Task<QList<EventModel>> {
            throw StateError(QStringLiteral("database is locked"));
            co_return QList<EventModel>{};
        };
        EventsPanelController panel(h.backend);
        waitForEvents(panel);
        QCOMPARE(panel.status(), QStringLiteral("empty"));
    }
};

KESTRUNE_TEST(EventsPanelTest)
#include "tst_events_panel.moc"
