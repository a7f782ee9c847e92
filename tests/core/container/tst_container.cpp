/*
 * Checks how a container builds, caches, rebuilds and disposes provider values. Most providers
 * here depend on one counter, so a test sets the counter through its notifier and then looks at
 * what was rebuilt. Builders, disposal actions and listeners write to a shared log, whose order
 * shows when things happened and not just what they returned. The log is global and is cleared
 * before each test, while every test makes its own Container.
 */
#include "core/container/container.h"

#include "await.h"
#include "test_main.h"

using namespace kestrune;

namespace {

QStringList g_log;

// Opens the state for writing, so that a test can trigger changes from outside the container.
class Counter : public StateNotifier<int>
{
public:
    explicit Counter(int start = 0)
        : StateNotifier<int>(start)
    {}
    void set(int v) { setState(v); }
};

// Starts at 1, which the tests count on: the doubled value is 2, parity is odd and failingProvider
// fails on its first read.
const NotifierProvider<Counter> counterProvider{"counter",
                                                [](Ref &) { return std::make_shared<Counter>(1); }};

const Provider<QString> doubledProvider{
    "doubled", [](Ref &ref) {
        const int v = ref.watch(counterProvider);
        g_log << QStringLiteral("build doubled %1").arg(v * 2);
        // The value is captured by copy because the action runs long after the builder has
        // returned. It also lets the log tell which build is being disposed.
        ref.onDispose([v] { g_log << QStringLiteral("dispose doubled %1").arg(v * 2); });
        return QString::number(v * 2);
    }};

// Depends on the remainder, not on the counter itself: going from 1 to 3 leaves it at 1 and causes
// no rebuild, while 4 makes it 0.
const Provider<bool> parityProvider{"parity", [](Ref &ref) {
                                        const bool odd = ref.select(counterProvider,
                                                                    [](int v) { return v % 2; });
                                        g_log << QStringLiteral("build parity");
                                        return odd;
                                    }};

// Listens without watching, so a counter change runs the callback but leaves the built value in
// place.
const Provider<int> listenerProvider{
    "listener", [](Ref &ref) {
        g_log << QStringLiteral("build listener");
        ref.listen(counterProvider, [](int v) { g_log << QStringLiteral("heard %1").arg(v); });
        return 0;
    }};

// The watch comes before the throw, so the failed build is still tied to the counter and can
// recover once it drops to 0.
const Provider<QString> failingProvider{"failing", [](Ref &ref) -> QString {
                                            if (ref.watch(counterProvider) > 0)
                                                throw StateError(QStringLiteral("No active user"));
                                            return QStringLiteral("ok");
                                        }};
// Together with secondLevelProvider this puts two levels above the failure, enough to show whether
// the error text gets wrapped twice.
const Provider<QString> dependentProvider{
    "dependent", [](Ref &ref) { return ref.watch(failingProvider) + QStringLiteral("!"); }};
const Provider<QString> secondLevelProvider{
    "secondLevel", [](Ref &ref) { return ref.watch(dependentProvider) + QStringLiteral("?"); }};

// How many of slowProvider's builds have answered.
int g_slowAnswers = 0;

// The outer lambda is no coroutine: it watches the counter synchronously and hands the value on as
// a parameter. Parameters are copied into the coroutine frame, whereas a capture would be lost
// with the temporary lambda before the delay ends.
const FutureProvider<QString> slowProvider{"slow", [](Ref &ref) -> QCoro::Task<QString> {
                                               const int v = ref.watch(counterProvider);
                                               return [](int v) -> QCoro::Task<QString> {
                                                   // The first build answers last.
                                                   co_await delay(
                                                       std::chrono::milliseconds(v == 1 ? 60 : 5));
                                                   ++g_slowAnswers;
                                                   co_return QStringLiteral("value %1").arg(v);
                                               }(v);
                                           }};

// Answers at once, so its value arrives before its own build has returned.
const FutureProvider<QString> instantProvider{"instant", [](Ref &) -> QCoro::Task<QString> {
                                                  return []() -> QCoro::Task<QString> {
                                                      co_return QStringLiteral("now");
                                                  }();
                                              }};

const Provider<QString> aProvider{"a", [](Ref &ref) {
                                      ref.onDispose([] { g_log << QStringLiteral("dispose a"); });
                                      return QStringLiteral("a");
                                  }};
// Registers its disposal before it watches a, so simply reversing the registrations would dispose
// a first. The last test expects b first, which means the order has to follow the dependency.
const Provider<QString> bProvider{"b", [](Ref &ref) {
                                      ref.onDispose([] { g_log << QStringLiteral("dispose b"); });
                                      return ref.watch(aProvider) + QStringLiteral("b");
                                  }};

} // namespace

