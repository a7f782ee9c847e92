/*
 * Checks that PageChanges gathers several providers into one listen function, which a page calls
 * with its callback. The shared pointer it returns is the subscription: dropping it ends the calls
 * for that page only.
 */
#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "shared/pages/page_backend.h"
#include "test_main.h"

using namespace kestrune;

namespace {

// Makes setState callable from the test, so state can be changed from outside the notifier.
class Counter : public StateNotifier<int>
{
public:
    Counter()
        : StateNotifier<int>(0)
    {}
    void set(int value) { setState(value); }
};

const NotifierProvider<Counter> firstProvider{"first",
                                              [](Ref &) { return std::make_shared<Counter>(); }};
const NotifierProvider<Counter> secondProvider{"second",
                                               [](Ref &) { return std::make_shared<Counter>(); }};

} // namespace

class TestPageBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every listed entry calls back while the handle lives, and none after.
    void listenHoldsEveryEntryWhileTheHandleLives()
    {
        Container container;
        const PageListen listen =
            PageChanges(&container).values(firstProvider).changes(secondProvider).listen();
        int calls = 0;
        std::shared_ptr<void> handle = listen([&calls] { ++calls; });

        // The count is exactly 1 afterwards, so subscribing did not call back by itself.
        container.notifier(firstProvider)->set(1);
        QCOMPARE(calls, 1);
        // Setting an equal value is no change and must not call back.
        container.notifier(firstProvider)->set(1);
        QCOMPARE(calls, 1);
        container.notifier(secondProvider)->set(5);
        QCOMPARE(calls, 2);

        // A second page listens on its own.
        int otherCalls = 0;
        // The same listen function is used again; each call gives an independent subscription.
        std::shared_ptr<void> other = listen([&otherCalls] { ++otherCalls; });
        container.notifier(secondProvider)->set(6);
        QCOMPARE(calls, 3);
        QCOMPARE(otherCalls, 1);

        // Only the first page lets go. The two changes below leave calls at 3 and raise otherCalls
        // from 1 to 3.
        handle.reset();
        container.notifier(firstProvider)->set(2);
        container.notifier(secondProvider)->set(7);
        QCOMPARE(calls, 3);
        QCOMPARE(otherCalls, 3);
    }
};

KESTRUNE_TEST(TestPageBackend)
#include "tst_page_backend.moc"
