// Renders the controls gallery and the sign-in (welcome, accounts, password and set-up),
// create-account, not-found and shell screens at 1280x800 and 800x600 in the light and the
// dark theme, on a real display (xvfb-run), to PNG files under the build tree's "screenshots"
// folder for a person to look at. Fails on any QML warning while rendering, on a screen that
// does not appear and on a blank picture.
#include "app/auth_page_backend.h"
#include "app_window.h"
#include "core/auth/authenticator_prompt.h"
#include "core/common/async.h"
#include "render_checks.h"
#include "shared/themes/kestrune_theme.h"
#include "test_main.h"
#include "welcome_backend.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSet>

using namespace kestrune;
using S = RouterSessionState;

namespace {

AuthPageBackend screenshotBackend()
{
    AuthPageBackend b = test::welcomeBackend(QStringLiteral("1.0.0"));
    b.ensureRuntimeStarted = []() -> QCoro::Task<> { co_return; };
    return b;
}

/// Two accounts on the device; with `setUp` false the second one still has no credential.
AuthPageBackend accountsBackend(bool setUp)
{
    AuthPageBackend b = screenshotBackend();
    b.listUsers = []() -> QCoro::Task<QList<LocalUserAccount>> {
        LocalUserAccount ada;
        ada.id = QStringLiteral("u1");
        ada.username = QStringLiteral("ada");
        ada.displayName = QStringLiteral("Ada Lovelace");
        LocalUserAccount grace;
        grace.id = QStringLiteral("u2");
        grace.username = QStringLiteral("grace");
        grace.displayName = QStringLiteral("Grace Hopper");
        co_return QList<LocalUserAccount>{ada, grace};
    };
    b.hasPassword = [setUp](QString id) -> QCoro::Task<bool> {
        co_return setUp || id == QLatin1String("u1");
    };
    return b;
}

void setDark(bool dark)
{
    KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
}

} // namespace

class ScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

private Q_SLOTS:
    void initTestCase()
    {
        m_run.begin();
        setAuthPageBackend(screenshotBackend());
    }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        setDark(false);
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void controlsGallery()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/gallery/ControlsGallery.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const bool dark : {false, true}) {
            setDark(dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            m_run.save(window, "controls_" + theme);
            QMetaObject::invokeMethod(window, "openMenu");
            m_run.save(window, "controls_menu_" + theme);
            QMetaObject::invokeMethod(window, "closePopups");
            QMetaObject::invokeMethod(window, "openDialog");
            m_run.save(window, "controls_dialog_" + theme);
            QMetaObject::invokeMethod(window, "closePopups");
        }
    }

    void screens_data() { test::addScreenRows(); }
    void screens()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        setDark(dark);
        RedirectState state{S::Unauthenticated, false, false};
        KestruneApp::Services services;
        services.redirectState = [&state] { return state; };
        test::AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        const QString suffix = test::screenRowSuffix(width, height, dark);

        QTRY_VERIFY(w.find("createAccount"));
        QTRY_VERIFY(w.find("runtimeVersion")->property("text").toString().endsWith("1.0.0"));
        m_run.save(w.window(), "sign_in" + suffix);

        // The account picker, one account's password form, and an account still to set up;
        // each a new visit to the gate, which prepares the accounts again.
        const auto restore = qScopeGuard([] { setAuthPageBackend(screenshotBackend()); });
        const auto revisitGate = [&w](const AuthPageBackend &backend) {
            setAuthPageBackend(backend);
            w.router().go("/create-account");
            const bool left = QTest::qWaitFor([&w] { return w.find("usernameField") != nullptr; });
            w.router().go("/login");
            return left;
        };
        QVERIFY(revisitGate(accountsBackend(true)));
        QTRY_VERIFY(w.find("userTap_grace"));
        m_run.save(w.window(), "sign_in_accounts" + suffix);
        w.click(w.find("userTap_ada"));
        QTRY_VERIFY(w.find("passwordField"));
        m_run.save(w.window(), "sign_in_password" + suffix);
        QVERIFY(revisitGate(accountsBackend(false)));
        QTRY_VERIFY(w.find("setupMethodSwitch"));
        m_run.save(w.window(), "sign_in_setup" + suffix);
        setAuthPageBackend(screenshotBackend());

        w.router().go("/create-account");
        QTRY_VERIFY(w.find("usernameField"));
        m_run.save(w.window(), "create_account" + suffix);

        // A security key's PIN request (after a wrong PIN), then the wait for a finger.
        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance();
        const QString pinMessage = QStringLiteral("Your security key needs its PIN to continue.");
        const QString wrongPin = QStringLiteral("Wrong PIN. Try again.");
        detach(prompt->askPin(pinMessage, wrongPin));
        QTRY_VERIFY(w.find("securityKeyPinField"));
        m_run.save(w.window(), "security_key_pin" + suffix);
        prompt->cancel();
        prompt->showWaiting(AuthenticatorPrompt::Fingerprint,
                            QStringLiteral("Scan your fingerprint"),
                            QStringLiteral("Unlock Kestrune as Ada Lovelace"));
        m_run.save(w.window(), "fingerprint_prompt" + suffix);
        prompt->clear();

        state = {S::Authenticated, true, false};
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        w.shell().setOpenAlertCount(3);
        w.router().go("/resources");
        QTRY_VERIFY(w.find("appShell"));
        m_run.save(w.window(), "shell" + suffix);

        w.router().go("/no/such/place");
        QTRY_VERIFY(w.find("notFound"));
        m_run.save(w.window(), "not_found" + suffix);
    }
};

KESTRUNE_TEST(ScreenshotsTest)
#include "tst_screenshots.moc"
