/*
 * Checks that a task can outlive an await() that timed out: the gate holds it past the 1 ms limit,
 * and its release must still let it finish.
 */
#include "await.h"
#include "call_gate.h"
#include "test_main.h"

#include <memory>
#include <stdexcept>

using namespace kestrune;

class TestAwait : public QObject
{
    Q_OBJECT

private slots:
    // The wait gives up; the task ends later, after the wait's own loop has gone.
    void taskEndingAfterItsTimeOutTouchesNothingOfTheWait()
    {
        test::CallGate gate;
        auto ended = std::make_shared<bool>(false);
        // Arguments are copied into the coroutine's frame, so the flag stays valid however late
        // the task resumes.
        auto waiting = [](test::CallGate *g, std::shared_ptr<bool> e) -> QCoro::Task<> {
            co_await g->wait();
            *e = true;
        };
        bool timedOut = false;
        try {
            test::await(waiting(&gate, ended), std::chrono::milliseconds(1));
        } catch (const std::runtime_error &) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        QVERIFY(!*ended);
        gate.release();
        QTRY_VERIFY(*ended);
    }
};

KESTRUNE_TEST(TestAwait)
#include "tst_await.moc"
