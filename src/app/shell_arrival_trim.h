#pragma once

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QQuickWindow;

namespace kestrune {

class AppRouter;

/// When the shell takes the place of the sign-in screens, drops what only those screens
/// needed: the window's cached graphics pipelines and upload buffers (released before the
/// shell's first frame, which makes its own again), then, once that frame is shown, the
/// engine's compiled types no object uses any more and the heap pages freed with them.
/// Lives as long as the window it is given (its parent).
class ShellArrivalTrim : public QObject
{
    Q_OBJECT

public:
    ShellArrivalTrim(AppRouter *router, QQuickWindow *window, QQmlEngine *engine);

    /// How often the shell has arrived and been trimmed after.
    int trims() const { return m_trims; }

Q_SIGNALS:
    void trimmed();

private:
    void routeChanged();
    void trimAfterFrame();

    AppRouter *m_router;
    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    QMetaObject::Connection m_frame;
    bool m_signIn = false;
    int m_trims = 0;
};

} // namespace kestrune
