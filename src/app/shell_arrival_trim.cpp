#include "app/shell_arrival_trim.h"

#include "app/router.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrune {

ShellArrivalTrim::ShellArrivalTrim(AppRouter *router, QQuickWindow *window, QQmlEngine *engine)
    : QObject(window)
    , m_router(router)
    , m_window(window)
    , m_engine(engine)
    , m_signIn(router->signInShown())
{
    connect(router, &AppRouter::changed, this, &ShellArrivalTrim::routeChanged);
}

void ShellArrivalTrim::routeChanged()
{
    // Only the way in from the sign-in screens: a page outside the shell (one not found) and
    // back would otherwise drop and compile the shell's pipelines again on every return.
    const bool arrived = m_signIn && m_router->shellActive();
    m_signIn = m_router->signInShown();
    if (!arrived || !m_window)
        return;
    // Pipelines are made per material and state and kept for the window's life: those of the
    // welcome and sign-in pages would stay with their compiled shaders (in system memory with
    // a software rasteriser). The shell's first frame is still to come and makes its own.
    m_window->releaseResources();
    if (!m_frame) {
        m_frame = connect(m_window, &QQuickWindow::frameSwapped, this,
                          &ShellArrivalTrim::trimAfterFrame, Qt::QueuedConnection);
    }
}

void ShellArrivalTrim::trimAfterFrame()
{
    disconnect(m_frame);
    m_frame = {};
    // By the shell's first frame the sign-in pages are gone; their objects' script wrappers go
    // at the next collection, and only then are their types unused.
    if (m_engine) {
        m_engine->collectGarbage();
        m_engine->trimComponentCache();
    }
#if defined(__GLIBC__)
    // glibc keeps what was freed in its heaps; trimming walks all of them, so off this thread.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
    ++m_trims;
    Q_EMIT trimmed();
}

} // namespace kestrune
