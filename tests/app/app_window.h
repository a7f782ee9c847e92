#pragma once

#include "app/frame_hand_over.h"
#include "app/kestrune_app.h"
#include "app/sliced_incubation.h"

#include "look_checks.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace kestrune::test {

/// The real root window (Main.qml) over a KestruneApp whose services the test controls.
class AppWindow
{
public:
    AppWindow(KestruneApp::Services services, int width, int height = 700)
        : m_app(std::make_unique<KestruneApp>(std::move(services), nullptr))
    {
        m_app->start();
        // Made as the console makes it (KestruneProcess).
        QString error;
        m_root = m_app->makeWindow(
            m_engine, {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}}, &error);
        if (!m_root)
            qWarning().noquote() << error;
        m_window = qobject_cast<QQuickWindow *>(m_root.get());
        if (m_window) {
            // As the console's window (KestruneProcess) is set up.
            new FrameHandOver(m_window);
            m_exposed = QTest::qWaitForWindowExposed(m_window);
        }
    }

    bool isReady() const { return m_exposed; }
    KestruneApp &app() { return *m_app; }
    AppRouter &router() { return *m_app->router(); }
    AppShellModel &shell() { return *m_app->shell(); }
    QQuickWindow *window() const { return m_window; }
    QQmlEngine &engine() { return m_engine; }

    /// The first visible item of that name (hidden copies, such as covered pages, are skipped
    /// unless visibleOnly is false).
    QQuickItem *find(const QString &name, bool visibleOnly = true) const
    {
        look::waitForLayout(m_window);
        return findIn(m_window->contentItem(), name, visibleOnly);
    }
    static QQuickItem *findIn(QQuickItem *from, const QString &name, bool visibleOnly)
    {
        if (!from || (visibleOnly && !from->isVisible()))
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = findIn(child, name, visibleOnly))
                return found;
        }
        return nullptr;
    }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // Polishing runs the event loop, which may delete the item (a list delegate replaced).
        const QPointer<QQuickItem> target(item);
        look::waitForLayout(m_window);
        QVERIFY2(target, "the item was deleted before the click");
        QTest::mouseClick(
            m_window, Qt::LeftButton, Qt::NoModifier,
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

private:
    std::unique_ptr<KestruneApp> m_app;
    QQmlEngine m_engine;
    // Goes before its engine.
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    bool m_exposed = false;
};

/// Runs the event loop as the console's does, deferred deletions in their turn among the other
/// events (QTest's waits delete first), until `done` or the time is up. `done` must still hold
/// as the loop returns: the events after the one that made it true in the same turn can undo it
/// (a list read anew once its old view went), and the loop then runs on.
template<typename F> bool runEventLoopUntil(F done, int ms = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (done() || elapsed.elapsed() > ms)
                loop.quit();
        });
        tick.start(5);
        loop.exec();
        if (done())
            return true;
        if (elapsed.elapsed() > ms)
            return false;
    }
}

/// Holds what an engine makes asynchronously (a Loader's item) until the test lets it go, then
/// makes it as the console does, in slices between events (short ones leave parts half made
/// when the next event comes): a test acts while parts are still being made, however fast or
/// loaded the machine.
class HeldIncubation : public SlicedIncubation
{
public:
    explicit HeldIncubation(QQmlEngine &engine, int sliceMs = SlicedIncubation::kSliceMs)
        : SlicedIncubation(nullptr, sliceMs)
        , m_engine(engine)
        , m_previous(engine.incubationController())
    {
        engine.setIncubationController(this);
    }
    ~HeldIncubation() override
    {
        if (m_engine.incubationController() == this)
            m_engine.setIncubationController(m_previous);
    }
    int waiting() const { return incubatingObjectCount(); }
    /// Nothing is being made and no slice is left to run.
    bool idle() const { return waiting() == 0 && !slicePending(); }
    void letGo()
    {
        m_held = false;
        SlicedIncubation::incubatingObjectCountChanged(incubatingObjectCount());
    }

protected:
    void incubatingObjectCountChanged(int count) override
    {
        if (!m_held)
            SlicedIncubation::incubatingObjectCountChanged(count);
    }

private:
    QQmlEngine &m_engine;
    QQmlIncubationController *m_previous;
    bool m_held = true;
};

} // namespace kestrune::test
