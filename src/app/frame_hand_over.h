#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;

namespace kestrune {

/// Keeps the UI thread out of the wait for a frame still being drawn. In Qt's threaded render
/// loop a change hands its frame over to the render thread and blocks the UI thread until the
/// render thread takes it, which it does only once the frame before is drawn and swapped: with
/// a software rasteriser (15 to 75 ms a frame) a page's data landing just after a frame left
/// froze input for most of a frame. A frame asked for while one is being drawn is held here and
/// asked for again as that one is swapped, when the hand-over is at once; the UI thread serves
/// input and timers meanwhile. Nothing changes in a loop that draws on the UI thread.
/// Lives as long as the window it is given (its parent).
class FrameHandOver : public QObject
{
    Q_OBJECT

public:
    explicit FrameHandOver(QQuickWindow *window);

    /// How many frame requests were held until the frame being drawn was swapped.
    int held() const { return m_heldCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawing();
    void swapped();
    void release();

    QPointer<QQuickWindow> m_window;
    // Both written on the render thread and read on the UI thread.
    QMutex m_lock;
    bool m_drawing = false;
    bool m_held = false;
    // Should a frame end without its swap (the window hidden while drawing), the held request
    // goes on after this, to wait for the render thread as it would have.
    QTimer m_fallback;
    int m_heldCount = 0;
};

} // namespace kestrune
