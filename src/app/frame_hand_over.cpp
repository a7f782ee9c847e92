#include "app/frame_hand_over.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QThread>

namespace kestrune {

namespace {
constexpr int kFallbackMs = 250;
}

FrameHandOver::FrameHandOver(QQuickWindow *window)
    : QObject(window)
    , m_window(window)
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(kFallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        {
            QMutexLocker locker(&m_lock);
            m_drawing = false;
            m_held = false;
        }
        release();
    });
    // Both on the render thread, from the start of a frame for the window (before its
    // hand-over) to its swap. Not beforeRendering: a grab draws without a swap.
    connect(window, &QQuickWindow::beforeFrameBegin, this, &FrameHandOver::drawing,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameHandOver::swapped,
            Qt::DirectConnection);
    window->installEventFilter(this);
}

void FrameHandOver::drawing()
{
    // Drawn on the UI thread itself: nothing can be asked for meanwhile.
    if (!m_window || QThread::currentThread() == m_window->thread())
        return;
    QMutexLocker locker(&m_lock);
    m_drawing = true;
}

void FrameHandOver::swapped()
{
    QMutexLocker locker(&m_lock);
    m_drawing = false;
    if (m_held) {
        m_held = false;
        QMetaObject::invokeMethod(this, &FrameHandOver::release, Qt::QueuedConnection);
    }
}

bool FrameHandOver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || watched != m_window)
        return false;
    QMutexLocker locker(&m_lock);
    if (!m_drawing)
        return false;
    if (!m_held) {
        m_held = true;
        ++m_heldCount;
        locker.unlock();
        m_fallback.start();
    }
    return true;
}

void FrameHandOver::release()
{
    m_fallback.stop();
    if (!m_window)
        return;
    // At once, not through requestUpdate(): the platform's own pacing of that would add a
    // timer's delay to a frame already late.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
}

} // namespace kestrune
