#pragma once

#include <functional>

#include "app/kestrune_process.h"
#include "app/router.h"
#include "core/auth/kiosk_mode.h"
#include "core/storage/secure_storage.h"

#include "await.h"
#include "e2e_helpers.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace kestrune::test {

/// The console as main starts it, over a private copy of the test daemon, driven through its
/// window by object names as a user would with the mouse and keys.
class ConsoleDriver
{
public:
    QQuickWindow *window() const { return m_window; }

    // The visual tree from the window's root holds the pages and the popup overlay alike.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
    }

    // Visible is not yet clickable: inside a clipping ancestor (a section still opening, a
    // scrolled list) an item takes clicks only where that ancestor shows it; a click beside
    // that lands on nothing, and the keys typed after it go nowhere.
    static bool centreShown(QQuickItem *item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
            if (above->clip() && !above->contains(above->mapFromScene(centre)))
                return false;
        }
        return true;
    }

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

    /// On a miss, leaves a picture and names the hidden candidates for the log.
    bool waitFor(const QString &name, int timeoutMs = 30000)
    {
        if (QTest::qWaitFor([&] { return visibleItem(name) != nullptr; }, timeoutMs))
            return true;
        screenshot(QStringLiteral("missing-") + name);
        qWarning() << "no visible" << name << "after" << timeoutMs << "ms";
        QList<QQuickItem *> items;
        collect(m_window->contentItem(), name, items);
        for (QQuickItem *item : items)
            qWarning() << "found hidden" << name << item->isVisible() << item->isEnabled()
                       << item->size();
        return false;
    }

    void click(const QString &name) { clickIf(name, {}); }

    // Clicks only if `stillWanted` holds for the item right before the press: a list whose
    // delegates show other rows by the time it has settled is not clicked. Says whether it
    // clicked.
    bool clickIf(const QString &name, const std::function<bool(const QQuickItem &)> &stillWanted)
    {
        bool clicked = false;
        clickItem(name, stillWanted, clicked);
        return clicked;
    }

    void clickItem(const QString &name, const std::function<bool(const QQuickItem &)> &stillWanted,
                   bool &clicked)
    {
        // A page that goes away meanwhile deletes the item: hold it weakly.
        QPointer<QQuickItem> item = visibleItem(name);
        QVERIFY2(item, qPrintable(QStringLiteral("no visible item ") + name));
        QTRY_VERIFY2_WITH_TIMEOUT(
            item && centreShown(item),
            qPrintable(name + QStringLiteral(" is not shown where it is clicked")), 5000);
        // Layouts place items at the next polish: a row that just grew would still show its
        // items' old positions.
        for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
            if (QQuickTest::qIsPolishScheduled(p))
                QQuickTest::qWaitForPolish(p, 2000);
        }
        // A late arrival (the gate's version footer comes after the first frame) or a
        // transition can still move the item: click once a frame has drawn it where the frame
        // before did.
        QVERIFY2(item, qPrintable(name + QStringLiteral(" went away before its click")));
        QPointF centre = centreOf(*item);
        bool still = false;
        for (int i = 0; !still && i < 40; ++i) {
            QVERIFY2(nextFrame(), qPrintable(QStringLiteral("no frame before clicking ") + name));
            QVERIFY2(item, qPrintable(name + QStringLiteral(" went away before its click")));
            const QPointF now = centreOf(*item);
            still = now == centre;
            centre = now;
        }
        if (stillWanted && !stillWanted(*item))
            return;
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        clicked = true;
    }

    /// Clicks a field and types into it once it has the keyboard focus.
    void type(const QString &field, const QString &text)
    {
        focusField(field);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    /// Types `text` once into a field in place of what it holds, and says whether the field
    /// then holds it: a key the field dropped shows as a failure, not as a retry.
    bool typeUntilHeld(const QString &field, const QString &text)
    {
        if (!waitFor(field, 10000))
            return false;
        focusField(field);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        const QPointer<QQuickItem> item = visibleItem(field);
        if (QTest::qWaitFor([&] { return item && item->property("text").toString() == text; }))
            return true;
        qWarning() << "field" << field << "does not hold its text; it holds"
                   << (item ? item->property("text").toString().size() : -1) << "characters";
        screenshot(QStringLiteral("unheld-") + field);
        return false;
    }

    void screenshot(const QString &step)
    {
        const QString path = QCoreApplication::applicationDirPath() +
                             QStringLiteral("/e2e-%1-%2.png").arg(++m_shot).arg(step);
        m_window->grabWindow().save(path);
    }

    /// Turns the shipped provider plugins on before the first start, as a user does by
    /// choosing each provider in Settings → Providers: a fresh install keeps them off, and the
    /// daemon then serves none of the seeded home.
    static bool enableShippedPlugins(const TempDataDir &home)
    {
        if (!QDir().mkpath(home.kestruneDataPath()))
            return false;
        QFile preferences(home.kestruneDataPath() + QStringLiteral("/plugin-preferences.json"));
        if (!preferences.open(QIODevice::WriteOnly))
            return false;
        preferences.write("{\"disabled\":[],\"initialized\":true}\n");
        return true;
    }

    /// Starts the console; `freshInstall` leaves the install as a first start makes it (the
    /// shipped plugins off, so no seeded home), otherwise the plugins are on.
    std::unique_ptr<KestruneProcess> startConsole(const TempDataDir &home, int width, int height,
                                                  bool freshInstall = false)
    {
        if (!freshInstall && !enableShippedPlugins(home))
            return nullptr;
        const QString daemonRoot = home.filePath(QStringLiteral("kestrune-runtime"));
        if (!copyTree(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR), daemonRoot))
            return nullptr;
        qputenv("KESTRUNE_REPO_ROOT", daemonRoot.toUtf8());
        qputenv("KESTRUNE_TEST_CONTROL", "1");
        // The secret service outlives the data folder: a kiosk setup left there by an earlier
        // test would sign this console straight into kiosk mode.
        try {
            await(KioskModeStore(createKestruneSecureStorage()).clear());
        } catch (...) {
            qWarning() << "could not clear a kiosk setup from the secret service";
            return nullptr;
        }
        auto process = std::make_unique<KestruneProcess>();
        if (!process->load())
            return nullptr;
        m_window = process->window();
        if (!m_window)
            return nullptr;
        m_window->resize(width, height);
        if (!QTest::qWaitForWindowExposed(m_window))
            return nullptr;
        return process;
    }

    /// Creates the first account through the screens; ends on the signed-in dashboard.
    /// `beforeCreate` runs on the started console right before "Create account" is pressed.
    std::unique_ptr<KestruneProcess>
    startWithNewAccount(const TempDataDir &home, int width, int height,
                        const std::function<void(KestruneProcess &)> &beforeCreate = {})
    {
        auto process = startConsole(home, width, height);
        if (!process || !waitFor(QStringLiteral("createAccount"), 60000))
            return nullptr;
        click(QStringLiteral("createAccount"));
        if (!waitFor(QStringLiteral("usernameField"), 60000))
            return nullptr;
        if (!typeUntilHeld(QStringLiteral("usernameField"), QStringLiteral("ann")) ||
            !typeUntilHeld(QStringLiteral("displayNameField"), QStringLiteral("Ann Operator")) ||
            !typeUntilHeld(QStringLiteral("passwordField"), QStringLiteral("correct horse")) ||
            !waitFor(QStringLiteral("createSubmit")))
            return nullptr;
        if (beforeCreate)
            beforeCreate(*process);
        click(QStringLiteral("createSubmit"));
        AppRouter *router = process->root().router();
        if (!QTest::qWaitFor([router] { return router->path() == QLatin1String("/"); }, 60000) ||
            !waitFor(QStringLiteral("dashboardTiles")))
            return nullptr;
        return process;
    }

    /// Closing the window ends the console and its hosted daemon.
    void close(std::unique_ptr<KestruneProcess> &process)
    {
        if (m_window)
            m_window->close();
        m_window = nullptr;
        process.reset();
        qunsetenv("KESTRUNE_REPO_ROOT");
        qunsetenv("KESTRUNE_TEST_CONTROL");
    }

private:
    void focusField(const QString &field)
    {
        click(field);
        QQuickItem *item = visibleItem(field);
        QVERIFY2(item, qPrintable(QStringLiteral("no visible item ") + field));
        QTRY_VERIFY2(item->hasActiveFocus(), qPrintable(field + QStringLiteral(" has no focus")));
    }

    static QPointF centreOf(const QQuickItem &item)
    {
        return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    }

    /// Has the window draw a frame and waits until it is shown.
    bool nextFrame()
    {
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        return swapped.wait(10000);
    }

    QQuickWindow *m_window = nullptr;
    int m_shot = 0;
};

} // namespace kestrune::test
