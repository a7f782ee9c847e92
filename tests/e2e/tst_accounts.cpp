// Accounts on one device through the real console and the test daemon: a second user added
// from the profile menu with the keyboard, each user in a store of their own, the sign-in page
// still refusing to add a user while nobody is signed in; and the first dashboard of a new
// account once the daemon's first pull has ended.
#include "core/common/async.h"
#include "core/database/app_database_provider.h"
#include "core/services/theme_mode.h"
#include "core/repositories/repository_providers.h"
#include "core/session/runtime_connection_notifier.h"
#include "core/session/user_session.h"
#include "shared/pages/page_load.h"

#include "await.h"
#include "console_driver.h"
#include "render_checks.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>

#include <future>
#include <optional>

using namespace kestrune;

namespace {

/// The focused item or the nearest of its ancestors with a name.
QString focusedName(QQuickWindow *window)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}

int countOf(const std::shared_ptr<AppDatabase> &database, const QString &sql)
{
    return int(test::await(database->customSelect(sql)).size());
}

} // namespace

class AccountsTest : public QObject
{
    Q_OBJECT

    test::ConsoleDriver m_driver;

    QQuickWindow *window() const { return m_driver.window(); }

    /// Presses `key` until the focus is on `name` (or inside it), at most `presses` times.
    bool keyUntilFocused(Qt::Key key, const QString &name, int presses = 80)
    {
        for (int i = 0; i < presses; ++i) {
            if (focusedName(window()) == name)
                return true;
            QTest::keyClick(window(), key);
            QTest::qWait(20);
        }
        if (focusedName(window()) == name)
            return true;
        qWarning() << "the focus is on" << focusedName(window()) << "not on" << name;
        m_driver.screenshot(QStringLiteral("unfocused-") + name);
        return false;
    }

    void typeKeys(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    /// Opens the profile menu from the keyboard and picks one of its entries.
    void chooseFromProfileMenu(const QString &entry)
    {
        QVERIFY(keyUntilFocused(Qt::Key_Tab, QStringLiteral("profileButton")));
        QTest::keyClick(window(), Qt::Key_Space);
        QVERIFY(m_driver.waitFor(entry, 5000));
        QVERIFY(test::look::waitUntilStill(window()));
        m_driver.screenshot(QStringLiteral("profile-menu"));
        QVERIFY(keyUntilFocused(Qt::Key_Down, entry, 8));
        QTest::keyClick(window(), Qt::Key_Space);
    }

    std::shared_ptr<AppDatabase> database(KestruneProcess &process)
    {
        return process.container().read(appDatabaseProvider);
    }

    /// Picks the account and types its credential into the field the form opens on.
    void signInFromThePicker(AppRouter *router, const QString &username, const QString &field,
                             const QString &credential)
    {
        QVERIFY(m_driver.waitFor(QStringLiteral("userTile_") + username, 30000));
        // The account is picked with the keyboard: Tab to its tile, Return.
        const QString tile = QStringLiteral("userTap_") + username;
        for (int i = 0; i < 12 && focusedName(window()) != tile; ++i)
            QTest::keyClick(window(), Qt::Key_Tab);
        QCOMPARE(focusedName(window()), tile);
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(m_driver.waitFor(field, 10000));
        QTRY_COMPARE(focusedName(window()), field);
        m_driver.screenshot(QStringLiteral("sign-in-") + username);
        typeKeys(credential);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 30000);
    }

private Q_SLOTS:
    void initTestCase() { test::QmlWarningCollector::install(); }
    void cleanupTestCase() { test::QmlWarningCollector::uninstall(); }

