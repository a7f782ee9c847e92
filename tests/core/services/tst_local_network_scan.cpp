/*
 * Follows a local network scan from the connect request through progress polling to its end, with
 * an HTTP server playing the daemon. Tests change the server's default replies while the notifier
 * polls, which moves the scan from phase to phase. An end shows up in three places: the notifier's
 * state with its completion notice, the events on the bus, and the number of synchronisations on
 * the connected fake. Most waits use QTRY macros because polls and events arrive through the event
 * loop. The last test calls the service directly and covers how replies are parsed.
 */
#include "await.h"
#include "connection_fakes.h"
#include "core/common/errors.h"
#include "core/events/app_event_bus_provider.h"
#include "core/services/local_network_config_service.h"
#include "core/services/local_network_scan_notifier.h"
#include "fake_http_server.h"
#include "test_main.h"

#include <QTest>

using namespace kestrune;
using test::await;
using Mode = LocalNetworkScanMode;

namespace {

// Used both to script replies and to count requests, so the two cannot drift apart.
const QString progressPath = QStringLiteral("/api/v1/local-network/config/scan-progress");
const QString connectPath = QStringLiteral("/api/v1/local-network/config/connect");

test::FakeReply progress(const char *json)
{
    return test::FakeReply::json(Json::parse(json));
}

} // namespace

