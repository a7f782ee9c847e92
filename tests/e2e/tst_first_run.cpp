#include "app/kestrune_process.h"
#include "app/router.h"
#include "core/auth/fido2_passkey_authenticator.h"
#include "core/auth/passkey_auth_service.h"
#include "core/database/app_database_provider.h"
#include "core/runtime/installation_settings.h"
#include "core/session/user_session.h"
#include "shared/widgets/kestrune_messenger.h"

#include "await.h"
#include "console_driver.h"
#include "e2e_helpers.h"
#include "fake_notification_server.h"
#include "look_checks.h"
#include "soft_fido2_authenticator.h"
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
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtQuickTest/quicktest.h>

#include <functional>

using namespace kestrune;
using test::copyTree;
using test::daemonRequests;
using test::postToDaemon;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The seven shipped provider plugins, sorted: a fresh install keeps them off.
const QStringList kShippedProviderPlugins = {
    QStringLiteral("com.kestrune.docker"),     QStringLiteral("com.kestrune.homeassistant"),
    QStringLiteral("com.kestrune.kubernetes"), QStringLiteral("com.kestrune.local-network"),
    QStringLiteral("com.kestrune.proxmox"),    QStringLiteral("com.kestrune.uptime-kuma"),
    QStringLiteral("com.veltora.tuya"),
};

// The daemon's configuration as the console writes it: server mode off, the test daemon's
// plugin folders in their shipped order, the default Tuya setting, the plugins that are off.
QByteArray expectedKestrunedYaml(const QString &support, const QString &daemonRoot,
                                 const QStringList &disabled)
{
    QString text = QStringLiteral("server:\n  host: 127.0.0.1\n  port: 7420\n  auth_token: ") +
                   installation::developmentToken() + QStringLiteral("\n\ndata:\n  dir: ") +
                   support + QStringLiteral("/data\n\nplugins:\n  dirs:\n");
    QStringList dirs;
    for (const char *name : {"tuya", "home-assistant", "docker", "local-network", "uptime-kuma",
                             "proxmox", "kubernetes"})
        dirs << QStringLiteral("    - ") + daemonRoot + QStringLiteral("/plugins/") +
                    QLatin1String(name);
    text += dirs.join(QLatin1Char('\n'));
    text += QStringLiteral("\n  config:\n    com.veltora.tuya:\n      poll_interval_seconds: 30");
    if (!disabled.isEmpty())
        text += QStringLiteral("\n  disabled:\n    - ") + disabled.join(QStringLiteral("\n    - "));
    text += QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray expectedPluginPreferences(const QStringList &disabled)
{
    return disabled.isEmpty() ? QByteArray("{\"disabled\":[],\"initialized\":true}\n")
                              : QStringLiteral("{\"disabled\":[\"%1\"],\"initialized\":true}\n")
                                    .arg(disabled.join(QStringLiteral("\",\"")))
                                    .toUtf8();
}

} // namespace

/// A newcomer's first run: the console starts its own daemon (the test daemon), the first
/// account is created through the screen, signed out, and signed in again with its password;
/// and the first alert the daemon raises.
class FirstRunTest : public QObject
{
    Q_OBJECT

private:
    test::ConsoleDriver m_driver;

    QQuickItem *visibleItem(const QString &name) const { return m_driver.visibleItem(name); }
    bool waitFor(const QString &name, int timeoutMs = 30000)
    {
        return m_driver.waitFor(name, timeoutMs);
    }
    void click(const QString &name) { m_driver.click(name); }
    void type(const QString &field, const QString &text) { m_driver.type(field, text); }
    bool typeUntilHeld(const QString &field, const QString &text)
    {
        return m_driver.typeUntilHeld(field, text);
    }
    void screenshot(const QString &step) { m_driver.screenshot(step); }
    std::unique_ptr<KestruneProcess> startConsole(const test::TempDataDir &home,
                                                  bool freshInstall = false)
    {
        return m_driver.startConsole(home, 1280, 800, freshInstall);
    }

    // Closing the window ends the event loop and then the process, as in main: the hosted
    // daemon goes with it and leaves its port free.
    void closeWindowAndExpectPortFree(std::unique_ptr<KestruneProcess> &process)
    {
        m_driver.close(process);
        QTcpServer probe;
        QVERIFY2(probe.listen(QHostAddress::LocalHost, 7420),
                 "the daemon still holds its port after the window closed");
        probe.close();
    }

