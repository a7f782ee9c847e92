/*
 * Tests the path from an alert event on the bus, through the notification service and its
 * notifier, to a fake notification server reached over the session bus. A fresh server and bus are
 * created for each test, and the server records what it receives. Publishing and D-Bus calls
 * finish later in the event loop, so the tests wait for a condition, and a sentinel alert shows
 * that nothing more is on its way. Storm timing is driven by a manual clock instead of real
 * delays. Tests of rebuilding and user changes create the service through a container and use that
 * container's bus.
 */
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/events/app_event_bus_provider.h"
#include "core/platform/desktop_notifier.h"
#include "core/services/alert_contexts.h"
#include "core/services/desktop_notification_service.h"

#include "await.h"
#include "fake_notification_server.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace kestrune;
using test::FakeNotificationServer;

namespace {

// Set when the console prints a failed notification; the print follows the failed call's reply,
// which can come after the next call has already been answered.
bool g_sawFailedShow = false;
// The handler that was active before the test's own one; messages are passed on to it and it is
// put back afterwards.
QtMessageHandler g_previousHandler = nullptr;

// Notes the failure text and then forwards the message. Forwarding is required: Qt Test's own
// handler has to see the message to tick off what ignoreMessage announced.
void watchFailedShows(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("Kestrune notification failed:")))
        g_sawFailedShow = true;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

AppEvent raised(const QByteArray &json)
{
    return AppEvent{AppEventType::alertRaised, Json::parse(json.toStdString())};
}

/// The real notifier, counting the calls made to it and the initialisations that ended.
class CountingNotifier : public DesktopNotifier
{
public:
    // Counts the start at once and the end through a scope guard, which also runs when the inner
    // call throws. A test can therefore wait for an initialisation that fails. The guard captures
    // its own copy of the shared counter and does not need this object when it runs.
    QCoro::Task<> initialize() override
    {
        ++initializations;
        const auto counted = qScopeGuard([ended = this->ended] { ++*ended; });
        co_await m_inner.initialize();
    }
    QCoro::Task<> show(quint32 id, QString title, QString body) override
    {
        // Counted before the inner call, so failed attempts are included.
        ++shows;
        co_await m_inner.show(id, std::move(title), std::move(body));
    }

    int initializations = 0;
    // Shared so that a copy held by a running initialisation stays valid on its own.
    std::shared_ptr<int> ended = std::make_shared<int>(0);
    int shows = 0;

private:
    FreedesktopNotifier m_inner;
};

/// The storm window's time, moved by the test; a due summary fires within `advance`.
class ManualStormTimer : public StormTimer
{
public:
    std::chrono::milliseconds now() const override { return m_now; }
    // Starting again replaces both the deadline and the callback. Nothing runs until advance
    // reaches the deadline.
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        m_due = m_now + delay;
        m_onTimeout = std::move(onTimeout);
    }
    void stop() override { m_due.reset(); }
    bool isActive() const override { return m_due.has_value(); }

    std::optional<std::chrono::milliseconds> due() const { return m_due; }
    // Runs the callback directly inside the call, at most once, however far the time is moved.
    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        // The comparison includes equality, so a deadline fires when the time reaches it exactly.
        // The storm test relies on this for its last millisecond.
        if (m_due && *m_due <= m_now) {
            // Cleared before the callback runs, so isActive is already false for code called from
            // it.
            m_due.reset();
            m_onTimeout();
        }
    }

private:
    std::chrono::milliseconds m_now{0};
    std::optional<std::chrono::milliseconds> m_due;
    std::function<void()> m_onTimeout;
};

} // namespace

