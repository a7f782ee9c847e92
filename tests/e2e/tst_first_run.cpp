#include "app/kestrune_process.h"
#include "app/router.h"
#include "core/hosting/embedded_runtime_launcher.h"

#include "await.h"
#include "e2e_helpers.h"
#include "fake_notification_server.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>

using namespace kestrune;
using test::copyTree;
using test::daemonRequests;
using test::postToDaemon;

/// A newcomer's first run: the console starts its own daemon (the test daemon), the first
/// account is created through the screen, signed out, and signed in again with its password;
/// and the first alert the daemon raises.
class FirstRunTest : public QObject
{
    Q_OBJECT

private:
    QQuickWindow *m_window = nullptr;
    int m_shot = 0;

    // The visual tree from the window's root holds the pages and the popup overlay alike.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
    {
        if (item->objectName() == name)
            out << item;
        for (QQuickItem *child : item->childItems())
            collect(child, name, out);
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

    bool waitFor(const QString &name, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (visibleItem(name))
                return true;
            QTest::qWait(50);
        }
        screenshot(QStringLiteral("missing-") + name);
        QList<QQuickItem *> items;
        collect(m_window->contentItem(), name, items);
        for (QQuickItem *item : items)
            qWarning() << "found hidden" << name << item->isVisible() << item->isEnabled()
                       << item->size();
        return false;
    }

    void click(const QString &name)
    {
        QQuickItem *item = visibleItem(name);
        QVERIFY2(item, qPrintable(QStringLiteral("no visible item ") + name));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(100);
    }

    void type(const QString &field, const QString &text)
    {
        click(field);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        QTest::qWait(50);
    }

    void screenshot(const QString &step)
    {
        const QString path = QCoreApplication::applicationDirPath() +
                             QStringLiteral("/e2e-%1-%2.png").arg(++m_shot).arg(step);
        m_window->grabWindow().save(path);
    }

    /// Starts the console over a private copy of the test daemon and creates the first account
    /// through the screens; ends on the signed-in shell.
    std::unique_ptr<KestruneProcess> startWithNewAccount(test::TempDataDir &home)
    {
        const QString daemonRoot = home.filePath(QStringLiteral("kestrune-runtime"));
        if (!copyTree(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR), daemonRoot))
            return nullptr;
        qputenv("KESTRUNE_REPO_ROOT", daemonRoot.toUtf8());
        qputenv("KESTRUNE_TEST_CONTROL", "1");

        auto process = std::make_unique<KestruneProcess>();
        if (!process->load())
            return nullptr;
        m_window = process->window();
        m_window->resize(1280, 800);
        if (!QTest::qWaitForWindowExposed(m_window))
            return nullptr;

        // No account yet: the gate offers account creation or kiosk mode.
        if (!waitFor(QStringLiteral("createAccount"), 60000))
            return nullptr;
        screenshot(QStringLiteral("welcome"));
        click(QStringLiteral("createAccount"));

        // The form shows once the hosted daemon answers.
        if (!waitFor(QStringLiteral("usernameField"), 60000))
            return nullptr;
        type(QStringLiteral("usernameField"), QStringLiteral("ann"));
        type(QStringLiteral("displayNameField"), QStringLiteral("Ann Operator"));
        type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        screenshot(QStringLiteral("create-account"));
        click(QStringLiteral("createSubmit"));

        AppRouter *router = process->root().router();
        QElapsedTimer timer;
        timer.start();
        while (router->path() != QLatin1String("/") && timer.elapsed() < 60000)
            QTest::qWait(50);
        if (router->path() != QLatin1String("/") || !waitFor(QStringLiteral("appShell")))
            return nullptr;
        QTest::qWait(500);
        screenshot(QStringLiteral("dashboard"));
        return process;
    }

    void stopConsole(std::unique_ptr<KestruneProcess> &process)
    {
        auto launcher = process->container().read(embeddedRuntimeLauncherProvider);
        test::await(launcher->stop());
        m_window = nullptr;
        process.reset();
        qunsetenv("KESTRUNE_REPO_ROOT");
        qunsetenv("KESTRUNE_TEST_CONTROL");
    }