    /// The security key's PIN, typed into the console's prompt when it asks.
    void answerPinPrompt(const QString &pin)
    {
        QVERIFY(waitFor(QStringLiteral("securityKeyPinField"), 30000));
        type(QStringLiteral("securityKeyPinField"), pin);
        screenshot(QStringLiteral("security-key-pin"));
        click(QStringLiteral("authenticatorPromptContinue"));
    }

    /// Starts the console over a private copy of the test daemon and creates the first account
    /// through the screens; ends on the signed-in shell. With a PIN, the account also gets a
    /// passkey on the security key, whose PIN prompt is answered on the way.
    std::unique_ptr<KestruneProcess> startWithNewAccount(test::TempDataDir &home,
                                                         const QString &securityKeyPin = {},
                                                         bool freshInstall = false)
    {
        auto process = startConsole(home, freshInstall);
        if (!process)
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
        if (!securityKeyPin.isEmpty()) {
            if (!waitFor(QStringLiteral("passkeySwitch"), 10000))
                return nullptr;
            click(QStringLiteral("passkeySwitch"));
        }
        screenshot(QStringLiteral("create-account"));
        click(QStringLiteral("createSubmit"));
        if (!securityKeyPin.isEmpty()) {
            answerPinPrompt(securityKeyPin);
            if (QTest::currentTestFailed())
                return nullptr;
        }

        AppRouter *router = process->root().router();
        QElapsedTimer timer;
        timer.start();
        while (router->path() != QLatin1String("/") && timer.elapsed() < 60000)
            QTest::qWait(50);
        if (router->path() != QLatin1String("/")) {
            screenshot(QStringLiteral("still-at-") + router->routeName());
            qWarning() << "still at" << router->location() << "after creating the account";
            return nullptr;
        }
        if (!waitFor(QStringLiteral("appShell")))
            return nullptr;
        // The dashboard built by the sign-in's redirect must load, not spin for good.
        if (!waitFor(QStringLiteral("dashboardTiles"), 30000))
            return nullptr;
        // The key's prompt is modal until its closing transition ends.
        QObject *prompt =
            m_driver.window()->findChild<QObject *>(QStringLiteral("authenticatorPromptDialog"));
        if (prompt &&
            !QTest::qWaitFor([prompt] { return !prompt->property("visible").toBool(); }, 30000))
            return nullptr;
        screenshot(QStringLiteral("dashboard"));
        return process;
    }

private slots:
    void createSignOutSignIn()
    {
        test::TempDataDir home;
        // A daemon configuration damaged by hand: the daemon still starts, with the defaults.
        const QByteArray damagedYaml = "plugins:\n  config:\n    com.a: {host: \"h\"\n";
        {
            QDir().mkpath(home.kestruneDataPath());
            QFile yaml(home.kestruneDataPath() + QStringLiteral("/kestruned.yaml"));
            QVERIFY(yaml.open(QIODevice::WriteOnly) && yaml.write(damagedYaml) > 0);
        }
        const DateTime startedAt = DateTime::nowUtc();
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
        QTest::keyClick(m_driver.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 30000);
        QVERIFY(waitFor(QStringLiteral("appShell")));
        QVERIFY(test::look::waitUntilStill(m_driver.window()));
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

        // The search overlay finds the daemon's seeded resource in the account's own store,
        // once the first pull has stored it.
        auto database = process->container().read(appDatabaseProvider);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::await(database->customSelect(
                            QStringLiteral("SELECT 1 FROM resources WHERE name = 'Kettle plug'")))
                    .size() == 1,
            30000);
        click(QStringLiteral("searchButton"));
        QVERIFY(waitFor(QStringLiteral("searchOverlayField"), 5000));
        QTRY_VERIFY(visibleItem(QStringLiteral("searchOverlayField"))->hasActiveFocus());
        for (const QChar c : QStringLiteral("kettle"))
            QTest::keyClick(m_driver.window(), c.toLatin1());
        QVERIFY(waitFor(QStringLiteral("searchResult_0"), 10000));
        // The kettle's alerts and events match too; the resource is among the hits.
        const QList<SearchResult> results = process->root().search()->results();
        qsizetype row = -1;
        QStringList seen;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const SearchResult &hit = results.at(i);
            seen << hit.type + QStringLiteral(": ") + hit.title;
            if (hit.type == QStringLiteral("resource") &&
                hit.title == QStringLiteral("Kettle plug"))
                row = i;
        }
        QVERIFY2(row >= 0, qPrintable(seen.join(QStringLiteral(", "))));
        screenshot(QStringLiteral("search"));
        // The pull goes on meanwhile and a later answer may order the hits anew: click the row
        // that shows the kettle, not the index it had.
        const auto showsKettle = [](const QQuickItem &item) {
            return item.property("text").toString() == QStringLiteral("Kettle plug") &&
                   item.property("supportingText")
                       .toString()
                       .contains(QStringLiteral("resource"), Qt::CaseInsensitive);
        };
        const auto kettleRow = [&] {
            for (int i = 0; i < 40; ++i) {
                const QString name = QStringLiteral("searchResult_%1").arg(i);
                const QQuickItem *item = visibleItem(name);
                if (item && showsKettle(*item))
                    return name;
            }
            return QString();
        };
        // The row is looked up again if the hits were ordered anew while the click waited
        // (the macro evaluates its condition again once it holds: click once).
        bool clicked = false;
        QTRY_VERIFY_WITH_TIMEOUT(clicked || (clicked = !kettleRow().isEmpty() &&
                                                       m_driver.clickIf(kettleRow(), showsKettle)),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(router->location(),
                                  QStringLiteral("/resources/switch-kettle-plug"), 5000);

        // The files the console wrote, byte for byte (the shipped plugins on).
        const QString support = home.kestruneDataPath();
        const QString daemonRoot = home.filePath(QStringLiteral("kestrune-runtime"));
        QCOMPARE(readFile(support + QStringLiteral("/kestruned.yaml")),
                 expectedKestrunedYaml(support, daemonRoot, {}));
        QCOMPARE(readFile(support + QStringLiteral("/kestruned.yaml.damaged")), damagedYaml);
        QCOMPARE(readFile(support + QStringLiteral("/plugin-preferences.json")),
                 expectedPluginPreferences({}));
        const std::optional<LocalUserAccount> user =
            process->container().read(userSessionProvider).user;
        QVERIFY(user);
        const QByteArray users = readFile(support + QStringLiteral("/users.json"));
        const QRegularExpressionMatch stamp =
            QRegularExpression(
                QStringLiteral("\"created_at\":\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                               "\\d\\d\\.\\d{3}(\\d{3})?Z)\""))
                .match(QString::fromUtf8(users));
        QVERIFY2(stamp.hasMatch(), users.constData());
        const DateTime createdAt = DateTime::parse(stamp.captured(1));
        QVERIFY(!createdAt.isBefore(startedAt) && !createdAt.isAfter(DateTime::nowUtc()));
        QCOMPARE(users, QStringLiteral("[{\"id\":\"%1\",\"username\":\"ann\",\"display_name\":"
                                       "\"Ann Operator\",\"created_at\":\"%2\",\"image_path\":"
                                       "null,\"biometrics_enabled\":false}]\n")
                            .arg(user->id, stamp.captured(1))
                            .toUtf8());

        closeWindowAndExpectPortFree(process);
    }

    // A store damaged while its user was signed out: signing in still works, on a new store,
    // and the page says once, in plain words, where the old file was kept.
    void damagedStoreIsKeptAndSaidOnScreen()
    {
        test::TempDataDir home;
        auto process = startWithNewAccount(home);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        const std::optional<LocalUserAccount> user =
            process->container().read(userSessionProvider).user;
        QVERIFY(user);
        const QString store =
            home.kestruneDataPath() + QStringLiteral("/users/%1/kestrune_%1.sqlite").arg(user->id);

        click(QStringLiteral("profileButton"));
        QVERIFY(waitFor(QStringLiteral("profileSignOut"), 5000));
        click(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);
        // The last connection's close folds the journal into the file and removes it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(store + QStringLiteral("-wal")), 30000);
        const QByteArray damage(16384, '\x3c');
        {
            QFile file(store);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(damage), damage.size());
        }

        QSignalSpy said(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        QVERIFY(waitFor(QStringLiteral("userTile_ann"), 30000));
        click(QStringLiteral("userTile_ann"));
        QVERIFY(waitFor(QStringLiteral("passwordField"), 10000));
        type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        QTest::keyClick(m_driver.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 30000);

        const QString copy = store + QStringLiteral(".damaged");
        const auto shown = [this] {
            QQuickItem *bar = visibleItem(QStringLiteral("snackBar"));
            for (QQuickItem *child : bar ? bar->childItems() : QList<QQuickItem *>()) {
                const QString text = child->property("text").toString();
                if (!text.isEmpty())
                    return text;
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(copy), 60000);
        screenshot(QStringLiteral("store-set-aside"));
        QCOMPARE(readFile(copy), damage);
        // The new store is the user's: the dashboard loads on it.
        QVERIFY(waitFor(QStringLiteral("dashboardTiles"), 30000));
        int told = 0;
        for (const QList<QVariant> &request : said)
            told += request.first().toString().contains(copy) ? 1 : 0;
        QCOMPARE(told, 1);

        closeWindowAndExpectPortFree(process);
    }

    /// An account made with a passkey on a security key (the software one, through libfido2)
    /// signs out and signs in again with the key: its PIN in the console's prompt, the daemon
    /// checking the attestation and then the signature.
    // Setting up a provider enables its plugin, which restarts the hosted daemon; the
    // account's token must still be good afterwards, with no new sign-in.
    void providerSetupKeepsTheSession()
    {
        test::TempDataDir home;
        // A fresh install: the provider's plugin is off until its setup turns it on.
        auto process = startWithNewAccount(home, {}, true);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        // What a first start writes, byte for byte: the shipped plugins off, so the daemon
        // serves no provider of theirs.
        const QString support = home.kestruneDataPath();
        const QString daemonRoot = home.filePath(QStringLiteral("kestrune-runtime"));
        QCOMPARE(readFile(support + QStringLiteral("/kestruned.yaml")),
                 expectedKestrunedYaml(support, daemonRoot, kShippedProviderPlugins));
        QCOMPARE(readFile(support + QStringLiteral("/plugin-preferences.json")),
                 expectedPluginPreferences(kShippedProviderPlugins));

        router->go(QStringLiteral("/settings/providers"));
        QVERIFY(waitFor(QStringLiteral("providerTile_homeassistant.core")));
        click(QStringLiteral("providerTile_homeassistant.core"));
        // The form comes from the restarted daemon, asked with the same token.
        QVERIFY(waitFor(QStringLiteral("formSave"), 90000));
        screenshot(QStringLiteral("provider-setup"));
        QQuickItem *formError = visibleItem(QStringLiteral("formError"));
        QVERIFY2(!formError,
                 formError ? qPrintable(formError->property("message").toString()) : "");

        router->go(QStringLiteral("/workflows"));
        QVERIFY(waitFor(QStringLiteral("workflowCard_0"), 60000));
        screenshot(QStringLiteral("workflows-after-provider-setup"));
        closeWindowAndExpectPortFree(process);
    }

    void passkeyAccountSignsInWithItsSecurityKey()
    {
        test::SoftFido2Authenticator key;
        const QString pin = QStringLiteral("2468");
        key.setPin(pin);
        PasskeyPlatform::resetForTesting(std::make_shared<Fido2PasskeyAuthenticator>(key.source()));
        const auto restore = qScopeGuard([] { PasskeyPlatform::resetForTesting(nullptr); });

        test::TempDataDir home;
        auto process = startWithNewAccount(home, pin);
        QVERIFY(process);
        AppRouter *router = process->root().router();
        QCOMPARE(key.credentialCount(), 1);

        click(QStringLiteral("profileButton"));
        QVERIFY(waitFor(QStringLiteral("profileSignOut"), 5000));
        click(QStringLiteral("profileSignOut"));
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/login"), 30000);
        QVERIFY(waitFor(QStringLiteral("userTile_ann"), 30000));
        click(QStringLiteral("userTile_ann"));
        QVERIFY(waitFor(QStringLiteral("usePasskey"), 10000));
        click(QStringLiteral("usePasskey"));
        screenshot(QStringLiteral("passkey-sign-in"));
        click(QStringLiteral("submit"));
        answerPinPrompt(pin);
        QTRY_COMPARE_WITH_TIMEOUT(router->path(), QStringLiteral("/"), 30000);
        QVERIFY(waitFor(QStringLiteral("appShell")));

        bool registered = false;
        bool signedIn = false;
        for (const QJsonObject &request : daemonRequests()) {
            const QString path = request.value(QStringLiteral("path")).toString();
            const bool ok = request.value(QStringLiteral("status")).toInt() == 200;
            registered =
                registered || (ok && path.endsWith(QStringLiteral("/passkey/register/verify")));
            signedIn = signedIn || (ok && path.endsWith(QStringLiteral("/passkey/login/verify")));
        }
        QVERIFY2(registered, "the daemon verified no passkey registration");
        QVERIFY2(signedIn, "the daemon verified no passkey sign-in");
        closeWindowAndExpectPortFree(process);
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

        // The event socket opens after the first pull; an alert raised before it connects
        // reaches no one, so raise it again until one is heard (each with its own id).
        QString id;
        for (int attempt = 0; attempt < 15 && notifications.calls.isEmpty(); ++attempt) {
            const QJsonObject raised = postToDaemon(
                QStringLiteral("/__test/alerts"),
                QJsonObject{{"title", "Kettle left on"},
                            {"severity", "critical"},
                            {"summary", "The kitchen kettle has been on for 40 minutes."}});
            id = raised.value("alert").toObject().value("id").toString();
            QVERIFY(!id.isEmpty());
            for (int wait = 0; wait < 20 && notifications.calls.isEmpty(); ++wait)
                QTest::qWait(100);
        }
        QVERIFY2(!notifications.calls.isEmpty(), "no desktop notification for a raised alert");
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
        test::ConsoleDriver::collect(row, QStringLiteral("acknowledgeButton"), buttons);
        QVERIFY(!buttons.isEmpty());
        const QPointF centre =
            buttons.first()->mapToScene(QPointF(buttons.first()->width() / 2, 20));
        QTest::mouseClick(m_driver.window(), Qt::LeftButton, {}, centre.toPoint());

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
        closeWindowAndExpectPortFree(process);
    }

    /// A plugin folder added on the settings page's Plugins tab reaches the hosted daemon: the
    /// daemon restarts with the folder in its configuration and loads the plugin, whose tile
    /// the panel shows.
    void customPluginFolderFromThePluginsTab()
    {
        test::TempDataDir home;
        const QString folder = home.filePath(QStringLiteral("my-plugins"));
        QDir().mkpath(folder + QStringLiteral("/pager"));
        QFile manifest(folder + QStringLiteral("/pager/kestrune-plugin.yaml"));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("id: com.example.pager\nname: Pager\nversion: 1.0.0\n"
                       "type: notification\nentry: ./index.js\n");
        manifest.close();
        QFile entry(folder + QStringLiteral("/pager/index.js"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("module.exports = {};\n");
        entry.close();

        auto process = startWithNewAccount(home);
        QVERIFY(process);
        const int pidBefore = test::daemonState().value("pid").toInt();
        QVERIFY(pidBefore > 0);
        process->root().router()->go(QStringLiteral("/settings"));
        QVERIFY(waitFor(QStringLiteral("settingsTab_Plugins")));
        click(QStringLiteral("settingsTab_Plugins"));
        QVERIFY(waitFor(QStringLiteral("installedPluginsCard")));
        QVERIFY(!visibleItem(QStringLiteral("pluginTile_com.example.pager")));
        click(QStringLiteral("developersLink"));
        QVERIFY(waitFor(QStringLiteral("directoryPath"), 5000));
        QVERIFY(typeUntilHeld(QStringLiteral("directoryPath"), folder));
        click(QStringLiteral("addDirectory"));

        QVERIFY(waitFor(QStringLiteral("pluginTile_com.example.pager"), 60000));
        screenshot(QStringLiteral("plugins-custom-folder"));
        const QJsonObject state = test::daemonState();
        QVERIFY(state.value("pid").toInt() != pidBefore);
        QVERIFY(state.value("plugins").toArray().contains(QStringLiteral("com.example.pager")));
        closeWindowAndExpectPortFree(process);
    }

    /// Kiosk mode chosen on the welcome page: the shell that replaces the page hears ":" at
    /// once, with no restart.
    void kioskFromTheWelcomePage()
    {
        test::TempDataDir home;
        auto process = startConsole(home);
        QVERIFY(process);
        QVERIFY(waitFor(QStringLiteral("useKioskMode"), 60000));
        click(QStringLiteral("useKioskMode"));
        QVERIFY(waitFor(QStringLiteral("kioskContinue"), 5000));
        click(QStringLiteral("kioskContinue"));
        QTRY_COMPARE_WITH_TIMEOUT(process->root().router()->path(), QStringLiteral("/"), 60000);
        QVERIFY(waitFor(QStringLiteral("appShell")));
        QTRY_VERIFY_WITH_TIMEOUT(process->root().shell()->kioskSession(), 10000);

        QTest::keyClick(m_driver.window(), Qt::Key_Colon, Qt::ShiftModifier);
        QVERIFY(waitFor(QStringLiteral("kioskCommandBar"), 5000));
        QTRY_VERIFY(visibleItem(QStringLiteral("kioskCommandField"))->hasActiveFocus());
        for (const QChar c : QStringLiteral("show disabled"))
            QTest::keyClick(m_driver.window(), c.toLatin1());
        screenshot(QStringLiteral("kiosk-command"));
        QTest::keyClick(m_driver.window(), Qt::Key_Return);
        QTRY_VERIFY(process->root().shell()->configurationReadOnly());

        closeWindowAndExpectPortFree(process);
    }
};

KESTRUNE_TEST(FirstRunTest)
#include "tst_first_run.moc"