    void secondUserFromTheProfileMenu()
    {
        test::TempDataDir home;
        auto process = m_driver.startWithNewAccount(home, 1280, 800);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        auto session = process->container().notifier(userSessionProvider);
        const QString annId = session->state().user->id;
        // Something of Ann's own, to find again after Bea's visit.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(database(*process),
                                         QStringLiteral("SELECT 1 FROM resources")) > 0,
                                 30000);
        AreaModel study;
        study.id = QStringLiteral("area-ann-study");
        study.name = QStringLiteral("Ann's study");
        test::await(process->container().read(areaRepositoryProvider)->upsert(study));

        // The rest on the smallest window, dark.
        test::await(process->container().notifier(themeModeProvider)->setThemeMode(ThemeMode::dark));
        window()->resize(800, 600);
        QTRY_COMPARE(window()->size(), QSize(800, 600));

        // "Add user" has a way back to the page it was chosen on, and no "Sign in" link that
        // would lead a signed-in user home instead.
        router->go(QStringLiteral("/events"));
        QTRY_COMPARE(router->path(), QStringLiteral("/events"));
        chooseFromProfileMenu(QStringLiteral("profileAddUser"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/create-account"), 10000);
        QVERIFY(m_driver.waitFor(QStringLiteral("usernameField"), 30000));
        QVERIFY(!m_driver.visibleItem(QStringLiteral("signInLink")));
        QVERIFY(test::look::waitUntilStill(window()));
        m_driver.screenshot(QStringLiteral("add-user-with-back"));
        QVERIFY(keyUntilFocused(Qt::Key_Backtab, QStringLiteral("createBack"), 1));
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/events"), 10000);
        QCOMPARE(session->state().user->id, annId);

        // Profile menu → "Add user", all from the keyboard: the form opens while Ann is signed
        // in, its first field focused. Bea takes a PIN.
        chooseFromProfileMenu(QStringLiteral("profileAddUser"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/create-account"), 10000);
        QVERIFY(m_driver.waitFor(QStringLiteral("usernameField"), 30000));
        QTRY_COMPARE(focusedName(window()), QStringLiteral("usernameField"));
        QCOMPARE(session->state().user->id, annId);
        typeKeys(QStringLiteral("bea"));
        QVERIFY(keyUntilFocused(Qt::Key_Tab, QStringLiteral("displayNameField"), 1));
        typeKeys(QStringLiteral("Bea"));
        QVERIFY(keyUntilFocused(Qt::Key_Tab, QStringLiteral("passwordField"), 1));
        QVERIFY(keyUntilFocused(Qt::Key_Tab, QStringLiteral("modeSwitch"), 1));
        QTest::keyClick(window(), Qt::Key_Space);
        QVERIFY(m_driver.waitFor(QStringLiteral("pinField"), 5000));
        QVERIFY(keyUntilFocused(Qt::Key_Backtab, QStringLiteral("pinField"), 1));
        typeKeys(QStringLiteral("2468"));
        m_driver.screenshot(QStringLiteral("add-user-form"));
        QVERIFY(keyUntilFocused(Qt::Key_Tab, QStringLiteral("createSubmit"), 6));
        QTest::keyClick(window(), Qt::Key_Space);

        // The new user is registered under Ann's token, signed in, and lands on the dashboard.
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 60000);
        QVERIFY(m_driver.waitFor(QStringLiteral("dashboardTiles"), 30000));
        const std::optional<LocalUserAccount> bea = session->state().user;
        QVERIFY(bea && bea->username == QLatin1String("bea"));
        QVERIFY(bea->id != annId);
        bool registeredByAnn = false;
        for (const QJsonObject &request : test::daemonRequests()) {
            if (request.value(QStringLiteral("path")).toString().endsWith(
                    QStringLiteral("/auth/register")) &&
                request.value(QStringLiteral("auth")).toString() == QStringLiteral("user:") + annId &&
                request.value(QStringLiteral("status")).toInt() == 200)
                registeredByAnn = true;
        }
        QVERIFY2(registeredByAnn, "no registration under the signed-in creator's token");
        // Her own store: filled by her own first pull, without Ann's area.
        const QString dataPath = home.kestruneDataPath();
        QVERIFY(QFile::exists(dataPath + QStringLiteral("/users/%1/kestrune_%1.sqlite").arg(bea->id)));
        QVERIFY(QFile::exists(dataPath + QStringLiteral("/users/%1/kestrune_%1.sqlite").arg(annId)));
        QTRY_VERIFY_WITH_TIMEOUT(countOf(database(*process),
                                         QStringLiteral("SELECT 1 FROM resources")) > 0,
                                 30000);
        QCOMPARE(countOf(database(*process), QStringLiteral("SELECT 1 FROM areas WHERE id = "
                                                            "'area-ann-study'")),
                 0);
        m_driver.screenshot(QStringLiteral("signed-in-as-bea"));

        // Signed out, the sign-in page offers both, and still refuses to add a user itself.
        chooseFromProfileMenu(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);
        QVERIFY(m_driver.waitFor(QStringLiteral("userTile_ann"), 30000));
        QVERIFY(m_driver.waitFor(QStringLiteral("userTile_bea"), 5000));
        m_driver.click(QStringLiteral("createNewUser"));
        QVERIFY(m_driver.typeUntilHeld(QStringLiteral("usernameField"), QStringLiteral("cy")));
        QVERIFY(m_driver.typeUntilHeld(QStringLiteral("displayNameField"), QStringLiteral("Cy")));
        QVERIFY(m_driver.typeUntilHeld(QStringLiteral("passwordField"), QStringLiteral("pw")));
        m_driver.click(QStringLiteral("createSubmit"));
        QVERIFY(m_driver.waitFor(QStringLiteral("createError"), 30000));
        QCOMPARE(m_driver.visibleItem(QStringLiteral("createError"))->property("message").toString(),
                 QStringLiteral("Sign in with an existing account before adding another user."));
        QCOMPARE(router->path(), QStringLiteral("/create-account"));
        m_driver.click(QStringLiteral("signInLink"));

        // Bea signs in with her PIN (her form opens on it); then Ann with her password, whose
        // store kept what she had.
        signInFromThePicker(router, QStringLiteral("bea"), QStringLiteral("pinField"),
                            QStringLiteral("2468"));
        QCOMPARE(session->state().user->username, QStringLiteral("bea"));
        chooseFromProfileMenu(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);
        signInFromThePicker(router, QStringLiteral("ann"), QStringLiteral("passwordField"),
                            QStringLiteral("correct horse"));
        QCOMPARE(session->state().user->id, annId);
        QCOMPARE(countOf(database(*process), QStringLiteral("SELECT 1 FROM areas WHERE id = "
                                                            "'area-ann-study'")),
                 1);

        m_driver.close(process);
        const QStringList warnings = test::QmlWarningCollector::warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    /// Right after "Create account" the first dashboard shown once the daemon's first pull has
    /// ended holds what that pull stored: the providers, the resources and the open alerts.
    /// The store's worker is taken as soon as the pull has ended, as the next pull's listing
    /// takes it until the listing has all arrived; the tiles' reads come before that.
    void firstDashboardShowsTheFirstPull()
    {
        test::TempDataDir home;
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        bool free = false;
        const auto freeTheWorker = [&] {
            if (!std::exchange(free, true))
                release.set_value();
        };
        QPointer<QObject> controller;
        bool pulled = false;
        bool loadedBeforeThePull = false;
        std::optional<Subscription> pullEnded;
        auto process = m_driver.startWithNewAccount(home, 1280, 800, [&](KestruneProcess &p) {
            Container *c = &p.container();
            // Made before the page's own listener, so it is told first: the worker is taken once
            // every listener has run.
            pullEnded.emplace(c->listen(runtimeConnectionProvider, [&, c](const RuntimeConnectionState &state) {
                if (!state.lastSync || pulled)
                    return;
                pulled = true;
                if (QQuickItem *page = m_driver.visibleItem(QStringLiteral("dashboardPage")))
                    controller = page->property("controller").value<QObject *>();
                loadedBeforeThePull = controller && controller->property("loaded").toBool();
                QTimer::singleShot(0, [c, released] {
                    auto database = c->read(appDatabaseProvider);
                    detach(database->run([released](sql::SqlConnection &) { released.wait(); }));
                });
            }));
        });
        // Whatever happens, the worker goes free before the store closes.
        const auto freeAtEnd = qScopeGuard(freeTheWorker);
        QVERIFY(process);
        QTRY_VERIFY_WITH_TIMEOUT(pulled, 60000);
        // The page read the store before the pull (it shows its empty tiles meanwhile): the
        // tiles it shows now can only come from reads queued before the worker was taken.
        QVERIFY2(loadedBeforeThePull, "the page had not loaded when the pull ended");
        const auto health = [&] {
            return controller->property("tiles").toMap().value(QStringLiteral("health")).toMap();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!health().value(QStringLiteral("providers")).toList().isEmpty(),
                                  QJsonDocument::fromVariant(health()).toJson().constData(), 20000);
        m_driver.screenshot(QStringLiteral("first-dashboard"));
        const QVariantMap shown = health();
        freeTheWorker();

        const int resources = countOf(database(*process), QStringLiteral("SELECT 1 FROM resources"));
        QVERIFY(resources > 0);
        QCOMPARE(shown.value(QStringLiteral("resourceCount")).toInt(), resources);
        const int open = countOf(database(*process),
                                 QStringLiteral("SELECT 1 FROM alerts WHERE status = 'open'"));
        QVERIFY(open > 0);
        QCOMPARE(shown.value(QStringLiteral("openAlertCount")).toInt(), open);
        pullEnded.reset();
        m_driver.close(process);
    }
};

KESTRUNE_TEST(AccountsTest)
#include "tst_accounts.moc"
