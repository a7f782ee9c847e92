/*
 * Drives an EntryHandle from a Container: a notifier holds an integer, one synchronous and one
 * asynchronous provider derive from it, and the handle turns their results into QVariant. The
 * tests change the notifier and poll the handle's value, error and loading state, because an
 * update need not have arrived when set returns.
 */
#include "core/container/entry_handle.h"
#include "core/container/state_notifier.h"

#include "await.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace kestrune;

namespace {

class Level : public StateNotifier<int>
{
public:
    Level()
        : StateNotifier<int>(1)
    {}
    void set(int v) { setState(v); }
};

const NotifierProvider<Level> levelProvider{"level",
                                            [](Ref &) { return std::make_shared<Level>(); }};

// A level of 1 gives "10"; a negative level throws, so a plain state change is enough to put the
// entry into error.
const Provider<QString> checkedProvider{"checked", [](Ref &ref) -> QString {
                                            const int v = ref.watch(levelProvider);
                                            if (v < 0)
                                                throw StateError(QStringLiteral("negative"));
                                            return QString::number(v * 10);
                                        }};

const FutureProvider<int> entrySlowProvider{"slow", [](Ref &ref) -> QCoro::Task<int> {
                                                const int v = ref.watch(levelProvider);
                                                // The level was read before this suspension, so the
                                                // result belongs to the level at the start: 1 gives
                                                // 101.
                                                co_await delay(std::chrono::milliseconds(20));
                                                co_return v + 100;
                                            }};

} // namespace

class EntryHandleTest : public QObject
{
    Q_OBJECT

private slots:
    void followsValueAndError()
    {
        Container container;
        auto *handle = EntryHandle::create(
            container, checkedProvider, [](const QString &v) { return QVariant(v); }, this);
        QCOMPARE(handle->value().toString(), QStringLiteral("10"));
        QSignalSpy spy(handle, &EntryHandle::changed);
        container.notifier(levelProvider)->set(2);
        QTRY_COMPARE(handle->value().toString(), QStringLiteral("20"));
        container.notifier(levelProvider)->set(-1);
        QTRY_VERIFY(handle->error().contains(QStringLiteral("negative")));
        // The error displaces the earlier "20" instead of leaving it readable.
        QVERIFY(!handle->value().isValid());
        container.notifier(levelProvider)->set(3);
        QTRY_COMPARE(handle->value().toString(), QStringLiteral("30"));
        QVERIFY(handle->error().isEmpty());
        // A lower bound: 20, the error and 30 are three changes, and further signals are allowed.
        QVERIFY(spy.size() >= 3);
        // The parent outlives the local container, so the handle is deleted here, while its
        // container still exists.
        delete handle;
    }

    void asynchronousEntryLoadsThenHoldsItsValue()
    {
        Container container;
        auto *handle = EntryHandle::create(
            container, entrySlowProvider, [](int v) { return QVariant(v); }, this);
        QVERIFY(handle->loading());
        QTRY_COMPARE(handle->value().toInt(), 101);
        QVERIFY(!handle->loading());
        delete handle;
    }
};

KESTRUNE_TEST(EntryHandleTest)
#include "tst_entry_handle.moc"
