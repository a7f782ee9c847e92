/*
 * Pins down how AppEventBus delivers: events are queued, then handed out from the event loop in
 * order to those subscribed when they were published. A test subscribes a Recorder or a lambda,
 * publishes, and then waits for an expected result or calls settle before checking that something
 * did not arrive. Subscriptions are kept in local variables because dropping one ends its
 * delivery.
 */
#include "core/events/app_event_bus.h"
#include "test_main.h"

#include <QTest>

using namespace kestrune;

namespace {

AppEvent numbered(int n)
{
    // The number travels under "n"; readers fall back to -1, so an event without it would show up
    // as -1 in a list.
    return AppEvent{AppEventType::resourceUpdated, Json{{"n", n}}};
}

/// Records what one listener receives.
struct Recorder
{
    QList<int> numbers;
    int done = 0;

    // The callbacks hold a pointer to this Recorder, so it must stay in place for as long as the
    // subscription lives. Declare it before the subscription.
    AppEventSubscription listen(AppEventBus &bus, QObject *context = nullptr)
    {
        // The settle marker (syncCompleted) is not recorded.
        return bus.subscribe(
            [this](const AppEvent &e) {
                if (e.type == AppEventType::resourceUpdated)
                    numbers.append(e.data.value("n", -1));
            },
            context, [this] { ++done; });
    }
};

} // namespace

class TestAppEventBus : public QObject
{
    Q_OBJECT

    /// Publishes a marker and waits until a fresh listener has it: everything queued before
    /// it has been delivered by then.
    static void settle(AppEventBus &bus)
    {
        bool seen = false;
        auto marker = bus.subscribe([&](const AppEvent &e) {
            if (e.type == AppEventType::syncCompleted)
                seen = true;
        });
        bus.publish(AppEvent{AppEventType::syncCompleted, Json::object()});
        // On failure QVERIFY by default leaves only this helper: the test is marked failed, but
        // its remaining lines still run.
        QVERIFY(QTest::qWaitFor([&] { return seen; }));
    }

private Q_SLOTS:
    void deliveryIsDeferredAndOrdered()
    {
        AppEventBus bus;
        Recorder a, b;
        auto sa = a.listen(bus);
        auto sb = b.listen(bus);
        for (int n = 1; n <= 5; ++n)
            bus.publish(numbered(n));
        // The event loop has not run since publishing, so a non-empty list would mean delivery
        // from inside publish.
        QVERIFY(a.numbers.isEmpty());
        QVERIFY(b.numbers.isEmpty());
        // Only a is waited for, so the fifth event must have reached b as well by the time this
        // returns.
        QVERIFY(QTest::qWaitFor([&] { return a.numbers.size() == 5; }));
        QCOMPARE(a.numbers, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(b.numbers, (QList<int>{1, 2, 3, 4, 5}));

        const AppEvent sent{AppEventType::localNetworkScanCompleted,
                            Json{{"devices_found", 2}, {"applications_found", 0}}};
        std::optional<AppEvent> got;
        auto sc = bus.subscribe([&](const AppEvent &e) { got = e; });
        bus.publish(sent);
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }));
        QCOMPARE(*got, sent);
    }

    void onlyListenersSubscribedAtPublishTimeReceive()
    {
        AppEventBus bus;
        Recorder early, late, cancelled;
        // Nobody listens: the event is lost, even for whoever subscribes right after.
        bus.publish(numbered(0));
        auto se = early.listen(bus);
        auto sc = cancelled.listen(bus);
        bus.publish(numbered(1));
        auto sl = late.listen(bus);
        // Event 1 was published while this listener was active but is still queued; cancelling
        // must withhold it too, which is why its list ends up empty.
        sc.cancel();
        QVERIFY(!sc.isActive());
        bus.publish(numbered(2));
        settle(bus);
        QCOMPARE(early.numbers, (QList<int>{1, 2}));
        QCOMPARE(late.numbers, (QList<int>{2}));
        QCOMPARE(cancelled.numbers, QList<int>());
    }

    void droppedSubscriptionOrContextStopsDelivery()
    {
        AppEventBus bus;
        Recorder scoped, withContext;
        // Held by pointer so that it can be destroyed in the middle of the test.
        auto context = std::make_unique<QObject>();
        auto sw = withContext.listen(bus, context.get());
        {
            auto ss = scoped.listen(bus);
            // Both listeners are subscribed now, but each loses its subscription or context before
            // the event loop runs.
            bus.publish(numbered(1));
        }
        context.reset();
        QVERIFY(!sw.isActive());
        // Without this the lists would be empty simply because nothing had been delivered yet.
        settle(bus);
        QCOMPARE(scoped.numbers, QList<int>());
        QCOMPARE(withContext.numbers, QList<int>());
    }

    void listenerMayPublishWithoutReentering()
    {
        AppEventBus bus;
        QList<int> seen;
        int depth = 0;
        int maxDepth = 0;
        auto s = bus.subscribe([&](const AppEvent &e) {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            const int n = e.data.value("n", -1);
            seen.append(n);
            // While 1 is being handled, 2 is already queued, so 10 goes behind it and the order is
            // 1, 2, 10. A publish that delivered directly would give 1, 10, 2 and a depth of 2.
            if (n == 1)
                bus.publish(numbered(10));
            --depth;
        });
        bus.publish(numbered(1));
        bus.publish(numbered(2));
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 3; }));
        QCOMPARE(seen, (QList<int>{1, 2, 10}));
        QCOMPARE(maxDepth, 1);
    }

    void failingListenerDoesNotStopOthers()
    {
        AppEventBus bus;
        Recorder after;
        // Subscribed ahead of the good listener, so an exception that ended the round would cost
        // that one its event.
        auto bad =
            bus.subscribe([](const AppEvent &) { throw std::runtime_error("listener broke"); });
        auto good = after.listen(bus);
        // Must be set before the event is delivered. Qt Test fails the test if the message never
        // comes, so this also checks that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("listener broke")));
        bus.publish(numbered(1));
        QVERIFY(QTest::qWaitFor([&] { return after.numbers.size() == 1; }));
    }

    void disposeEndsTheStreamAfterQueuedEvents()
    {
        AppEventBus bus;
        QStringList log;
        auto s = bus.subscribe(
            [&](const AppEvent &e) { log.append(QString::number(int(e.data.value("n", -1)))); },
            nullptr, [&] { log.append(QStringLiteral("done")); });
        bus.publish(numbered(1));
        bus.publish(numbered(2));
        // Events 1 and 2 are still queued here and must arrive before "done"; event 3 comes after
        // dispose and is dropped.
        bus.dispose();
        QVERIFY(bus.isDisposed());
        bus.publish(numbered(3));
        QVERIFY(log.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return log.contains(QStringLiteral("done")); }));
        QCOMPARE(log, (QStringList{"1", "2", "done"}));
        QVERIFY(!s.isActive());

        // Publishing after dispose neither fails nor delivers; a late listener only ends.
        Recorder late;
        auto sl = late.listen(bus);
        bus.publish(numbered(4));
        // A second dispose must not end the streams again: the log compared below still holds a
        // single "done".
        bus.dispose();
        QVERIFY(QTest::qWaitFor([&] { return late.done == 1; }));
        // One more turn of the event loop gives a stray event 4 or a repeated "done" the chance to
        // show.
        QTest::qWait(0);
        QCOMPARE(late.numbers, QList<int>());
        QCOMPARE(log, (QStringList{"1", "2", "done"}));
    }
};

KESTRUNE_TEST(TestAppEventBus)
#include "tst_app_event_bus.moc"