/// Desktop notifications against a notification server on a private session bus (ctest
/// runs this under dbus-run-session).
class DesktopNotificationTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeNotificationServer> m_server;
    // Starts as a bus of the test's own. Tests with a container replace it with the container's
    // bus, so that callsBeforeSentinel publishes where the service listens.
    std::shared_ptr<AppEventBus> m_bus;

    // The context check captures the list by value, so it does not depend on the caller's
    // argument. Initialisation finishes later, which is why callers wait for isInitialized before
    // they publish.
    std::unique_ptr<DesktopNotificationService> makeService(QStringList enabled)
    {
        return std::make_unique<DesktopNotificationService>(
            m_bus, [enabled](const QString &context) { return enabled.contains(context); },
            std::make_shared<FreedesktopNotifier>());
    }

    /// Publishes a notifying sentinel after the events under test and waits for it, so that
    /// every call the earlier events caused has arrived.
    QList<FakeNotificationServer::Call> callsBeforeSentinel(const QString &context)
    {
        // The context must be one that a live service notifies for; otherwise the sentinel is
        // filtered out like any other alert and the wait runs to its limit.
        m_bus->publish(raised(QByteArrayLiteral("{\"title\":\"sentinel\",\"context_id\":\"") +
                              context.toUtf8() + "\"}"));
        QElapsedTimer timer;
        timer.start();
        // Gives up after about five seconds. qWait keeps the event loop running, without which
        // neither the bus nor D-Bus would deliver anything.
        while (timer.elapsed() < 5000) {
            if (!m_server->calls.isEmpty() && m_server->calls.last().summary == "sentinel")
                break;
            QTest::qWait(10);
        }
        // Returns one made-up call instead of an empty list. A test expecting zero calls then
        // fails on the count, rather than passing because nothing arrived at all.
        if (m_server->calls.isEmpty() || m_server->calls.last().summary != "sentinel")
            return {{QStringLiteral("no sentinel"), 0, {}, {}, 0, 0}};
        return m_server->calls.mid(0, m_server->calls.size() - 1);
    }