private slots:
    void createSignOutSignIn()
    {
        test::TempDataDir home;
        auto process = startWithNewAccount(home);
        QVERIFY(process);
        AppRouter *router = process->root().router();

        // Sign out through the profile menu.
        click(QStringLiteral("profileButton"));
        QVERIFY(waitFor(QStringLiteral("profileSignOut"), 5000));
        click(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);

        // Sign in again: pick the account, type the password, press Enter.
        QVERIFY(waitFor(QStringLiteral("userTile_ann"), 30000));
        screenshot(QStringLiteral("picker"));
        click(QStringLiteral("userTile_ann"));
        QVERIFY(waitFor(QStringLiteral("passwordField"), 10000));
        type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        screenshot(QStringLiteral("sign-in"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 30000);
        QVERIFY(waitFor(QStringLiteral("appShell")));
        QTest::qWait(500);
        screenshot(QStringLiteral("signed-in"));

        // The daemon saw the registration and then the account's own token.
        const QList<QJsonObject> requests = daemonRequests();
        bool registered = false;
        bool usedAccountToken = false;
        for (const QJsonObject &request : requests) {
            const QString path = request.value(QStringLiteral("path")).toString();
            const QString auth = request.value(QStringLiteral("auth")).toString();
            if (path.endsWith(QStringLiteral("/auth/register")) &&
                request.value(QStringLiteral("status")).toInt() == 200)
                registered = true;
            if (auth.startsWith(QStringLiteral("user:")))
                usedAccountToken = true;
        }
        QVERIFY2(registered, "the daemon saw no successful registration");
        QVERIFY2(usedAccountToken, "the daemon saw no request with the account's token");

        // Leave no daemon behind.
        stopConsole(process);
    }

    /// An alert the daemon raises becomes a desktop notification at once, and shows on the
    /// alerts page after a refresh; acknowledging it there reaches the daemon.
    void raisedAlertNotifiesAndShows()
    {
        test::FakeNotificationServer notifications;
        if (!notifications.start())
            QSKIP("needs a session bus: run under dbus-run-session");
        test::TempDataDir home;
        auto process = startWithNewAccount(home);
        QVERIFY(process);
        AppRouter *router = process->root().router();

        const QJsonObject raised = postToDaemon(
            QStringLiteral("/__test/alerts"),
            QJsonObject{{"title", "Kettle left on"},
                        {"severity", "critical"},
                        {"summary", "The kitchen kettle has been on for 40 minutes."}});
        const QString id = raised.value("alert").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!notifications.calls.isEmpty(), 30000);
        QCOMPARE(notifications.calls.last().summary, QStringLiteral("Kettle left on"));
        QCOMPARE(notifications.calls.last().body,
                 QStringLiteral("The kitchen kettle has been on for 40 minutes."));

        router->go(QStringLiteral("/alerts"));
        QVERIFY(waitFor(QStringLiteral("alertsRefresh")));
        click(QStringLiteral("alertsRefresh"));
        QVERIFY(waitFor(QStringLiteral("alertRow_") + id));
        screenshot(QStringLiteral("alerts"));
        QQuickItem *row = visibleItem(QStringLiteral("alertRow_") + id);
        QList<QQuickItem *> buttons;
        collect(row, QStringLiteral("acknowledgeButton"), buttons);
        QVERIFY(!buttons.isEmpty());
        const QPointF centre =
            buttons.first()->mapToScene(QPointF(buttons.first()->width() / 2, 20));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());

        const QString acknowledge =
            QStringLiteral("/alerts/") + id + QStringLiteral("/acknowledge");
        bool acknowledged = false;
        for (int attempt = 0; attempt < 100 && !acknowledged; ++attempt) {
            QTest::qWait(100);
            for (const QJsonObject &request : daemonRequests()) {
                if (request.value("path").toString().endsWith(acknowledge) &&
                    request.value("status").toInt() == 200)
                    acknowledged = true;
            }
        }
        QVERIFY2(acknowledged, "the daemon saw no acknowledgement");
        stopConsole(process);
    }
};

KESTRUNE_TEST(FirstRunTest)
#include "tst_first_run.moc"
