// What the console benches share: the console built as main builds it, in a throwaway home,
// over a private copy of the test daemon, driven through its screens by object names (as the
// end-to-end test drives it) up to the signed-in dashboard after the daemon's first pull.
#pragma once

#include "app/camera_video_surface.h"
#include "app/kestrune_process.h"
#include "app/router.h"

#include "e2e_helpers.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kestrune::bench {

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "memory_bench: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

inline double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Drives the console's window by object names, as the end-to-end test does.
class Driver
{
public:
    explicit Driver(QQuickWindow *window)
        : m_window(window)
    {}

    QQuickItem *visibleItem(const QString &name) const
    {
        QList<QQuickItem *> items;
        collect(m_window->contentItem(), name, items);
        for (QQuickItem *item : items) {
            if (item->isVisible() && item->isEnabled() && item->width() > 0 && item->height() > 0)
                return item;
        }
        return nullptr;
    }

    bool waitFor(const QString &name, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] { return visibleItem(name) != nullptr; }, timeoutMs);
    }

    void click(const QString &name) const
    {
        QQuickItem *item = visibleItem(name);
        if (!item)
            fail(qPrintable(QStringLiteral("no visible item ") + name));
        QTest::qWait(300); // let a page that just opened finish placing its items
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(100);
    }

    /// Where a user clicks `name`: the centre of its visible item, in the window's coordinates
    /// (found before a clock starts: a walk of the item tree).
    QPointF centreOf(const QString &name) const
    {
        QQuickItem *item = visibleItem(name);
        if (!item)
            fail(qPrintable(QStringLiteral("no visible item ") + name));
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    /// A click as the window gets it from the display, press and release at `at` (a control
    /// acts on the release), then the pointer moved on to the top bar's middle, where nothing
    /// reacts to it: left on the control it would show its tooltip a moment later.
    void clickAndMoveOff(QPointF at) const
    {
        QTest::mousePress(m_window, Qt::LeftButton, {}, at.toPoint());
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, at.toPoint());
        QTest::mouseMove(m_window, QPoint(m_window->width() / 2, 4));
    }

    void type(const QString &field, const QString &text) const
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            click(field);
            QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : text)
                QTest::keyClick(m_window, c.toLatin1());
            QTest::qWait(50);
            if (QQuickItem *item = visibleItem(field); item && item->property("text") == text)
                return;
            QTest::qWait(500);
        }
        fail(qPrintable(QStringLiteral("could not type into ") + field));
    }

private:
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }

    QQuickWindow *m_window;
};

inline bool pullRequested(const QString &path)
{
    for (const QJsonObject &request : test::daemonRequests()) {
        if (request.value(QStringLiteral("path")).toString().endsWith(path) &&
            request.value(QStringLiteral("auth")).toString().startsWith(QLatin1String("user:")))
            return true;
    }
    return false;
}

/// Where the graphics stack keeps its caches (compiled shaders, the rasteriser's code): the
/// console keeps nothing there itself.
enum class Caches {
    Fresh,   // empty, in the throwaway home: a first session on a new machine
    Lasting, // kept across runs, as a user's home keeps them (unless
             // KESTRUNE_BENCH_FIRST_SESSION=1 asks for a first session)
};

/// A throwaway home (set before Qt reads any of it) and the application as main makes it.
class ConsoleHome
{
public:
    explicit ConsoleHome(Caches caches = Caches::Fresh)
        : m_home(QDir::tempPath() + QStringLiteral("/kestrune-bench-XXXXXX"))
    {
        if (!m_home.isValid())
            fail("no temporary folder");
        const QByteArray root = m_home.path().toUtf8();
        qputenv("HOME", root);
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        QByteArray cache = root + "/cache";
        if (caches == Caches::Lasting && qgetenv("KESTRUNE_BENCH_FIRST_SESSION") != "1")
            cache = QDir::tempPath().toUtf8() + "/kestrune-bench-caches";
        qputenv("XDG_CACHE_HOME", cache);
        std::printf("graphics caches: %s\n",
                    cache.startsWith(root) ? "empty, a first session's"
                                           : qPrintable(QStringLiteral("kept across runs in ") +
                                                        QString::fromUtf8(cache)));
        std::fflush(stdout);
    }

    QString path() const { return m_home.path(); }
    QString filePath(const QString &name) const { return m_home.filePath(name); }

    /// After the QGuiApplication: the style, the renderer and the hosted daemon's copy.
    void prepare() const
    {
        QGuiApplication::setApplicationName(QStringLiteral("Kestrune"));
        QGuiApplication::setOrganizationName(QStringLiteral("Kestrune"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        useOpenGlForVideo();
        const QString daemonRoot = m_home.filePath(QStringLiteral("kestrune-runtime"));
        if (!test::copyTree(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR), daemonRoot))
            fail("could not copy the test daemon");
        qputenv("KESTRUNE_REPO_ROOT", daemonRoot.toUtf8());
        qputenv("KESTRUNE_TEST_CONTROL", "1");
        // The shipped provider plugins on, as a user turns them on in Settings → Plugins: a
        // fresh install keeps them off, and the daemon then serves none of the seeded home.
        const QString data = m_home.filePath(QStringLiteral("data/Kestrune"));
        QFile preferences(data + QStringLiteral("/plugin-preferences.json"));
        if (!QDir().mkpath(data) || !preferences.open(QIODevice::WriteOnly) ||
            preferences.write("{\"disabled\":[],\"initialized\":true}\n") < 0)
            fail("could not turn the shipped plugins on");
    }

private:
    QTemporaryDir m_home;
};

/// Loads the console, creates the first account through the screens and waits for the
/// dashboard and the end of the daemon's first pull (its alerts read, then a settling pause).
inline std::unique_ptr<KestruneProcess> signedInConsole(int settleMs)
{
    auto process = std::make_unique<KestruneProcess>();
    if (!process->load() || !process->window())
        fail("the console's window could not be created");
    QQuickWindow *window = process->window();
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        fail("the console's window was not shown");

    Driver driver(window);
    if (!driver.waitFor(QStringLiteral("createAccount")))
        fail("no welcome page");
    driver.click(QStringLiteral("createAccount"));
    if (!driver.waitFor(QStringLiteral("usernameField")))
        fail("no account form");
    driver.type(QStringLiteral("usernameField"), QStringLiteral("ann"));
    driver.type(QStringLiteral("displayNameField"), QStringLiteral("Ann Operator"));
    driver.type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
    driver.click(QStringLiteral("createSubmit"));

    AppRouter *router = process->root().router();
    if (!QTest::qWaitFor([router] { return router->path() == QLatin1String("/"); }, 60000))
        fail("the account was not created");
    if (!driver.waitFor(QStringLiteral("dashboardTiles")))
        fail("no dashboard");
    if (!QTest::qWaitFor([] { return pullRequested(QStringLiteral("/alerts")); }, 120000))
        fail("the first pull did not reach the alerts");
    QTest::qWait(settleMs);
    return process;
}

} // namespace kestrune::bench