/// Scans scripted on a fake daemon; the synchronisation behind the connection state is a
/// fake connector that takes longer than a poll period, so polls overlap.
class TestLocalNetworkScan : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::ConnectionHarness> m_h;
    std::unique_ptr<test::FakeHttpServer> m_server;
    QList<AppEvent> m_events;
    std::optional<AppEventSubscription> m_subscription;
    RuntimeConfig m_config;

    // The container is new for each test, so the notifier starts idle and its notice counter
    // starts over.
    std::shared_ptr<LocalNetworkScanNotifier> scanner()
    {
        return m_h->container.notifier(localNetworkScanProvider);
    }
    // Compares the whole path and ignores the method, so polls, connects and cancels are counted
    // apart.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &request : m_server->requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_h = std::make_unique<test::ConnectionHarness>();
        m_server = std::make_unique<test::FakeHttpServer>();
        // Points the notifier and the service at this test's server.
        m_config = RuntimeConfig{true, m_server->baseUrl().toString(), QStringLiteral("t")};
        m_h->connected->syncDelay = std::chrono::milliseconds(900);
        m_server->setDefault("POST", connectPath, progress(R"({"success":true})"));
        m_server->setDefault("POST", QStringLiteral("/api/v1/local-network/config/cancel-scan"),
                             progress("{}"));
        m_server->setDefault("POST", QStringLiteral("/api/v1/local-network/config/disconnect"),
                             progress("{}"));
        // Until a test replaces it, this reply keeps a scan running, so it does not end by itself.
        m_server->setDefault("GET", progressPath,
                             progress(R"({"scanning":true,"phase":"ping","devices_found":1})"));
        m_events.clear();
        // The handler captures this and appends to m_events, so the subscription must end before
        // the fixture does.
        m_subscription =
            m_h->container.read(appEventBusProvider)->subscribe([this](const AppEvent &event) {
                m_events.append(event);
            });
    }
    void cleanup()
    {
        // The subscription goes before the container that owns the bus, and the server goes last
        // so that it outlives the notifier that sends requests to it.
        m_subscription.reset();
        m_h.reset();
        m_server.reset();
    }

    void endsAnnounceOncePerScan()
    {
        auto scan = scanner();
        // Only the subnets and mDNS are set. The remaining values in the expected body, such as
        // 300, 120, 750 and 32, are the defaults.
        LocalNetworkScanOptions options;
        options.subnets = QStringList{QStringLiteral("10.0.0.0/24")};
        options.mdns = false;
        await(scan->startScan(m_config, options));
        QCOMPARE(scan->state().mode, Mode::foreground);
        // The count can be checked at once because startScan returns after the daemon has answered
        // the connect request.
        QCOMPARE(requestsTo(connectPath), 1);
        for (const auto &request : m_server->requests()) {
            // Compared as bytes, so the order of the keys matters as well as their values.
            if (request.path == connectPath)
                QCOMPARE(
                    request.body,
                    QByteArray(R"({"subnets":["10.0.0.0/24"],"scan_interval_seconds":300,)"
                               R"("continuous_scan":true,"empty_findings_timeout_seconds":120,)"
                               R"("ping_enabled":true,"mdns_enabled":false,)"
                               R"("port_scan_enabled":true,"application_discovery_enabled":true,)"
                               R"("port_scan_timeout_ms":750,"ping_concurrency":32})"));
        }
        // The phase comes from a poll, which may finish after startScan has returned.
        QTRY_COMPARE(scan->state().progress.phase, QStringLiteral("ping"));

        // Calling again while a scan is followed sends nothing.
        await(scan->startScan(m_config, options));
        QCOMPARE(requestsTo(connectPath), 1);

        m_server->setDefault("GET", progressPath,
                             progress(R"({"scanning":false,"phase":"complete","devices_found":3,)"
                                      R"("applications_found":2,"other_findings":1})"));
        // Polling stops at "complete": the follow-up sync (longer than two poll periods here)
        // runs without progress requests beside it; one may have been under way already.
        QTRY_COMPARE(scan->state().progress.phase, QStringLiteral("complete"));
        // Taken as soon as the phase shows, while the follow-up synchronisation still has most of
        // its 900 ms to run.
        const int pollsAtEnd = requestsTo(progressPath);
        QTRY_COMPARE_WITH_TIMEOUT(scan->state().mode, Mode::idle, 5000);
        // If 4 polls had been sent at the end, 5 still pass and 6 fail.
        QVERIFY2(requestsTo(progressPath) <= pollsAtEnd + 1,
                 qPrintable(QStringLiteral("%1 polls after the end").arg(
                     requestsTo(progressPath) - pollsAtEnd)));
        QCOMPARE(m_h->connected->syncs, 1);
        // The notice holds the running number, the success flag and the error text, which a
        // successful scan leaves unset.
        QCOMPARE(scan->state().completionNotice, (ScanCompletionNotice{1, true, std::nullopt}));
        // The counts are gone from the state by now; the event below still carries them.
        QCOMPARE(scan->state().progress, LocalNetworkScanProgress::empty());
        // Exactly one event is expected, although several polls may have been answered during the
        // scan.
        QTRY_COMPARE(m_events.size(), 1);
        QCOMPARE(m_events[0].type, AppEventType::localNetworkScanCompleted);
        QCOMPARE(m_events[0].data.dump(),
                 std::string(R"({"devices_found":3,"applications_found":2,"other_findings":1})"));

        // The next scan fails on the daemon without a message; the counter goes on.
        m_server->setDefault("GET", progressPath, progress(R"({"phase":"ping"})"));
        // The reply was set back to a running phase first, because the server would otherwise
        // still answer "complete" from the scan before.
        await(scan->startScan(m_config, options));
        // Starting clears the old notice, so it cannot be taken for the result of this scan.
        QCOMPARE(scan->state().completionNotice, std::nullopt);
        // An empty message counts as none, so the notice and the event both carry the fallback
        // text.
        m_server->setDefault("GET", progressPath, progress(R"({"phase":"error","message":""})"));
        QTRY_COMPARE(scan->state().mode, Mode::idle);
        QCOMPARE(scan->state().completionNotice,
                 (ScanCompletionNotice{2, false, QStringLiteral("Network scan failed")}));
        QTRY_COMPARE(m_events.size(), 2);
        QCOMPARE(m_events[1].type, AppEventType::localNetworkScanFailed);
        QCOMPARE(m_events[1].data.dump(), std::string(R"({"error":"Network scan failed"})"));
        // Still 1 from the first scan: a failed scan does not synchronise.
        QCOMPARE(m_h->connected->syncs, 1);

        // Cancelled by someone else: a failure with the daemon's fallback text.
        m_server->setDefault("GET", progressPath, progress(R"({"phase":"ping"})"));
        await(scan->startScan(m_config, options));
        m_server->setDefault("GET", progressPath, progress(R"({"phase":"cancelled"})"));
        QTRY_COMPARE(scan->state().mode, Mode::idle);
        // The same phase ends without a notice when the cancel comes from this notifier, as
        // cancelFromThisConsoleEndsQuietly shows.
        QCOMPARE(scan->state().completionNotice,
                 (ScanCompletionNotice{3, false, QStringLiteral("Network scan cancelled")}));
    }

    void staleEndingBeforeConnectReturnsIsIgnored()
    {
        auto scan = scanner();
        // The previous scan's "complete" is still reported while the daemon accepts the new one.
        m_server->setDefault("GET", progressPath,
                             progress(R"({"phase":"complete","devices_found":9})"));
        // The one second delay leaves room for polls while the connect request is still
        // unanswered.
        m_server->setDefault("POST", connectPath, progress(R"({"success":true})").withDelay(1000));
        // Starts the scan without waiting for it, so the test can act while connect is pending.
        SharedTask<void> start(scan->startScan(m_config, {}));
        // Two requests ensure that at least one stale "complete" has been handled before the state
        // is checked.
        QTRY_VERIFY(requestsTo(progressPath) >= 2);
        QCOMPARE(scan->state().mode, Mode::foreground);
        // Has to change before connect returns, because from then on a "complete" would count as
        // the end of the new scan.
        m_server->setDefault("GET", progressPath,
                             progress(R"({"phase":"mdns","devices_found":1})"));
        await(start.result());
        // Progress is followed normally after the connect, so ignoring the stale ending did not
        // stop the polling.
        QTRY_COMPARE(scan->state().progress.phase, QStringLiteral("mdns"));
        QCOMPARE(scan->state().mode, Mode::foreground);
        QCOMPARE(scan->state().completionNotice, std::nullopt);
        // A stale ending that was accepted would have led to a synchronisation, a notice or an
        // event.
        QCOMPARE(m_h->connected->syncs, 0);
        QVERIFY(m_events.isEmpty());
    }

    void cancelFromThisConsoleEndsQuietly()
    {
        auto scan = scanner();
        await(scan->startScan(m_config, {}));
        // Makes sure that the scan is being followed, so the cancel has polling to stop.
        QTRY_COMPARE(scan->state().progress.phase, QStringLiteral("ping"));
        QVERIFY(scan->isPolling());
        // Set before the cancel, so a poll running beside it could see the phase that otherwise
        // announces a failure.
        m_server->setDefault("GET", progressPath, progress(R"({"phase":"cancelled"})"));
        await(scan->cancelScan());
        // Compares the whole state with a default one, which also rules out a completion notice.
        QCOMPARE(scan->state(), LocalNetworkScanState{});
        QCOMPARE(requestsTo(QStringLiteral("/api/v1/local-network/config/cancel-scan")), 1);
        QCOMPARE(requestsTo(QStringLiteral("/api/v1/local-network/config/disconnect")), 1);
        // Unlike a failure, a cancel from here does synchronise once, and cancelScan returns only
        // after that has started.
        QCOMPARE(m_h->connected->syncs, 1);
        // Nothing asks for the progress any more: no later answer can announce an end.
        QVERIFY(!scan->isPolling());
        QVERIFY(m_events.isEmpty());
        QCOMPARE(scan->state(), LocalNetworkScanState{});
    }

    void connectFailureAndScreenModes()
    {
        auto scan = scanner();
        // With no scan to follow this does nothing; it must not turn idle into background.
        scan->continueInBackground();
        QCOMPARE(scan->state().mode, Mode::idle);

        m_server->setDefault("POST", connectPath, progress(R"({"success":false,"error":"busy"})"));
        // A refused connect is reported through the state and does not throw to the caller.
        await(scan->startScan(m_config, {}));
        QCOMPARE(scan->state().mode, Mode::idle);
        QCOMPARE(scan->state().completionNotice,
                 (ScanCompletionNotice{1, false, QStringLiteral("busy")}));

        // Follows a scan the daemon is already running. It enters the foreground mode just as a
        // started scan does.
        scan->adoptRuntimeScan(m_config, LocalNetworkScanProgress{true, QStringLiteral("ping")});
        QCOMPARE(scan->state().mode, Mode::foreground);
        // From foreground the same call now takes effect, and resumeForegroundUi reverses it.
        scan->continueInBackground();
        QCOMPARE(scan->state().mode, Mode::background);
        scan->resumeForegroundUi();
        QCOMPARE(scan->state().mode, Mode::foreground);
    }

    void serviceReadsReplies()
    {
        const LocalNetworkConfigService service;
        m_server->setDefault(
            "GET", QStringLiteral("/api/v1/local-network/config/status"),
            progress(R"({"connected":true,"subnets":[10,"10.0.0.0/8"],"ping_enabled":false})"));
        const LocalNetworkConfigStatus status = await(service.getStatus(m_config));
        // The number 10 in the reply is read as the text "10" instead of being dropped or
        // rejected.
        QCOMPARE(status.subnets, (QStringList{"10", "10.0.0.0/8"}));
        QVERIFY(status.connected && !status.pingEnabled);
        // Flags absent from the reply read as true, so only the explicit false turns ping off.
        QVERIFY(status.continuousScan && status.mdnsEnabled && status.portScanEnabled &&
                status.applicationDiscoveryEnabled);

        m_server->setDefault("GET", progressPath, progress(R"({"devices_found":1.5})"));
        // A fractional count is an error and is not rounded to 1 or 2.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(service.getScanProgress(m_config)));
        m_server->setDefault("GET", progressPath, progress("{}"));
        // Missing fields are accepted, unlike fields of the wrong type, and give the empty
        // progress.
        QCOMPARE(await(service.getScanProgress(m_config)), LocalNetworkScanProgress::empty());

        m_server->setDefault("POST", connectPath, progress(R"({"success":false})"));
        try {
            await(service.connect(m_config, {}));
            QFAIL("no error");
        } catch (const RuntimeApiException &error) {
            // The service throws where the notifier would set a notice, and it supplies this text
            // because the reply has no error of its own.
            QCOMPARE(error.message(), QStringLiteral("Failed to connect Local Network"));
        }
    }
};

KESTRUNE_TEST(TestLocalNetworkScan)
#include "tst_local_network_scan.moc"
