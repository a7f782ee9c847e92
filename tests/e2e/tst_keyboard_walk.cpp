// The console walked with the keyboard alone, no pointer at all: the first account created,
// a page changed from the rail, a search hit opened with the arrows and Enter, the share sheet
// filled from its drop-downs and the share created. Each step checks what has the focus and
// what happened.
#include "app/global_search_model.h"
#include "console_driver.h"
#include "render_checks.h"
#include "shared/themes/kestrune_theme.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;

class KeyboardWalkTest : public QObject
{
    Q_OBJECT

    test::ConsoleDriver m_driver;

    QQuickWindow *window() const { return m_driver.window(); }

    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedName() const
    {
        QQuickItem *item = focused();
        return item ? item->objectName() : QString();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window(), k, mods);
    }

    /// Tab (or Shift+Tab) until `name` has the focus; the names passed on the way are kept
    /// for the message of a miss.
    bool tabTo(const QString &name, bool backwards = false, int limit = 120)
    {
        QStringList passed;
        for (int i = 0; i < limit; ++i) {
            if (focusedName() == name)
                return true;
            key(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
            passed << focusedName();
            // A page still loading adds its controls as they come.
            QTest::qWait(10);
        }
        qWarning() << "Tab never reached" << name << "; passed:" << passed;
        m_driver.screenshot(QStringLiteral("tab-miss-") + name);
        return false;
    }

    /// Types into the focused field once it takes keys (a busy moment disables the form),
    /// keys only: Ctrl+A selects what is there. The field then shows the whole text, or a key
    /// was dropped.
    bool typeHeld(const QString &text)
    {
        const QPointer<QQuickItem> field = focused();
        if (!field || !QTest::qWaitFor([&] { return !field || field->isEnabled(); }, 30000) ||
            !field)
            return false;
        key(Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        return QTest::qWaitFor([&] { return field && field->property("text").toString() == text; },
                               5000);
    }

private Q_SLOTS:
    void initTestCase() { test::QmlWarningCollector::install(); }
    void cleanupTestCase() { test::QmlWarningCollector::uninstall(); }

    void walkWithTheKeyboardOnly()
    {
        test::TempDataDir home;
        // An install whose provider plugins are on, so the search has something to find.
        QVERIFY(test::enableAllPlugins(home.kestruneDataPath()));
        auto process = m_driver.startConsole(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        // The keys go to the active window only.
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));

        // The welcome page: Tab to "Create account", Enter.
        QVERIFY(m_driver.waitFor(QStringLiteral("createAccount"), 60000));
        QVERIFY(tabTo(QStringLiteral("createAccount")));
        QVERIFY(focused()->property("visualFocus").toBool());
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/create-account"), 30000);

        // The form opens in its first field; Tab walks the fields in order.
        QVERIFY(m_driver.waitFor(QStringLiteral("usernameField"), 60000));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("usernameField"), 30000);
        QVERIFY(typeHeld(QStringLiteral("ann")));
        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("displayNameField"));
        QVERIFY(typeHeld(QStringLiteral("Ann Operator")));
        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("passwordField"));
        QVERIFY(typeHeld(QStringLiteral("correct horse")));
        // Enter in a field of this form does not submit it.
        key(Qt::Key_Return);
        QTest::qWait(300);
        QCOMPARE(router->path(), QStringLiteral("/create-account"));
        QCOMPARE(focusedName(), QStringLiteral("passwordField"));
        m_driver.screenshot(QStringLiteral("keys-create-account"));
        QVERIFY(tabTo(QStringLiteral("createSubmit")));
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 60000);
        QVERIFY(m_driver.waitFor(QStringLiteral("dashboardTiles")));

        // A tile at the dashboard's edge shows its whole ring, the side outside the tiles' view
        // too (that view's clip cut it off).
        // The tiles' cards are made a slice at a time: Tab finds the first one once it is there.
        QVERIFY(m_driver.waitFor(QStringLiteral("providersCard")));
        QVERIFY(tabTo(QStringLiteral("cardTapArea")));
        QVERIFY(test::look::waitUntilStill(window()));
        {
            QQuickItem *card = focused();
            QQuickItem *tile = card;
            while (tile && tile->objectName() != QLatin1String("providersCard"))
                tile = tile->parentItem();
            QVERIFY2(tile, "the first tile reached is not the providers card");
            const QImage shot = window()->grabWindow();
            const QPointF left = card->mapToScene(QPointF(-4, card->height() / 2));
            const QColor ring = KestruneTheme::instance()->colorScheme().tertiary;
            const QColor drawn = shot.pixelColor(left.toPoint());
            const int off = std::abs(drawn.red() - ring.red()) +
                            std::abs(drawn.green() - ring.green()) +
                            std::abs(drawn.blue() - ring.blue());
            QVERIFY2(off < 48,
                     qPrintable(drawn.name() + QStringLiteral(" instead of ") + ring.name()));
        }

        // The rail: Tab to Resources, Enter; the destination keeps the focus and its ring.
        QVERIFY(tabTo(QStringLiteral("railDestination_/resources")));
        QVERIFY(focused()->property("visualFocus").toBool());
        key(Qt::Key_Return);
        QTRY_COMPARE(router->path(), QStringLiteral("/resources"));
        QCOMPARE(focusedName(), QStringLiteral("railDestination_/resources"));
        m_driver.screenshot(QStringLiteral("keys-rail"));

        // The search: from its button, type, Down into the hits, Enter opens the hit; the
        // button has the focus again.
        QVERIFY(tabTo(QStringLiteral("searchButton")));
        key(Qt::Key_Return);
        QTRY_COMPARE(focusedName(), QStringLiteral("searchOverlayField"));
        // The index fills with the first synchronisation: until it has, the query finds
        // nothing and is typed again.
        GlobalSearchModel *search = process->root().search();
        QElapsedTimer indexed;
        indexed.start();
        do {
            key(Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : QStringLiteral("floor"))
                QTest::keyClick(window(), c.toLatin1());
            QTRY_VERIFY_WITH_TIMEOUT(search->status() == QLatin1String("results") ||
                                         search->status() == QLatin1String("empty"),
                                     10000);
            if (search->status() == QLatin1String("results"))
                break;
            QTest::qWait(500);
        } while (indexed.elapsed() < 60000);
        QVERIFY(m_driver.waitFor(QStringLiteral("searchResult_0")));
        QQuickItem *hits = m_driver.visibleItem(QStringLiteral("searchResults"));
        QVERIFY(hits);
        // The hits of the last key typed, not of an earlier one.
        QCOMPARE(search->query(), QStringLiteral("floor"));
        QTRY_VERIFY(hits->property("count").toInt() > 0);
        key(Qt::Key_Down);
        // The first hit has the focus, shown by its ring.
        QCOMPARE(hits->property("currentIndex").toInt(), 0);
        QCOMPARE(focusedName(), QStringLiteral("searchResult_0"));
        QVERIFY(focused()->property("keyboardCurrent").toBool());
        if (hits->property("count").toInt() > 1) {
            key(Qt::Key_Down);
            QCOMPARE(hits->property("currentIndex").toInt(), 1);
            QCOMPARE(focusedName(), QStringLiteral("searchResult_1"));
        }
        QVERIFY(test::look::waitUntilStill(window()));
        m_driver.screenshot(QStringLiteral("keys-search-hit"));
        // The pull goes on meanwhile and may bring hits anew: the hit opened is the one the
        // focused row shows as Enter is pressed (nothing runs between the two).
        const QString route = focused()->property("hitRoute").toString();
        QVERIFY(route.startsWith(QLatin1Char('/')));
        key(Qt::Key_Return);
        QTRY_COMPARE(router->location(), route);
        QTRY_COMPARE(focusedName(), QStringLiteral("searchButton"));

        // The share sheet: settings from the rail, the Sharing tab, "Share access"; the sheet
        // opens on its first field and is filled from its drop-downs.
        QVERIFY(tabTo(QStringLiteral("settingsButton"), true));
        key(Qt::Key_Return);
        QTRY_COMPARE(router->path(), QStringLiteral("/settings"));
        QVERIFY(m_driver.waitFor(QStringLiteral("settingsTab_Sharing")));
        QVERIFY(tabTo(QStringLiteral("settingsTab_Sharing")));
        key(Qt::Key_Return);
        QVERIFY(m_driver.waitFor(QStringLiteral("shareAccess"), 30000));
        QVERIFY(tabTo(QStringLiteral("shareAccess")));
        key(Qt::Key_Return);
        QVERIFY(m_driver.waitFor(QStringLiteral("createShareContent"), 10000));
        // The first field is the grantee: Space opens it, Enter takes the row moved to.
        QVERIFY(m_driver.waitFor(QStringLiteral("granteeField"), 30000));
        QTRY_COMPARE(focusedName(), QStringLiteral("granteeField"));
        QQuickItem *grantee = focused();
        QVERIFY(grantee->property("visualFocus").toBool() ||
                grantee->property("focusReason").toInt() == Qt::TabFocusReason);
        const auto choose = [&](QQuickItem *field, Qt::Key opening, Qt::KeyboardModifiers mods,
                                QList<Qt::Key> moves, Qt::Key taking, const QString &shot) {
            key(opening, mods);
            QObject *menu = field->property("menu").value<QObject *>();
            QTRY_VERIFY(menu->property("opened").toBool());
            for (Qt::Key k : moves)
                key(k);
            if (!shot.isEmpty()) {
                QVERIFY(test::look::waitUntilStill(window()));
                m_driver.screenshot(shot);
            }
            key(taking);
            QTRY_VERIFY(!menu->property("visible").toBool());
            // The field has the focus again.
            QTRY_COMPARE(focused(), field);
        };
        choose(grantee, Qt::Key_Space, Qt::NoModifier, {}, Qt::Key_Return, QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(grantee->property("currentIndex").toInt(), 0);
        QVERIFY(!grantee->property("text").toString().isEmpty());

        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("targetField"));
        QQuickItem *target = focused();
        QVERIFY(target->property("items").toList().size() >= 2);
        choose(target, Qt::Key_Return, Qt::NoModifier, {Qt::Key_Down}, Qt::Key_Return,
               QStringLiteral("keys-share-target"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(target->property("currentIndex").toInt(), 1);

        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("permissionField"));
        QQuickItem *permission = focused();
        choose(permission, Qt::Key_Down, Qt::AltModifier, {Qt::Key_Down}, Qt::Key_Space, QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(permission->property("text").toString(), QStringLiteral("Write"));
        m_driver.screenshot(QStringLiteral("keys-share-filled"));

        // "Create share" with Enter: the sheet closes on the new share, and "Share access" has
        // the focus again.
        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("createShare"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver.visibleItem(QStringLiteral("createShareContent")),
                                 30000);
        QTRY_COMPARE(focusedName(), QStringLiteral("shareAccess"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver.visibleItem(QStringLiteral("noOutgoing")), 30000);

        // The steps with a second user (added from the profile menu, then signed in as) go on
        // from here.

        m_driver.close(process);
        const QStringList warnings = test::QmlWarningCollector::warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

KESTRUNE_TEST(KeyboardWalkTest)
#include "tst_keyboard_walk.moc"