private Q_SLOTS:
    void init()
    {
        // Without a session bus there is nothing to test against, so the tests are skipped and not
        // reported as failures.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus: run under dbus-run-session");
        // Runs before each test and each data row, so recorded calls and counters start from zero.
        m_server = std::make_unique<FakeNotificationServer>();
        QVERIFY(m_server->start());
        m_bus = std::make_shared<AppEventBus>();
    }

    void cleanup()
    {
        m_server.reset();
        m_bus.reset();
    }

    void idsAreStableHashes()
    {
        // FNV-1a, 32 bits: the published test vectors.
        QCOMPARE(stableTextHash(QString()), 0x811c9dc5u);
        QCOMPARE(stableTextHash(QStringLiteral("a")), 0xe40c292cu);
        QCOMPARE(stableTextHash(QStringLiteral("foobar")), 0xbf9cf968u);
        // The id combines the two hashes with XOR, so title and body both take part in it.
        QCOMPARE(notificationIdFor(QStringLiteral("Disk"), QStringLiteral("full")),
                 stableTextHash(QStringLiteral("Disk")) ^ stableTextHash(QStringLiteral("full")));
        // The same text must always give the same id, as a repeated alert finds its earlier
        // notification through it.
        QCOMPARE(notificationIdFor(QStringLiteral("Disk"), QStringLiteral("full")),
                 notificationIdFor(QStringLiteral("Disk"), QStringLiteral("full")));
        QVERIFY(notificationIdFor(QStringLiteral("Disk"), QStringLiteral("full")) !=
                notificationIdFor(QStringLiteral("Disk"), QStringLiteral("ok")));
    }

    void raisedAlertsNotify_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("enabled");
        // Rows with false leave title and body empty, as the test returns before comparing them.
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");

        const QStringList personal{"personal"};
        const QStringList work{"work"};
        // An alert that names no context is treated as personal; the next row shows the same rule
        // suppressing it when just work is enabled.
        QTest::newRow("no context, personal notifies")
            << QByteArray(R"({"title":"NAS hot","summary":"72 C"})") << personal << true
            << "NAS hot"
            << "72 C";
        QTest::newRow("no context, only work notifies")
            << QByteArray(R"({"title":"NAS hot"})") << work << false << ""
            << "";
        QTest::newRow("work alert, only personal notifies")
            << QByteArray(R"({"title":"VPN down","context_id":"work"})") << personal << false << ""
            << "";
        QTest::newRow("camel-case context")
            << QByteArray(R"({"title":"VPN down","contextId":"work"})") << work << true
            << "VPN down"
            << "";
        // A null context_id counts as absent, so the second spelling of the key is consulted.
        QTest::newRow("null context_id falls back to contextId")
            << QByteArray(R"({"title":"VPN down","context_id":null,"contextId":"work"})") << work
            << true << "VPN down"
            << "";
        // A missing title gets a fixed default and a missing summary an empty body, so the alert
        // still shows.
        QTest::newRow("no title or summary")
            << QByteArray(R"({"context_id":"personal"})") << personal << true << "Kestrune Alert"
            << "";
        // A field of the wrong kind drops the whole alert. The number is neither converted to text
        // nor replaced by the default title.
        QTest::newRow("numeric title is dropped")
            << QByteArray(R"({"title":42,"context_id":"personal"})") << personal << false << ""
            << "";
        QTest::newRow("object summary is dropped")
            << QByteArray(R"({"title":"x","summary":{"a":1}})") << personal << false << ""
            << "";
        QTest::newRow("numeric context is dropped")
            << QByteArray(R"({"title":"x","context_id":5})") << personal << false << ""
            << "";
    }

    void raisedAlertsNotify()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, enabled);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QString, body);

        auto service = makeService(enabled);
        QTRY_VERIFY(service->isInitialized());
        // Becoming ready takes exactly one query for the server's information.
        QCOMPARE(m_server->serverInformationCalls, 1);
        m_bus->publish(raised(data));
        // The first enabled context is used, so the sentinel shows even in rows where the alert
        // itself is filtered out.
        const auto calls = callsBeforeSentinel(enabled.first());
        if (!shown) {
            QCOMPARE(calls.size(), 0);
            return;
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].appName, FreedesktopNotifier::applicationName);
        // In the notification protocol 0 means a new notification, not a replacement.
        QCOMPARE(calls[0].replacesId, 0u);
        QCOMPARE(calls[0].summary, title);
        QCOMPARE(calls[0].body, body);
        // -1 leaves the display time to the server.
        QCOMPARE(calls[0].expireTimeout, -1);
    }

    void repeatedAlertReplacesItsNotification()
    {
        auto service = makeService({"personal"});
        QTRY_VERIFY(service->isInitialized());
        const QByteArray disk = R"({"title":"Disk full","summary":"NAS at 95%"})";
        m_bus->publish(raised(disk));
        // Each alert is awaited before the next is published, so the positions in the call list
        // match the order of the alerts.
        QTRY_COMPARE(m_server->calls.size(), 1);
        m_bus->publish(raised(R"({"title":"Disk full","summary":"NAS at 96%"})"));
        QTRY_COMPARE(m_server->calls.size(), 2);
        m_bus->publish(raised(disk));
        QTRY_COMPARE(m_server->calls.size(), 3);

        // A different body is a new notification; the same title and body replace the first.
        QCOMPARE(m_server->calls[1].replacesId, 0u);
        QVERIFY(m_server->calls[1].id != m_server->calls[0].id);
        // The link to the first notification survives the different alert shown in between: the
        // third call carries the id that the server gave the first.
        QCOMPARE(m_server->calls[2].replacesId, m_server->calls[0].id);
    }

    void bodyIsEscapedOnlyForAServerThatReadsMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("body");
        const QString sent = QStringLiteral("<a href='http://x'>open</a> & <img src='y'>");
        // The characters <, > and & are replaced while the single quotes stay as they are.
        const QString escaped =
            QStringLiteral("&lt;a href='http://x'&gt;open&lt;/a&gt; &amp; &lt;img src='y'&gt;");
        // What decides is whether the server lists "body-markup"; "body" on its own means that the
        // text is shown literally.
        QTest::newRow("plain text") << QStringList{"body", "actions"} << true << sent;
        QTest::newRow("markup") << QStringList{"body", "body-markup"} << true << escaped;
        // Unknown: escaped, as "&amp;" shown beats a tag drawn.
        QTest::newRow("no answer to the capabilities query")
            << QStringList{"body"} << false << escaped;
    }
    void bodyIsEscapedOnlyForAServerThatReadsMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(bool, answers);
        QFETCH(QString, body);
        // Set before the service is created, so that the answer is in place whenever the service
        // asks.
        m_server->capabilities = capabilities;
        m_server->answersCapabilities = answers;
        auto service = makeService({"personal"});
        // Also holds in the row where the capabilities query fails: that leaves the service usable
        // and merely makes it escape.
        QTRY_VERIFY(service->isInitialized());
        m_bus->publish(raised(
            R"({"title":"<b>Door</b>","summary":"<a href='http://x'>open</a> & <img src='y'>"})"));
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls[0].body, body);
        // The summary line is plain text by the protocol: as sent.
        QCOMPARE(m_server->calls[0].summary, QStringLiteral("<b>Door</b>"));
    }

    void alertStormBecomesOneSummary()
    {
        constexpr std::chrono::milliseconds window{400};
        auto timer = std::make_unique<ManualStormTimer>();
        // Taken before ownership moves into the service, so the test can still move the time. The
        // pointer is used just while the service exists.
        ManualStormTimer *clock = timer.get();
        auto service = std::make_unique<DesktopNotificationService>(
            m_bus, [](const QString &context) { return context == u"personal"; },
            std::make_shared<FreedesktopNotifier>(), std::move(timer));
        // At most three notifications are shown in a window of 400 ms; further alerts are held
        // back and counted.
        service->setStormLimit(3, window);
        QTRY_VERIFY(service->isInitialized());
        int delivered = 0;
        auto count = m_bus->subscribe([&](const AppEvent &) { ++delivered; });
        // The first alert arrives at 1000 ms, so its window ends at 1000 + 400 = 1400.
        clock->advance(std::chrono::milliseconds(1000));
        for (int i = 0; i < 50; ++i) {
            m_bus->publish(raised(QStringLiteral(R"({"title":"Alert %1"})").arg(i).toUtf8()));
            // Waits until alerts 0 to 25 are delivered, then moves to 1150. The other 24 arrive
            // later but inside the same window, and they must not push its end back.
            if (i == 25) {
                // A storm that lasts.
                QTRY_COMPARE(delivered, 26);
                clock->advance(std::chrono::milliseconds(150));
            }
        }
        QTRY_COMPARE(delivered, 50);
        // Alerts 0, 1 and 2 show; the remaining 47 are held back.
        QTRY_COMPARE(m_server->calls.size(), 3);
        QCOMPARE(m_server->calls[2].summary, QStringLiteral("Alert 2"));
        // The summary is due when the window that the first alert opened ends.
        QCOMPARE(clock->due(), std::optional(std::chrono::milliseconds(1400)));
        // 1150 + 249 = 1399, one millisecond short of the deadline, so the summary must still be
        // pending. The next step reaches 1400 and fires it.
        clock->advance(std::chrono::milliseconds(249));
        QVERIFY(clock->due());
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(!clock->due());
        QTRY_COMPARE(m_server->calls.size(), 4);
        QCOMPARE(m_server->calls[3].summary, QStringLiteral("Kestrune Alerts"));
        // 50 alerts minus the 3 shown gives 47.
        QCOMPARE(m_server->calls[3].body, QStringLiteral("47 more alerts were raised."));

        // The summary opened a window of its own that counts it: two more show, the third
        // waits for that window's end.
        for (const char *title : {"Next 1", "Next 2", "Next 3"})
            m_bus->publish(raised(QStringLiteral(R"({"title":"%1"})").arg(title).toUtf8()));
        // Three alerts, one summary and the first two new ones make six calls. The summary used
        // one of the three places in its window.
        QTRY_COMPARE(m_server->calls.size(), 6);
        QCOMPARE(m_server->calls[5].summary, QStringLiteral("Next 2"));
        // The window opened with the summary at 1400, so it ends at 1400 + 400 = 1800.
        QCOMPARE(clock->due(), std::optional(std::chrono::milliseconds(1800)));
        clock->advance(window);
        QTRY_COMPARE(m_server->calls.size(), 7);
        // A single alert held back changes the wording to the singular.
        QCOMPARE(m_server->calls[6].body, QStringLiteral("1 more alert was raised."));

        // Once that window has passed with nothing held back, alerts show one by one.
        clock->advance(window);
        // The time is now 2200, and no summary is scheduled because nothing was held back since
        // 1800.
        QVERIFY(!clock->due());
        m_bus->publish(raised(R"({"title":"Later"})"));
        QTRY_COMPARE(m_server->calls.size(), 8);
        QCOMPARE(m_server->calls[7].summary, QStringLiteral("Later"));
        QVERIFY(!clock->due());
    }

    void heldBackAlertsAreSummarisedWhenTheServiceIsRebuilt()
    {
        // Declared before the container, so it is destroyed after it and outlasts everything the
        // container holds.
        test::TempDataDir home;
        Container container;
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        // Listening keeps the service entry in use, so that a changed dependency rebuilds it
        // without another read.
        auto keep = container.listenChanges(desktopNotificationServiceProvider, [] {});
        auto first = container.read(desktopNotificationServiceProvider);
        // A window far longer than the test: only the rebuild can end it.
        first->setStormLimit(1, std::chrono::hours(1));
        QTRY_VERIFY(first->isInitialized());
        // The service subscribed to the container's bus, not to the one created in init, so the
        // alerts have to be published here.
        m_bus = container.read(appEventBusProvider);
        for (int i = 0; i < 4; ++i)
            m_bus->publish(raised(QStringLiteral(R"({"title":"Alert %1"})").arg(i).toUtf8()));
        // With a limit of one, the first alert shows and the other three wait for a window that
        // will not end during the test.
        QTRY_COMPARE(m_server->calls.size(), 1);

        // A context toggled rebuilds the service.
        test::await(
            container.notifier(alertNotificationContextsProvider)->toggle(QStringLiteral("work")));
        QVERIFY(container.read(desktopNotificationServiceProvider) != first);
        // The second call is the summary sent on account of the rebuild: 4 alerts minus 1 shown
        // leaves 3.
        QTRY_COMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls[1].summary, QStringLiteral("Kestrune Alerts"));
        QCOMPARE(m_server->calls[1].body, QStringLiteral("3 more alerts were raised."));
        // Releases the test's hold on the bus before the container is destroyed at the end of the
        // function.
        m_bus.reset();
    }

    void aNewUserGetsNothingOfThePreviousUsersAlerts()
    {
        // What the previous user's alerts left (held back in a storm, or published and not yet
        // delivered) is theirs: the next user sees neither the alerts nor a summary of them.
        test::TempDataDir home;
        Container container;
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        auto keep = container.listenChanges(desktopNotificationServiceProvider, [] {});
        auto service = container.read(desktopNotificationServiceProvider);
        // One alert an hour: the first of the three shows, and the other two are still held back
        // when the user changes.
        service->setStormLimit(1, std::chrono::hours(1));
        QTRY_VERIFY(service->isInitialized());
        m_bus = container.read(appEventBusProvider);
        int delivered = 0;
        auto count = m_bus->subscribe([&](const AppEvent &) { ++delivered; });
        for (int i = 0; i < 3; ++i)
            m_bus->publish(raised(QStringLiteral(R"({"title":"Ann %1"})").arg(i).toUtf8()));
        QTRY_COMPARE(delivered, 3);
        QTRY_COMPARE(m_server->calls.size(), 1);
        // Published without waiting for delivery, so it is still under way when the next line
        // changes the user.
        m_bus->publish(raised(R"({"title":"Ann late"})"));
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u2"));

        m_bus->publish(raised(R"({"title":"Bea"})"));
        // Three earlier alerts, the late one and the new user's make five. The late alert did
        // travel over the bus, so its absence from the final list comes from the service and not
        // from a lost event.
        QTRY_COMPARE(delivered, 5);
        // Disposing shows a summary of whatever is still held back.
        container.invalidate(desktopNotificationServiceProvider);
        service = container.read(desktopNotificationServiceProvider);
        QTRY_VERIFY(service->isInitialized());
        // Serves as an end marker: once it shows, an unwanted summary from the disposed service
        // would already be in the list.
        m_bus->publish(raised(R"({"title":"end"})"));
        QTRY_VERIFY(!m_server->calls.isEmpty() && m_server->calls.last().summary == u"end");
        QStringList shown;
        for (const FakeNotificationServer::Call &call : std::as_const(m_server->calls))
            shown << call.summary;
        // The new user's alert shows even though the previous user had already used up the one
        // place in the hour, so the storm count does not carry over either.
        QCOMPARE(shown, (QStringList{u"Ann 0"_qs, u"Bea"_qs, u"end"_qs}));
        m_bus.reset();
    }

    void otherEventsNeverNotify()
    {
        auto service = makeService({"personal"});
        QTRY_VERIFY(service->isInitialized());
        // The title and context would be enough for a notification, so the event type alone keeps
        // these two silent.
        const Json data = Json::parse(R"({"title":"Disk full","context_id":"personal"})");
        m_bus->publish(AppEvent{AppEventType::resourceUpdated, data});
        m_bus->publish(AppEvent{AppEventType::syncCompleted, data});
        QCOMPARE(callsBeforeSentinel(QStringLiteral("personal")).size(), 0);
    }

    void failedInitialisationKeepsTheServiceSilent()
    {
        // Stopped before the service is created, so that initialisation finds no server to talk
        // to.
        m_server->stop();
        // Must be announced before the message is printed. It also makes the message compulsory:
        // the test fails if it does not appear.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Kestrune notification init skipped: .+"));
        auto notifier = std::make_shared<CountingNotifier>();
        DesktopNotificationService service(
            m_bus, [](const QString &context) { return context == u"personal"; }, notifier);
        // Waits for the end of the attempt, since isInitialized stays false and could not tell a
        // failure from an attempt still running.
        QTRY_COMPARE(*notifier->ended, 1);
        QVERIFY(!service.isInitialized());

        // A server that appears later is not used by this service: there is no retry.
        QVERIFY(m_server->start());
        // Subscribed after the service: what reaches this has reached the service.
        int delivered = 0;
        auto after = m_bus->subscribe([&delivered](const AppEvent &) { ++delivered; });
        m_bus->publish(raised(R"({"title":"Disk full"})"));
        QTRY_COMPARE(delivered, 1);
        // No attempt was made to show the alert. An empty call list alone would not prove that, as
        // a failed attempt might leave it empty too.
        QCOMPARE(notifier->shows, 0);
        QCOMPARE(notifier->initializations, 1);
        QCOMPARE(m_server->calls.size(), 0);
        QCOMPARE(m_server->serverInformationCalls, 0);
    }

    void failedShowIsPrintedAndLaterAlertsStillShow()
    {
        auto service = makeService({"personal"});
        QTRY_VERIFY(service->isInitialized());
        // The server rejects this one summary and leaves it out of its recorded calls, which is
        // why a single call is expected below.
        m_server->failingSummary = QStringLiteral("Broken");
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Kestrune notification failed: .*busy"));
        // The flag is global, so it is cleared before use.
        g_sawFailedShow = false;
        g_previousHandler = qInstallMessageHandler(watchFailedShows);
        // The test macros return from the function on failure; the guard puts the old handler back
        // on that path too.
        const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
        m_bus->publish(raised(R"({"title":"Broken"})"));
        m_bus->publish(raised(R"({"title":"Fine"})"));
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls[0].summary, QStringLiteral("Fine"));
        // Waits for the message before leaving, because otherwise the handler would be removed and
        // the announced message reported as missing.
        QTRY_VERIFY(g_sawFailedShow);
    }

    void disposedServiceStopsListening()
    {
        auto service = makeService({"personal"});
        QTRY_VERIFY(service->isInitialized());
        // The object stays alive until the end of the test, so its silence comes from dispose and
        // not from destruction.
        service->dispose();
        // Enabled for work, so it can show the sentinel but not the alert without a context, which
        // counts as personal. That alert could be shown just by the disposed service.
        auto other = makeService({"work"});
        QTRY_VERIFY(other->isInitialized());
        m_bus->publish(raised(R"({"title":"Home"})"));
        QCOMPARE(callsBeforeSentinel(QStringLiteral("work")).size(), 0);
    }

    void entryFollowsTheNotificationContexts()
    {
        test::TempDataDir home;
        Container container;
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        // The application root keeps the entry alive, so a change rebuilds it at once.
        auto keep = container.listenChanges(desktopNotificationServiceProvider, [] {});
        auto first = container.read(desktopNotificationServiceProvider);
        QTRY_VERIFY(first->isInitialized());

        auto contexts = container.notifier(alertNotificationContextsProvider);
        // Both contexts are enabled at first, so toggling personal switches it off and leaves
        // work.
        test::await(contexts->toggle(QStringLiteral("personal")));
        QCOMPARE(container.read(alertNotificationContextsProvider), QStringList{"work"});
        auto second = container.read(desktopNotificationServiceProvider);
        QVERIFY(second != first);
        QTRY_VERIFY(second->isInitialized());
        // The old and the new service each query the server when they initialise. The check is a
        // lower bound, so an additional rebuild would not break it.
        QVERIFY(m_server->serverInformationCalls >= 2);

        m_bus = container.read(appEventBusProvider);
        m_bus->publish(raised(R"({"title":"Home","context_id":"personal"})"));
        m_bus->publish(raised(R"({"title":"Office","context_id":"work"})"));
        const auto calls = callsBeforeSentinel(QStringLiteral("work"));
        // The personal alert is filtered out under the new setting, which shows that the rebuilt
        // service reads the current contexts and that the old one no longer listens.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].summary, QStringLiteral("Office"));
        m_bus.reset();
    }
};

KESTRUNE_TEST(DesktopNotificationTest)
#include "tst_desktop_notifications.moc"
