// Renders the alerts page (several severities, a selection with the bulk bar, the suppress
// menu, an expanded alert) and the events page inside the shell, at 1280x800 and 800x600 in
// the light and the dark theme, to PNG files under "screenshots" beside the test, for a
// person to look at. Fails on a QML warning while rendering and on a blank picture.
#include "../../app/app_window.h"
#include "alerts_harness.h"

#include "modules/events/events_panel_backend.h"
#include "shared/themes/kestrune_theme.h"
#include "shared/widgets/alert_settings_model.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QImage>
#include <QSet>

using namespace kestrune;
using test::AlertsHarness;

namespace {

// Builds one history entry dated back from the current time, so the ages in the pictures stay the
// same whenever the test runs. An action without details gets an empty JSON object as payload.
AlertHistoryEntry history(const QString &action, int minutesAgo, Json payload = Json::object())
{
    AlertHistoryEntry entry;
    entry.action = action;
    entry.payload = std::move(payload);
    entry.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
    return entry;
}

// Five alerts, each with its own severity, covering the statuses open, acknowledged and
// suppressed. pages() finds rows by the names "alertRow_cpu" and "alertRow_disk", so those two ids
// must stay. Three alerts are open (cpu, disk, vpn), which is the number pages() gives the shell.
QList<AlertModel> sampleAlerts()
{
    QList<AlertModel> alerts;
    AlertModel cpu = AlertsHarness::alert("cpu", "personal", AlertStatus::open, 3);
    cpu.severity = AlertSeverity::critical;
    cpu.title = QStringLiteral("NAS: Cpu Percent is too high");
    // This summary is JSON text while the disk alert's is a plain sentence, so the page has to
    // cope with both. The numbers agree with the title: 97.2 is greater than the threshold of 90.
    cpu.summary = QStringLiteral(
        R"({"metric_key":"cpu_percent","comparison":"gt","threshold":90,"value":97.2,"severity":"critical"})");
    // Entries run from oldest to newest, 3 and then 2 minutes ago, and the last change ends at
    // "critical", the severity set above.
    cpu.history = {history("raised", 3),
                   history("priority_changed", 2, {{"from", "high"}, {"to", "critical"}})};
    alerts << cpu;
    AlertModel disk = AlertsHarness::alert("disk", "personal", AlertStatus::open, 12);
    disk.severity = AlertSeverity::high;
    disk.title = QStringLiteral("Backup disk almost full");
    disk.summary = QStringLiteral("The backup volume on the NAS is 92% full.");
    disk.history = {history("raised", 12)};
    alerts << disk;
    AlertModel door = AlertsHarness::alert("door", "personal", AlertStatus::acknowledged, 40);
    door.severity = AlertSeverity::medium;
    door.title = QStringLiteral("Garage door open for 30 minutes");
    door.history = {history("raised", 40), history("acknowledged", 35)};
    alerts << door;
    // The one sample made with "work" instead of "personal", and the one that is given no history
    // here.
    AlertModel vpn = AlertsHarness::alert("vpn", "work", AlertStatus::open, 60);
    vpn.severity = AlertSeverity::low;
    vpn.title = QStringLiteral("Office VPN latency above 200 ms");
    alerts << vpn;
    AlertModel update = AlertsHarness::alert("update", "personal", AlertStatus::suppressed, 90);
    update.severity = AlertSeverity::informational;
    update.title = QStringLiteral("Firmware update available for the living room hub");
    update.history = {history("raised", 90), history("suppressed", 80, {{"indefinite", true}})};
    alerts << update;
    return alerts;
}

QList<EventModel> sampleEvents()
{
    QList<EventModel> events;
    const struct
    {
        const char *id;
        const char *type;
        EventSeverity severity;
        int minutesAgo;
    } rows[] = {{"e1", "resource.state_changed", EventSeverity::info, 2},
                {"e2", "action.executed", EventSeverity::debug, 9},
                {"e3", "resource.offline", EventSeverity::error, 30},
                {"e4", "metric.threshold", EventSeverity::warning, 75},
                {"e5", "resource.state_changed", EventSeverity::critical, 60 * 26}};
    // Ages are in minutes. The last row is 60 * 26 = 1560 minutes old, which is 26 hours, so it
    // falls on an earlier UTC date than the moment of the test.
    for (const auto &row : rows) {
        EventModel e;
        e.id = QString::fromLatin1(row.id);
        e.contextId = QStringLiteral("personal");
        e.resourceId = QStringLiteral("9f6c2a1e-5b7d-4c3e-8a21-0d4e6f7a8b9c");
        e.type = QString::fromLatin1(row.type);
        e.severity = row.severity;
        e.data = Json::object({{"state", "on"}});
        e.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(row.minutesAgo));
        events << e;
    }
    return events;
}

} // namespace

class AlertsScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

    // Depth-first search by object name through the visual children, starting with the item
    // itself. Row controls such as "rowCheckBox" are looked up below one row, because a search of
    // the whole window could end in another row. A null start gives null, so a row that was not
    // found needs no check before the call.
    static QQuickItem *inside(QQuickItem *from, const QString &name)
    {
        if (!from)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = inside(child, name))
                return found;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    // Runs after each data row, also when a check made pages() return early. The theme and the
    // three page backends are global and outlive the row's local harness, so they are reset here
    // to keep one row from affecting the next.
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setAlertsPageBackend({});
        setAlertSettingsBackend({});
        setEventsPanelBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void pages_data() { test::addScreenRows(); }

    void pages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        // Set before the window is built, so that its first frame already has the row's theme.
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        // Declared before the window, and therefore destroyed after it: the pages go away while
        // the container behind their backends still exists.
        AlertsHarness h;
        h.configure();
        h.seed(sampleAlerts());
        auto events = h.container.read(eventRepositoryProvider);
        test::await(events->insertAll(sampleEvents()));
        setAlertsPageBackend(h.backend);
        setAlertSettingsBackend(AlertSettingsBackend::fromContainer(h.container));
        setEventsPanelBackend(EventsPanelBackend::fromContainer(h.container));

        KestruneApp::Services services;
        // Reports a signed-in session at once, since the test opens its routes directly and has no
        // sign-in step.
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        test::AppWindow w(services, width, height);
        QVERIFY(w.isReady());
        w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
        // Set by hand to match the open alerts in sampleAlerts(); change both together.
        w.shell().setOpenAlertCount(3);
        const QString suffix = test::screenRowSuffix(width, height, dark);
        QQuickWindow *window = w.window();

        w.router().go(QStringLiteral("/alerts"));
        // Rows can appear some time after the route change, so this polls while events are
        // processed instead of checking once.
        QTRY_VERIFY(w.find("alertRow_cpu"));
        m_run.save(window, "alerts" + suffix);

        test::clickCentre(window, inside(w.find("alertRow_cpu"), "rowCheckBox"));
        test::clickCentre(window, inside(w.find("alertRow_disk"), "rowCheckBox"));
        // The lookup comes first because the button may not exist yet, and an existing one may
        // still be hidden.
        QTRY_VERIFY(w.find("acknowledgeAll") && w.find("acknowledgeAll")->isVisible());
        m_run.save(window, "alerts_selection" + suffix);

        test::clickCentre(window, inside(w.find("alertRow_cpu"), "suppressFace"));
        m_run.save(window, "alerts_suppress_menu" + suffix);
        // Closes the menu before the next clicks, which are meant for the page below it.
        QTest::keyClick(window, Qt::Key_Escape);

        // Both toggles are clicked before one picture, which thus shows the settings and the cpu
        // alert's raw data together. Nothing has cleared the selection made earlier.
        test::clickCentre(window, w.find("alertSettingsToggle"));
        test::clickCentre(window, inside(w.find("alertRow_cpu"), "rawToggle"));
        m_run.save(window, "alerts_expanded" + suffix);

        w.router().go(QStringLiteral("/events"));
        QTRY_VERIFY(w.find("eventsCard") && w.find("eventsCard")->isVisible());
        m_run.save(window, "events" + suffix);
    }
};

KESTRUNE_TEST(AlertsScreenshotsTest)
#include "tst_alerts_screenshots.moc"
