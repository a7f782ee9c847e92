#include "app/kestrune_process.h"
#include "app/router.h"
#include "core/hosting/embedded_runtime_launcher.h"

#include "await.h"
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

namespace {

// Copies the test daemon's tree so that nothing it writes lands in the source tree.
bool copyTree(const QString &from, const QString &to)
{
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (entry.fileName() == QLatin1String("test"))
                continue;
            if (!copyTree(entry.filePath(), target))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

QList<QJsonObject> daemonRequests()
{
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:7420/__test/requests"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    QList<QJsonObject> list;
    const QJsonArray array =
        doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("requests")).toArray();
    for (const auto &value : array)
        list << value.toObject();
    return list;
}

} // namespace

/// A newcomer's first run: the console starts its own daemon (the test daemon), the first
/// account is created through the screen, signed out, and signed in again with its password.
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

private slots:
    void createSignOutSignIn()
    {
        test::TempDataDir home;
        const QString daemonRoot = home.filePath(QStringLiteral("kestrune-runtime"));
        QVERIFY(copyTree(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR), daemonRoot));
        qputenv("KESTRUNE_REPO_ROOT", daemonRoot.toUtf8());
        qputenv("KESTRUNE_TEST_CONTROL", "1");

        auto process = std::make_unique<KestruneProcess>();
        QVERIFY(process->load());
        m_window = process->window();
        QVERIFY(m_window);
        m_window->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // No account yet: the gate offers account creation or kiosk mode.
        QVERIFY(waitFor(QStringLiteral("createAccount"), 60000));
        screenshot(QStringLiteral("welcome"));
        click(QStringLiteral("createAccount"));

        // The form shows once the hosted daemon answers.
        QVERIFY(waitFor(QStringLiteral("usernameField"), 60000));
        type(QStringLiteral("usernameField"), QStringLiteral("ann"));
        type(QStringLiteral("displayNameField"), QStringLiteral("Ann Operator"));
        type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        screenshot(QStringLiteral("create-account"));
        click(QStringLiteral("createSubmit"));

        AppRouter *router = process->root().router();
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 60000);
        QVERIFY(waitFor(QStringLiteral("appShell")));
        QTest::qWait(500);
        screenshot(QStringLiteral("dashboard"));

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
        auto launcher = process->container().read(embeddedRuntimeLauncherProvider);
        test::await(launcher->stop());
        m_window = nullptr;
        process.reset();
        qunsetenv("KESTRUNE_REPO_ROOT");
        qunsetenv("KESTRUNE_TEST_CONTROL");
    }
};

KESTRUNE_TEST(FirstRunTest)
#include "tst_first_run.moc"
