/*
 * Checks the life of a page's load: when it starts, which result may be shown, and what happens if
 * the page is deleted while waiting. Page stands in for a real controller and hands its key and
 * token changes to PageLoad, which calls back to start load(). Each load takes a ticket, waits on
 * the Gate of its key, and may touch the page afterwards only if the ticket still holds. Tests
 * open gates in a chosen order to force late, dropped or failing loads. The offUiThread tests
 * cover where work runs, where the awaiter resumes and how exceptions travel.
 */
#include "core/common/async.h"
#include "shared/pages/off_ui_thread.h"
#include "shared/pages/page_load.h"
#include "test_main.h"

#include <QCoro/QCoroSignal>

#include <QMap>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace kestrune;

namespace {

/// Opens when a test says so: lets a test decide in which order loads end.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool open = false;
    bool fail = false;
    // Both flags are set before the signal, because a load resumed by it reads fail. A load that
    // begins later sees open and does not wait for a signal that has already passed.
    void release(bool failing = false)
    {
        open = true;
        fail = failing;
        emit opened();
    }
Q_SIGNALS:
    void opened();
};

/// A page as a controller writes one: a key, a reload token, and a load that waits on the gate
/// of its key, then shows the key.
class Page : public QObject
{
    Q_OBJECT
public:
    explicit Page(std::shared_ptr<QMap<QString, Gate *>> gates)
        : m_gates(std::move(gates))
    {
        // The start callback detaches the coroutine, so nobody waits for it and it can outlive the
        // page.
        m_load.setStart([this] { detach(load()); });
        m_load.setForget([this] { ++forgotten; });
    }

    void setKey(const QString &key)
    {
        // m_key is handed over together with the new value and is updated there, before a load
        // starts, since load() looks up its gate by m_key.
        m_load.setKey(m_key, key, [this] { emit keyChanged(); });
    }
    void setReloadToken(int token)
    {
        m_load.setReloadToken(token, [this] { emit reloadTokenChanged(); });
    }

    // Whatever is needed right after the wait is copied into locals first, since those live in the
    // coroutine frame and not in the page. The gate is a raw pointer, so a test must keep it alive
    // until the load has ended.
    QCoro::Task<> load()
    {
        // The ticket turns false once a newer load begins, the load is dropped or the page is
        // destroyed.
        const PageLoad::Ticket ticket = m_load.begin();
        ++started;
        auto gates = m_gates;
        Gate *gate = gates->value(m_key);
        auto ended = m_ended;
        if (gate && !gate->open)
            co_await qCoro(gate, &Gate::opened);
        // Counted before the ticket check, so a test can wait for a load whose result is thrown
        // away.
        ++*ended;
        if (!ticket) {
            // The page may be gone: touch nothing of it.
            co_return;
        }
        // Reading gate, m_key and m_load is allowed from here on because the ticket held. For
        // data, shown changes only if finish accepts the ticket.
        if (gate && gate->fail)
            m_load.finish(ticket, PageLoad::Status::error, QStringLiteral("failed ") + m_key);
        else if (m_key.isEmpty())
            m_load.finish(ticket, PageLoad::Status::empty);
        else if (m_load.finish(ticket, PageLoad::Status::data))
            shown = m_key;
    }

    PageLoad m_load{this};
    QString m_key;
    QString shown;
    int started = 0;
    int forgotten = 0;
    /// Loads that got past their wait, the page gone or not.
    std::shared_ptr<int> m_ended = std::make_shared<int>(0);

Q_SIGNALS:
    void keyChanged();
    void reloadTokenChanged();

private:
    std::shared_ptr<QMap<QString, Gate *>> m_gates;
};

} // namespace

class TestPageLoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsOnlyOnceCompleteAndOnRealChanges()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Page page(gates);
        QSignalSpy keySpy(&page, &Page::keyChanged);
        // Changes before complete() announce themselves but start nothing, so a page being set up
        // does not load once per property.
        page.setKey(QStringLiteral("a"));
        page.setReloadToken(1);
        QCOMPARE(page.started, 0);
        QCOMPARE(keySpy.count(), 1);
        QCOMPARE(page.m_load.statusName(), QStringLiteral("loading"));

        // Both earlier changes lead to a single load. The key has no gate, so the load finishes
        // inside this call and the results can be checked at once.
        page.m_load.complete();
        QCOMPARE(page.started, 1);
        QCOMPARE(page.shown, QStringLiteral("a"));
        QVERIFY(!page.m_load.loading());
        QCOMPARE(page.m_load.statusName(), QStringLiteral("data"));

        page.setKey(QStringLiteral("a"));
        page.setReloadToken(1);
        QCOMPARE(page.started, 1);
        page.setKey(QStringLiteral("b"));
        QCOMPARE(page.started, 2);
        QCOMPARE(page.shown, QStringLiteral("b"));
        page.setReloadToken(2);
        QCOMPARE(page.started, 3);
        QCOMPARE(page.m_load.reloadToken(), 2);
        // An empty key still starts a load, which ends with the status empty.
        page.setKey(QString());
        QCOMPARE(page.m_load.statusName(), QStringLiteral("empty"));
    }

    void aLateLoadIsDropped()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Gate slow, fast;
        gates->insert(QStringLiteral("slow"), &slow);
        gates->insert(QStringLiteral("fast"), &fast);
        Page page(gates);
        page.m_load.complete();
        page.setKey(QStringLiteral("slow"));
        // Starts a second load while the first still waits, which makes the ticket of "slow"
        // stale.
        page.setKey(QStringLiteral("fast"));
        QVERIFY(page.m_load.loading());
        fast.release();
        QTRY_COMPARE(page.shown, QStringLiteral("fast"));
        slow.release(true);
        // Three loads end: the one complete() started with an empty key, then "fast", then "slow".
        // Waiting for the count proves that the stale load really ran past its wait before the
        // checks below.
        QTRY_COMPARE(*page.m_ended, 3);
        // The older load ended last, failing: neither its failure nor its data is shown.
        QCOMPARE(page.shown, QStringLiteral("fast"));
        QCOMPARE(page.m_load.statusName(), QStringLiteral("data"));
        QVERIFY(page.m_load.errorText().isEmpty());
    }

    void aDroppedLoadChangesNothing()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Gate gate;
        gates->insert(QStringLiteral("a"), &gate);
        Page page(gates);
        page.setKey(QStringLiteral("a"));
        page.m_load.complete();
        // Ends the loading state at once, although the coroutine still waits on its gate.
        page.m_load.drop();
        QVERIFY(!page.m_load.loading());
        gate.release();
        QTRY_COMPARE(*page.m_ended, 1);
        QVERIFY(page.shown.isEmpty());
    }

    void aPageGoneMeanwhileIsNotTouched()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Gate gate;
        gates->insert(QStringLiteral("a"), &gate);
        auto page = std::make_unique<Page>(gates);
        page->setKey(QStringLiteral("a"));
        page->m_load.complete();
        // Taken before the page goes, because the counter is the only sign left that the load
        // resumed.
        const std::shared_ptr<int> ended = page->m_ended;
        page.reset();
        // Resuming the load must not reach the deleted page (ASan and the ticket check).
        gate.release();
        QTRY_COMPARE(*ended, 1);
    }

    // What tests wait for: loads begun and not finished, of pages that still exist.
    void workInProgressCountsRunningLoadsOfLivePages()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Gate first, second;
        gates->insert(QStringLiteral("a"), &first);
        gates->insert(QStringLiteral("b"), &second);
        QCOMPARE(PageLoad::workInProgress(), 0);
        Page page(gates);
        page.setKey(QStringLiteral("a"));
        page.m_load.complete();
        QVERIFY(PageLoad::workInProgress() > 0);
        first.release();
        QTRY_COMPARE(page.shown, QStringLiteral("a"));
        QCOMPARE(PageLoad::workInProgress(), 0);

        auto gone = std::make_unique<Page>(gates);
        gone->setKey(QStringLiteral("b"));
        gone->m_load.complete();
        QVERIFY(PageLoad::workInProgress() > 0);
        const std::shared_ptr<int> ended = gone->m_ended;
        gone.reset();
        // The count falls as soon as the page is destroyed, though its coroutine is still
        // suspended.
        QCOMPARE(PageLoad::workInProgress(), 0);
        // Lets the abandoned load finish while its gate still exists.
        second.release();
        QTRY_COMPARE(*ended, 1);
    }

    void preparationRunsOffTheUiThread()
    {
        QThread *const ui = QThread::currentThread();
        QSemaphore uiTurned;
        struct Outcome
        {
            QThread *ranOn = nullptr;
            QThread *resumedOn = nullptr;
            int value = 0;
        };
        // Shared with the coroutine, so the results stay valid even if the test returns early on a
        // failed check.
        auto outcome = std::make_shared<Outcome>();
        // The work ends only once the UI thread has turned its event loop meanwhile.
        detach([](std::shared_ptr<Outcome> out, QSemaphore *turned) -> QCoro::Task<> {
            const auto work = [out, turned] {
                out->ranOn = QThread::currentThread();
                // Gives 42 only if the permit arrives within 5 seconds. If awaiting blocked the UI
                // thread, the timer below could not fire and the value would be -1.
                return turned->tryAcquire(1, 5000) ? 42 : -1;
            };
            out->value = co_await offUiThread(work);
            out->resumedOn = QThread::currentThread();
        }(outcome, &uiTurned));
        QTimer::singleShot(0, [&uiTurned] { uiTurned.release(); });
        // resumedOn is written last, so once it is set the other two fields are final.
        QTRY_VERIFY(outcome->resumedOn);
        QCOMPARE(outcome->value, 42);
        QVERIFY(outcome->ranOn != ui);
        QCOMPARE(outcome->resumedOn, ui);
    }

    void pageWorkDoesNotQueueBehindABusyGlobalPool()
    {
        // Every global thread is held, as a canvas's long rasters hold them.
        QThreadPool *const global = QThreadPool::globalInstance();
        QSemaphore held;
        QSemaphore release;
        const int threads = global->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            // Each job reports that it has started and then blocks, keeping its thread occupied.
            global->start([&held, &release] {
                held.release();
                release.acquire();
            });
        }
        // Runs on an early return from a failed check too. Waiting for the pool matters because
        // the jobs use the two semaphores on this stack frame, which are destroyed after this
        // guard.
        const auto freeThem = qScopeGuard([&] {
            release.release(threads);
            global->waitForDone();
        });
        // Collects one permit per thread, so the pool is known to be full before the page work
        // starts.
        QVERIFY(held.tryAcquire(threads, 5000));
        auto value = std::make_shared<int>(0);
        // The pointer is passed as a parameter, not captured: parameters are copied into the
        // coroutine frame, while the lambda and its captures are gone after this statement.
        detach([](std::shared_ptr<int> out) -> QCoro::Task<> {
            const auto seven = [] { return 7; };
            *out = co_await offUiThread(seven);
        }(value));
        QTRY_COMPARE_WITH_TIMEOUT(*value, 7, 5000);
    }

    void aThrowOffTheUiThreadReachesTheAwaiter()
    {
        auto caught = std::make_shared<QString>();
        detach([](std::shared_ptr<QString> out) -> QCoro::Task<> {
            try {
                // The return type is spelled out because a body that only throws would be deduced
                // as void.
                const auto failing = []() -> int { throw std::runtime_error("bad rule"); };
                co_await offUiThread(failing);
                *out = QStringLiteral("returned");
            } catch (const std::runtime_error &e) {
                *out = QString::fromUtf8(e.what());
            }
        }(caught));
        QTRY_COMPARE(*caught, QStringLiteral("bad rule"));
    }

    void retryForgetsThenReadsAgain()
    {
        auto gates = std::make_shared<QMap<QString, Gate *>>();
        Gate broken;
        gates->insert(QStringLiteral("a"), &broken);
        Page page(gates);
        page.setKey(QStringLiteral("a"));
        page.m_load.complete();
        broken.release(true);
        QTRY_COMPARE(page.m_load.statusName(), QStringLiteral("error"));
        QCOMPARE(page.m_load.errorText(), QStringLiteral("failed a"));

        // Without a gate the repeated load does not wait, so its outcome can be checked right
        // after retry().
        gates->remove(QStringLiteral("a"));
        page.m_load.retry();
        QCOMPARE(page.forgotten, 1);
        QCOMPARE(page.started, 2);
        QCOMPARE(page.m_load.statusName(), QStringLiteral("data"));
        // A successful retry must also clear the message of the earlier failure.
        QVERIFY(page.m_load.errorText().isEmpty());
        QCOMPARE(page.shown, QStringLiteral("a"));
    }
};

// Gate, Page and the test class have Q_OBJECT inside a .cpp file, so the generated moc code has to
// be included at the end, after their definitions.
KESTRUNE_TEST(TestPageLoad)
#include "tst_page_load.moc"