class TestContainer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot before each test function. It resets the log but not g_slowAnswers.
    void init() { g_log.clear(); }

    void watchRebuildsLazilyAfterDisposingEagerly()
    {
        Container c;
        // Asking whether an entry exists must not build it, which the single build line in the log
        // confirms after two reads.
        QCOMPARE(c.exists(doubledProvider), false);
        QCOMPARE(c.read(doubledProvider), QStringLiteral("2"));
        QCOMPARE(c.read(doubledProvider), QStringLiteral("2"));
        QCOMPARE(g_log, QStringList{QStringLiteral("build doubled 2")});

        c.notifier(counterProvider)->set(5);
        // The old value is disposed at once; the new one is built on the next read.
        QCOMPARE(g_log.last(), QStringLiteral("dispose doubled 2"));
        QCOMPARE(c.read(doubledProvider), QStringLiteral("10"));
        QCOMPARE(g_log.last(), QStringLiteral("build doubled 10"));

        // Invalidating disposes at once as well, even though the counter has not changed. The
        // following read builds again and gets the same 10.
        c.invalidate(doubledProvider);
        QCOMPARE(g_log.last(), QStringLiteral("dispose doubled 10"));
        QCOMPARE(c.read(doubledProvider), QStringLiteral("10"));
    }

    // Sets 3 and then 4 from a start of 1. The build count stays at 1 after the first change and
    // reaches 2 after the second.
    void selectRebuildsOnlyOnChangedDerivedValue()
    {
        Container c;
        QCOMPARE(c.read(parityProvider), true);
        c.notifier(counterProvider)->set(3);
        QCOMPARE(c.read(parityProvider), true);
        QCOMPARE(g_log.count(QStringLiteral("build parity")), 1);
        c.notifier(counterProvider)->set(4);
        QCOMPARE(c.read(parityProvider), false);
        QCOMPARE(g_log.count(QStringLiteral("build parity")), 2);
    }

    void listenAddsNoDependency()
    {
        Container c;
        c.read(listenerProvider);
        c.notifier(counterProvider)->set(7);
        c.read(listenerProvider);
        // One build line despite two reads, and no "heard 1": listening reports later changes, not
        // the current value.
        QCOMPARE(g_log, (QStringList{QStringLiteral("build listener"), QStringLiteral("heard 7")}));
    }

    // With a listener attached, setting the counter to 2 delivers "4" without another read, unlike
    // the lazy rebuild in the first test. The first value "2" is not reported, and after cancel()
    // the change to 3 is not heard.
    void listenedEntriesRebuildEagerly()
    {
        Container c;
        QStringList heard;
        auto sub = c.listen(doubledProvider, [&](const QString &v) { heard << v; });
        c.read(doubledProvider);
        c.notifier(counterProvider)->set(2);
        QCOMPARE(heard, QStringList{QStringLiteral("4")});
        sub.cancel();
        c.notifier(counterProvider)->set(3);
        QCOMPARE(heard, QStringList{QStringLiteral("4")});
    }

    void errorsPropagateWithTheFirstErrorText()
    {
        Container c;
        // Reading the failing provider directly gives the original StateError; its dependents
        // below fail with ProviderException instead.
        QVERIFY_THROWS_EXCEPTION(StateError, c.read(failingProvider));
        for (const auto *p : {&dependentProvider, &secondLevelProvider}) {
            try {
                c.read(*p);
                QFAIL("expected a failure");
            } catch (const ProviderException &e) {
                const QString text = e.textForm();
                QVERIFY(text.contains(QStringLiteral("provider that is in error state")));
                QVERIFY(text.contains(QStringLiteral("No active user")));
                // Exactly one mention, also at the second level: the error is passed up without
                // another layer of wrapping.
                QCOMPARE(text.count(QStringLiteral("error state")), 1);
            }
        }
        // Recovery: the watched entry leaves its error and dependents rebuild.
        c.notifier(counterProvider)->set(0);
        // With the counter at 0, failingProvider gives "ok", the first dependent "ok!" and the
        // second "ok!?".
        QCOMPARE(c.read(secondLevelProvider), QStringLiteral("ok!?"));
    }

    void valueArrivingDuringItsBuildIsHeardAndListenersStayAlive()
    {
        Container c;
        QStringList heard;
        // Loading states carry no value and are skipped, so heard lists just the values that
        // arrived.
        auto instant = c.listen(instantProvider, [&](const AsyncValue<QString> &v) {
            if (const auto value = v.valueOrNone())
                heard << *value;
        });
        QCOMPARE(*c.read(instantProvider).valueOrNone(), QStringLiteral("now"));
        QCOMPARE(heard, QStringList{QStringLiteral("now")});
        // The container still tells listeners of later changes.
        auto doubled = c.listen(doubledProvider, [&](const QString &v) { heard << v; });
        c.read(doubledProvider);
        c.notifier(counterProvider)->set(2);
        QCOMPARE(heard, (QStringList{QStringLiteral("now"), QStringLiteral("4")}));
    }

    // The build for 1 waits 60 ms and the one for 2 waits 5 ms, so the outdated answer comes last
    // and would overwrite the newer value if it were accepted.
    void staleAsyncResultIsDropped()
    {
        g_slowAnswers = 0;
        Container c;
        // This read starts the slow first build, which has to be under way before the counter
        // changes.
        QVERIFY(c.read(slowProvider).isLoading());
        c.notifier(counterProvider)->set(2);
        QCOMPARE(test::await(c.future(slowProvider)), QStringLiteral("value 2"));
        // The first build's late answer has come back too.
        QTRY_COMPARE(g_slowAnswers, 2);
        // Handles whatever the late answer may have queued, so that a wrong overwrite would show
        // in the comparison below.
        QCoreApplication::processEvents();
        QCOMPARE(*c.read(slowProvider).valueOrNone(), QStringLiteral("value 2"));
    }

    // The inner scopes destroy the container, and that is what triggers disposal. Clearing the log
    // just before the first scope ends removes the build lines and leaves the disposals.
    void overridesAndReverseDisposal()
    {
        {
            Container c;
            // Both overrides are set before the first read of the entries they affect. A counter
            // of 21 gives 42, and the fixed "x" replaces a's builder together with its disposal
            // action.
            c.overrideWith(counterProvider, [](Ref &) { return std::make_shared<Counter>(21); });
            QCOMPARE(c.read(doubledProvider), QStringLiteral("42"));
            c.overrideWithValue(aProvider, QStringLiteral("x"));
            QCOMPARE(c.read(bProvider), QStringLiteral("xb"));
            g_log.clear();
        }
        // a is overridden, so only b and doubled have disposal actions; newest first.
        QCOMPARE(g_log,
                 (QStringList{QStringLiteral("dispose b"), QStringLiteral("dispose doubled 42")}));

        g_log.clear();
        {
            Container c;
            c.read(bProvider);
        }
        // b was built from a, so b goes first.
        QCOMPARE(g_log, (QStringList{QStringLiteral("dispose b"), QStringLiteral("dispose a")}));
    }
};

// Registers the class; the moc include below needs the full class definition above it.
KESTRUNE_TEST(TestContainer)
#include "tst_container.moc"
