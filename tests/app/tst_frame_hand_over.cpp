#include "test_main.h"

#include "app/frame_hand_over.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace kestrune;

namespace {

/// Counts the frame requests the window gets (installed after the gate: it sees them first).
class UpdateRequests : public QObject
{
public:
    std::atomic<int> count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return false;
    }
};

} // namespace

class TestFrameHandOver : public QObject
{
    Q_OBJECT

private slots:
    // A frame asked for while the render thread still draws the one before leaves the UI
    // thread free (Qt's own hand-over would block it until that frame is swapped), and is
    // drawn once that frame is: nothing asked for is lost.
    void uiThreadFreeWhileFrameDrawn()
    {
        QQuickWindow window;
        window.resize(120, 80);
        window.setColor(Qt::white);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::atomic<int> swaps = 0;
        std::atomic<bool> renderThread = false;
        connect(
            &window, &QQuickWindow::frameSwapped, this,
            [&] {
                renderThread = QThread::currentThread() != window.thread();
                ++swaps;
            },
            Qt::DirectConnection);
        window.update();
        QTRY_VERIFY(swaps > 0);
        QVERIFY2(renderThread, "frames are not drawn on a thread of their own");

        FrameHandOver gate(&window);
        UpdateRequests requests;
        window.installEventFilter(&requests);

        // The render thread held inside a frame until the test lets it go (at most 10 s, so
        // that a UI thread blocked on it fails the test rather than hanging it).
        std::atomic<bool> hold = false;
        std::atomic<bool> timedOut = false;
        std::atomic<bool> entered = false;
        QSemaphore letGo;
        connect(
            &window, &QQuickWindow::beforeRendering, this,
            [&] {
                if (!hold.exchange(false))
                    return;
                entered = true;
                if (!letGo.tryAcquire(1, 10000))
                    timedOut = true;
            },
            Qt::DirectConnection);

        hold = true;
        window.setColor(Qt::red);
        QTRY_VERIFY(entered.load());
        const int before = swaps;
        const int requestsBefore = requests.count;

        // Asked for while that frame is drawn: the UI thread gets its request and goes on.
        window.setColor(Qt::blue);
        QTRY_VERIFY(requests.count > requestsBefore);
        QTest::qWait(20);
        QVERIFY2(!timedOut, "the UI thread waited for the frame being drawn");
        QCOMPARE(swaps.load(), before);
        QCOMPARE(gate.held(), 1);

        letGo.release();
        QTRY_VERIFY(swaps >= before + 2);
        QTRY_COMPARE(window.grabWindow().pixelColor(60, 40), QColor(Qt::blue));
        QVERIFY(!timedOut);
    }

    // A frame that begins and never swaps (a window hidden while drawn) does not keep the
    // request held with it: a quarter of a second on, the request goes on to the window, and
    // the next one is not held.
    void heldRequestGoesOnWithoutTheSwap()
    {
        // Never shown: no frame of its own comes between the ones this test plays.
        QQuickWindow window;
        FrameHandOver gate(&window);
        UpdateRequests requests;
        window.installEventFilter(&requests);

        // A frame begun on a thread other than the window's, as the render thread begins one.
        std::thread renderThread([&window] { Q_EMIT window.beforeFrameBegin(); });
        renderThread.join();

        QElapsedTimer held;
        held.start();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &request);
        QCOMPARE(gate.held(), 1);
        QCOMPARE(requests.count.load(), 1);
        // Its own request seen once, then once more when the gate lets it go.
        QTRY_COMPARE(requests.count.load(), 2);
        // Not sooner (a coarse timer may fire up to 5 % early).
        QVERIFY2(held.elapsed() >= 237, QByteArray::number(held.elapsed()));

        QCoreApplication::sendEvent(&window, &request);
        QCOMPARE(requests.count.load(), 3);
        QCOMPARE(gate.held(), 1);
    }
};

KESTRUNE_TEST(TestFrameHandOver)
#include "tst_frame_hand_over.moc"
