// Renders every settings tab inside the shell against the test daemon (audit entries, shares),
// the pairing code revealed and the kiosk preview, at 1280x800 and 800x600 in the light and
// the dark theme, to PNG files under "screenshots" beside the test, for a person to look at.
// Fails on a QML warning while rendering and on a blank picture.
#include "../../app/app_window.h"
#include "settings_harness.h"

#include "modules/assistant/assistant_backend.h"
#include "modules/events/events_panel_backend.h"
#include "modules/providers/providers_backend.h"
#include "shared/themes/kestrune_theme.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QImage>

using namespace kestrune;
using namespace kestrune::test;

// One test runs once per row of size and theme, and m_run brackets both the whole run and each
// row. Theme and backends are set through global setters, so whatever a row installs stays in
// place until cleanup() resets it.
class SettingsScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    // QTest calls this after each row, also when a check made tabs() return early. The settings
    // backend holds a lambda that refers to a local variable of tabs(), so it must not stay
    // installed for the next row.
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setSettingsBackend({});
        setEventsPanelBackend({});
        setProvidersBackend({});
        setAssistantBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void tabs_data() { test::addScreenRows(); }

    void tabs()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        // Locals are destroyed in reverse order: the window declared further down goes first, then
        // the kiosk flag and the harness, and the daemon they talk to goes last. Keep that order
        // when moving declarations.
        SettingsDaemon daemon;
        QVERIFY(!daemon.start().isEmpty());
        const QString token = QStringLiteral("token-of-ada-0123456789");
        // Registers the account under the same token the harness is configured with below, so its
        // requests are made as this user.
        daemon.call("POST", QStringLiteral("/api/v1/auth/register"),
                    Json::object({{"id", "u1"},
                                  {"username", "ada"},
                                  {"display_name", "Ada Lovelace"},
                                  {"auth_token", json::ss(token)}}));
        SettingsHarness h;
        h.configure(daemon.url(), token);
        bool kiosk = false;
        // Captured by reference, so the flag can be switched on later in the test without
        // installing another backend.
        h.backend.kioskReadOnly = [&kiosk] { return kiosk; };
        h.backend.passkeySupported = []() -> QCoro::Task<bool> { co_return true; };
        // A fixed subnet keeps the pictures independent of the network of the machine that runs
        // the test.
        h.backend.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
            co_return u"192.168.1.0/24"_qs;
        };
        setSettingsBackend(h.backend);
        setEventsPanelBackend(EventsPanelBackend::fromContainer(h.container));
        // The hosted panels read through their own backends, as the console sets them.
        setProvidersBackend(ProvidersBackend::fromContainer(h.container));
        setAssistantBackend(AssistantBackend::fromContainer(h.container));
        const RuntimeConfig config = await(h.backend.shareConfig());
        // Waits until the share exists, so that it is there before the window opens and the
        // Sharing tab is pictured.
        await(h.backend.createShare(config, u"user-sam"_qs, SharePermission::write,
                                    ShareScope::provider, u"prov-home-assistant"_qs));

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        const QString suffix = test::screenRowSuffix(width, height, dark);
        QQuickWindow *window = w.window();

        w.router().go(QStringLiteral("/settings"));
        QTRY_VERIFY(w.find("embeddedRuntimeCard"));
        m_run.save(window, "settings_general" + suffix);

        // The tab label serves three times: in the object name to click, as the failure message
        // and, in lower case, in the file name, so "Audit" gives settings_audit plus the suffix.
        // The second text names an item whose appearance shows that the tab has loaded. Keep
        // Advanced last, because the steps after the loop need it open.
        const struct
        {
            const char *tab;
            const char *ready;
        } tabs[] = {{"Sharing", "shareAccess"},           {"Providers", "providersPanel"},
                    {"Plugins", "pluginsSettingsPanel"},  {"Events", "eventsSettingsPanel"},
                    {"Audit", "auditDataCard"},           {"AI", "aiSettingsPanel"},
                    {"Advanced", "runtimeDiscoveryPanel"}};
        for (const auto &t : tabs) {
            test::clickCentre(window,
                              w.find(QStringLiteral("settingsTab_") + QLatin1String(t.tab)));
            QTRY_VERIFY2(w.find(QLatin1String(t.ready)), t.tab);
            m_run.save(window,
                       QStringLiteral("settings_%1").arg(QString::fromLatin1(t.tab).toLower()) +
                           suffix);
        }

        // The Advanced tab scrolled to the discovery card with its pairing code.
        QQuickItem *tab = w.find("settingsAdvancedTab");
        QQuickItem *flick = tab ? tab->property("contentItem").value<QQuickItem *>() : nullptr;
        QVERIFY(flick);
        QQuickItem *panel = w.find("runtimeDiscoveryPanel");
        // The panel's position is mapped into the flickable's content item, not into the window,
        // so the result does not depend on how far the view is already scrolled. A panel 600 down
        // the content gives contentY 600, which brings its top to the top of the view.
        flick->setProperty("contentY",
                           panel->mapToItem(flick->childItems().first(), QPointF()).y());
        QVERIFY(test::look::waitUntilStill(window));
        // The item may not exist yet on the first tries, hence the null test before asking whether
        // it is visible.
        QTRY_VERIFY(w.find("pairingQr") && w.find("pairingQr")->isVisible());
        m_run.save(window, "settings_pairing" + suffix);

        // The kiosk preview of the Advanced tab.
        w.router().go(QStringLiteral("/alerts"));
        // Switched while another page is open. A plain bool announces no change, so settings is
        // entered anew afterwards and reads the flag then.
        kiosk = true;
        w.router().go(QStringLiteral("/settings/advanced"));
        QTRY_VERIFY(w.find("readOnlyBanner"));
        m_run.save(window, "settings_kiosk_preview" + suffix);
    }
};

KESTRUNE_TEST(SettingsScreenshotsTest)
#include "tst_settings_screenshots.moc"
