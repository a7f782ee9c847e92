/*
 * Covers the text that errors show to users and the helpers that run coroutines: detach,
 * SharedTask and SerialQueue. valueAfter supplies tasks that end a little later with a value or
 * with a failure, so results arrive through the event loop and not during the call. The tests then
 * wait for them with test::await or QTest::qWaitFor, both of which keep that loop running. Locals
 * captured by reference must live until those waits have ended.
 */
#include "await.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/serial_queue.h"
#include "test_main.h"

#include <QCoro/QCoroTask>

using namespace kestrune;

namespace {

// The delay comes before the throw, so the failure also arrives after the caller has got its task
// back. It then reads "Bad state: boom".
QCoro::Task<int> valueAfter(int value, int ms, bool fail = false)
{
    co_await delay(std::chrono::milliseconds(ms));
    if (fail)
        throw StateError(QStringLiteral("boom"));
    co_return value;
}

} // namespace

class TestErrorsAsync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textForms()
    {
        // Takes the error by value with its exact type, because make_exception_ptr copies the
        // static type; through a base class reference the derived part would be cut off.
        auto text = [](auto e) { return errorText(std::make_exception_ptr(e)); };
        QCOMPARE(text(RuntimeApiException(QStringLiteral("Action failed"))),
                 QStringLiteral("Action failed"));
        QCOMPARE(text(RuntimeAuthException(QStringLiteral("a"))), QStringLiteral("a"));
        QCOMPARE(text(PasskeyAuthException(QStringLiteral("p"))), QStringLiteral("p"));
        QCOMPARE(text(KioskModeException(QStringLiteral("k"))), QStringLiteral("k"));
        QCOMPARE(text(StateError(QStringLiteral("Runtime is not configured"))),
                 QStringLiteral("Bad state: Runtime is not configured"));
        QCOMPARE(text(FormatException(QStringLiteral("bad"))),
                 QStringLiteral("FormatException: bad"));
        QCOMPARE(text(PlainException(QStringLiteral("No stream URL returned"))),
                 QStringLiteral("Exception: No stream URL returned"));
        QCOMPARE(text(ArgumentError(QStringLiteral("x"))),
                 QStringLiteral("Invalid argument(s): x"));
        QCOMPARE(text(PlatformException(QStringLiteral("-25300"), std::nullopt)),
                 QStringLiteral("PlatformException(-25300, null)"));
        QCOMPARE(text(std::runtime_error("plain")), QStringLiteral("plain"));
        // No exception gives an empty text, so callers can pass a null pointer.
        QCOMPARE(errorText(nullptr), QString());

        const HttpClientException http(HttpClientException::Kind::receiveTimeout,
                                       QStringLiteral("took too long"));
        QCOMPARE(http.textForm(),
                 QStringLiteral("HttpClientException [receive timeout]: took too long"));
        QVERIFY(!http.hasResponse());
        // what() carries the same prefixed text as errorText, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(StateError(QStringLiteral("m")).what()),
                 QStringLiteral("Bad state: m"));
    }

    void detachRoutesFailuresToHandler()
    {
        std::exception_ptr seen;
        bool done = false;
        detach(valueAfter(1, 1, true), [&](std::exception_ptr e) {
            // Stored before done is set, since done ends the wait below.
            seen = e;
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QCOMPARE(errorText(seen), QStringLiteral("Bad state: boom"));

        // Without a handler the failure is logged, never thrown into the event loop.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("boom")));
        // A message handler is a plain function pointer, so the lambda cannot capture anything and
        // shares its state through statics. They outlive the call, which is why logged is set
        // again below.
        static bool logged = false;
        static QtMessageHandler previous = nullptr;
        logged = false;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                logged = logged || text.contains(QLatin1String("boom"));
                // Passing the message on lets Qt Test's own handler see it and match it against
                // ignoreMessage; otherwise the expected warning would count as missing.
                previous(type, context, text);
            });
        detach(valueAfter(1, 1, true));
        const bool seenInTime = QTest::qWaitFor([] { return logged; });
        // Put back before the check, because a failing QVERIFY returns at once and would leave
        // this handler installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY(seenInTime);
    }

    void sharedTaskGivesEveryAwaiterTheSameResult()
    {
        int runs = 0;
        auto counted = [&runs]() -> QCoro::Task<int> {
            ++runs;
            co_return co_await valueAfter(7, 10);
        };
        SharedTask<int> shared(counted());
        // The task waits 10 ms and the event loop has not run yet, so it cannot be done here.
        QVERIFY(!shared.isDone());
        QCOMPARE(test::await(shared.result()), 7);
        // This second wait starts after the task has ended and must get the stored value, without
        // running the body again.
        QCOMPARE(test::await(shared.result()), 7);
        QCOMPARE(runs, 1);

        SharedTask<int> failing(valueAfter(0, 5, true));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(failing.result()));
        // A failure is kept like a value and thrown to each caller that asks.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(failing.result()));
    }

    void serialQueueRunsOneAtATimeInOrder()
    {
        SerialQueue queue;
        QStringList log;
        auto step = [&log](QString name, int ms, bool fail) {
            // Name, time and flag are copied into the closure because step() has returned long
            // before the queue runs it; only the log is shared by reference.
            return [&log, name, ms, fail]() -> QCoro::Task<> {
                log << name + QStringLiteral(" starts");
                co_await valueAfter(0, ms, fail);
                log << name + QStringLiteral(" ends");
            };
        };
        // The first is the slowest and fails: the others still wait for it, then run.
        bool firstFailed = false;
        int finished = 0;
        // With 30 ms against 1 ms for the others, b and c would log first if the queue let them
        // overlap.
        detach(queue.run(step(QStringLiteral("a"), 30, true)), [&](std::exception_ptr) {
            firstFailed = true;
            ++finished;
        });
        // Named: a coroutine reads its lambda's captures through the lambda, which must outlive it.
        const auto runB = [&]() -> QCoro::Task<> {
            co_await queue.run(step(QStringLiteral("b"), 1, false));
            ++finished;
        };
        const auto runC = [&]() -> QCoro::Task<> {
            co_await queue.run(step(QStringLiteral("c"), 1, false));
            ++finished;
        };
        detach(runB());
        detach(runC());
        QVERIFY(QTest::qWaitFor([&] { return finished == 3; }));
        QVERIFY(firstFailed);
        // There is no "a ends", since the exception leaves the step before that line. b ends
        // before c starts, in the order they were queued.
        QCOMPARE(log, (QStringList{QStringLiteral("a starts"), QStringLiteral("b starts"),
                                   QStringLiteral("b ends"), QStringLiteral("c starts"),
                                   QStringLiteral("c ends")}));
    }
};

KESTRUNE_TEST(TestErrorsAsync)
#include "tst_errors_async.moc"
