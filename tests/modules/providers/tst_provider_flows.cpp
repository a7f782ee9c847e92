/*
 * Drives the provider service, the setup controllers and the providers panel against a running
 * test daemon and compares what the user would see with what was really done. The evidence is the
 * controller's state, the stored list of disabled plugins, the number of daemon starts and the
 * requests the daemon logged. A task is awaited where its result counts, and detached where the
 * test watches the steps in between with eventually(). Scripts live in the daemon process, so
 * whatever restarts it has to come before they are posted. Two tests work without starting the
 * daemon and hold an answer back with a CallGate to force a late arrival.
 */
#include "call_gate.h"
#include "fake_http_server.h"
#include "providers_daemon_fixture.h"
#include "test_main.h"

#include "core/services/local_network_config_service.h"
#include "core/services/local_network_scan_notifier.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/providers/docker_connect_setup_controller.h"
#include "modules/providers/local_network_connect_setup_controller.h"
#include "modules/providers/provider_service.h"
#include "modules/providers/providers_panel_controller.h"
#include "modules/providers/tuya_connect_setup_controller.h"
#include "modules/providers/yaml_plugin_connect_setup_controller.h"

#include <QTest>
#include <QTimer>

using namespace kestrune;
using namespace kestrune::test;

namespace {

QStringList ids(const QList<ProviderModel> &providers)
{
    QStringList list;
    for (const ProviderModel &p : providers)
        list << p.id;
    return list;
}

/// The bodies the daemon received on a route, as compact JSON.
QStringList bodiesTo(ProvidersDaemon &d, const QString &path)
{
    // Counts every logged request on the route, whatever its method; one without a body still adds
    // an entry. Tests that expect an exact number therefore empty the log with a DELETE just
    // before the step they measure.
    QStringList bodies;
    const Json log = d.control("GET", QStringLiteral("/__test/requests"));
    // The log is accepted as a bare array or as an object with a "requests" array. The conditional
    // yields a temporary, which the const reference keeps alive to the end of the function.
    const Json &entries = log.is_array() ? log : log.value("requests", Json::array());
    for (const Json &entry : entries) {
        if (QString::fromStdString(entry.value("path", std::string())) == path)
            bodies << json::compact(entry.value("body", Json()));
    }
    return bodies;
}

/// The view's daemon is `server`, for replies a test holds back.
void useDaemon(ProvidersDaemon &d, const FakeHttpServer &server)
{
    // Works on a copy, so d.control() still addresses the test daemon. The entry is saved for
    // "u1", the active user of the container, and has to be there before a view reads its
    // configuration.
    RuntimeConfig config = d.config;
    config.url = server.baseUrl().toString();
    auto store = d.container->read(runtimeConfigStoreProvider);
    await(store->saveForUser(QStringLiteral("u1"), config));
}

/// The data folder of a held call waits for `gate`, then is gone (what follows runs at once,
/// so `resumed` tells that the caller has had the failure); other calls find it.
QCoro::Task<QString> gatedSupportRoot(CallGate *gate, bool hold, std::shared_ptr<bool> resumed,
                                      std::function<QCoro::Task<QString>()> root)
{
    // The shared pointer and `root` are taken by value and so live in the coroutine's frame, even
    // if the lambda that made the call is gone. `gate` is a plain pointer and has to outlive the
    // held call.
    if (hold) {
        co_await gate->wait();
        *resumed = true;
        throw StateError(QStringLiteral("The data folder is gone"));
    }
    co_return co_await root();
}

} // namespace

/// The provider service and every setup view against the test daemon, hosted (and restarted)
/// by the real launcher.
class TestProviderFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginIsEnabledAndUnloadedWithOneRestartEach()
    {
        ProvidersDaemon d;
        d.start();
        Container &c = *d.container;
        // A fresh install starts with the shipped provider plugins disabled.
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
        // The first start is already counted, so the restarts below are measured as differences
        // from here.
        const int before = d.starts();

        // True means that the plugin was off and has been turned on. The long limit covers the
        // daemon's restart, which is part of the call.
        QVERIFY(await(ProviderService::ensureBundledPluginEnabled(c, "docker.engine"),
                      std::chrono::seconds(30)));
        QCOMPARE(d.starts(), before + 1);
        // Asking again for a plugin that is on, or for the kind "mqtt.broker", answers false and
        // leaves the count at before + 1. Callers can thus ask ahead of every setup without paying
        // for a restart.
        QVERIFY(!await(ProviderService::ensureBundledPluginEnabled(c, "docker.engine")));
        QVERIFY(!await(ProviderService::ensureBundledPluginEnabled(c, "mqtt.broker")));
        QCOMPARE(d.starts(), before + 1);
        QVERIFY(!d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));

        await(ProviderService::unloadBundledPlugin(c, "docker.engine"), std::chrono::seconds(30));
        QCOMPARE(d.starts(), before + 2);
        // The same holds for unloading: the second call for the engine and the one for
        // "mqtt.broker" add no start, so the total stays at before + 2.
        await(ProviderService::unloadBundledPlugin(c, "docker.engine"));
        await(ProviderService::unloadBundledPlugin(c, "mqtt.broker"));
        QCOMPARE(d.starts(), before + 2);
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
    }

    // Preferences that are not text cannot hold up a provider's setup: they read as nothing
    // disabled, are kept beside, and the call returns without a restart.
    void unreadablePreferencesLetTheSetupGoOn()
    {
        ProvidersDaemon d;
        d.start();
        const QString file = await(PluginEnabledStore::storagePath());
        // The byte 0xff never occurs in UTF-8. The rest would name the docker plugin as disabled,
        // so a reader that skipped the bad byte or guessed would give a different result from one
        // that takes the file as unreadable.
        const QByteArray damage("{\"disabled\":[\"com.kestrune.docker\xff\"]}");
        {
            // The inner scope closes the file, which writes the buffered bytes out before the
            // service reads them.
            QFile preferences(file);
            QVERIFY(preferences.open(QIODevice::WriteOnly | QIODevice::Truncate));
            preferences.write(damage);
        }
        const int before = d.starts();
        QVERIFY(!await(ProviderService::ensureBundledPluginEnabled(*d.container, "docker.engine"),
                       std::chrono::seconds(30)));
        QCOMPARE(d.starts(), before);
        // The damaged file is kept byte for byte beside the original, so that the user's earlier
        // choices are not lost.
        QFile kept(file + QStringLiteral(".damaged"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damage);
        QVERIFY(d.disabledPlugins().isEmpty());
    }

    void deactivationStopsAtTheFirstFailure()
    {
        ProvidersDaemon d;
        // The seeded home served: its plugins on.
        d.setShippedPluginsEnabled(true);
        d.start();
        Container &c = *d.container;
        await(ProviderService::ensureBundledPluginEnabled(c, "docker.engine"),
              std::chrono::seconds(30));
        // The sync pulls the daemon's providers and resources into the local repositories; the
        // deactivation below is judged by what remains there.
        await(c.notifier(runtimeConnectionProvider)->sync(d.config), std::chrono::seconds(30));
        auto providers = c.read(providerRepositoryProvider);
        auto resources = c.read(resourceRepositoryProvider);
        const QList<ProviderModel> stored = await(providers->getAll());
        QVERIFY(ids(stored).contains(QStringLiteral("prov-docker")));
        // The iterator is dereferenced without a test against the end, which holds because the
        // check above has shown that the row exists.
        const ProviderModel docker =
            *std::find_if(stored.cbegin(), stored.cend(), [](const ProviderModel &p) {
                return p.id == QLatin1String("prov-docker");
            });
        // Must be above zero, or "the resources are still there" would also hold for a provider
        // that never had any.
        const qsizetype owned = await(resources->getAll(docker.id)).size();
        QVERIFY(owned > 0);
        const int starts = d.starts();

        // The daemon now answers the disconnect call with status 500. That call has to come before
        // any local removal, or a failure would leave the user with a linked daemon and no
        // provider row to unlink it from.
        d.control("POST", QStringLiteral("/__test/faults"),
                  Json{{"path", "/api/v1/docker/config/disconnect"}, {"status", 500}});
        QVERIFY_THROWS_EXCEPTION(std::exception, await(ProviderService::deactivate(c, docker)));
        // Nothing local was touched: resources, provider row and plugin stay.
        QCOMPARE(await(resources->getAll(docker.id)).size(), owned);
        QVERIFY(ids(await(providers->getAll())).contains(QStringLiteral("prov-docker")));
        QVERIFY(!d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
        QCOMPARE(d.starts(), starts);

        // A kind without a daemon link: its resources and row go, its plugin is unloaded with
        // one restart, and the connection synchronises again.
        d.control("DELETE", QStringLiteral("/__test/faults"));
        // Makes sure that the plugin is on, so that the deactivation has something to unload. This
        // may itself restart the daemon, which is why the starts are counted afterwards.
        await(ProviderService::ensureBundledPluginEnabled(c, "homeassistant.core"),
              std::chrono::seconds(30));
        const int beforeHa = d.starts();
        // Built by hand rather than read from the repository; the id has to match the stored one,
        // because the resources are looked up by it.
        ProviderModel ha;
        ha.id = QStringLiteral("prov-home-assistant");
        ha.name = QStringLiteral("Home Assistant");
        ha.type = QStringLiteral("homeassistant.core");
        QVERIFY(!await(resources->getAll(ha.id)).isEmpty());
        // Emptied so that a request for the provider list found at the end must come from the sync
        // after the deactivation, not from the one at the top.
        d.control("DELETE", QStringLiteral("/__test/requests"));
        await(ProviderService::deactivate(c, ha), std::chrono::seconds(30));
        QCOMPARE(d.starts(), beforeHa + 1);
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.homeassistant")));
        QVERIFY(bodiesTo(d, QStringLiteral("/api/v1/providers")).size() >= 1);
    }

    void tuyaQrSignInReachesConnected()
    {
        ProvidersDaemon d;
        d.start();
        TuyaConnectSetupController tuya(*d.container, false);
        await(tuya.start());
        QCOMPARE(tuya.baseUrl(), QStringLiteral("https://openapi.tuyaeu.com"));

        // A code made of spaces counts as empty and is refused with the message for a missing
        // code.
        tuya.setUserCode(QStringLiteral("   "));
        await(tuya.startConnect());
        QCOMPARE(tuya.error(), QStringLiteral("Enter your User Code from the Smart Life app"));

        tuya.setUserCode(QStringLiteral(" EU12345 "));
        // Not awaited, because the QR step lies in the middle of the task. The plugin is off on a
        // fresh install, so the daemon restarts before the code can appear; hence 30 seconds.
        detach(tuya.startConnect());
        QVERIFY(eventually([&] { return tuya.qrOpen(); }, 30000));
        QCOMPARE(tuya.stepName(), QStringLiteral("qr"));
        QVERIFY(tuya.qrPayload().startsWith(QStringLiteral("tuyaSmart--qrLogin")));
        QVERIFY(tuya.error().isEmpty());
        // "Discovering devices" closes the modal while polling goes on.
        QVERIFY(eventually([&] { return tuya.stepName() == QLatin1String("connecting"); }));
        QVERIFY(!tuya.qrOpen());
        // The step is compared right after the snack bar is seen, without another wait, so the
        // view has to be in "connected" by the time it announces it.
        QVERIFY(eventually([&] { return d.snackTexts().contains("Tuya account connected"); }));
        QCOMPARE(tuya.stepName(), QStringLiteral("connected"));
        QCOMPARE(tuya.bannerTitle(), QStringLiteral("Connected"));
        QCOMPARE(tuya.primaryLabel(), QStringLiteral("Reconnect"));
        QVERIFY(!d.disabledPlugins().contains(QStringLiteral("com.veltora.tuya")));

        // (The plugin's unload restarts the test daemon, which starts again from its seeded,
        // linked home; the view's own state is what counts here.)
        tuya.setSecretKey(QStringLiteral("typed"));
        await(tuya.disconnect(), std::chrono::seconds(30));
        QVERIFY(tuya.error().isEmpty());
        QCOMPARE(tuya.stepName(), QStringLiteral("idle"));
        QVERIFY(tuya.secretKey().isEmpty());
        QVERIFY(!tuya.secretStored());
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.veltora.tuya")));
    }

    void tuyaCancelledAndRefusedLogins()
    {
        ProvidersDaemon d;
        d.start();
        // Enabled first: a restart would forget the script.
        await(ProviderService::ensureBundledPluginEnabled(*d.container, "tuya.smart"),
              std::chrono::seconds(30));
        // The script's one step leaves the login pending, so the QR code stays open until the test
        // cancels it.
        d.control("POST", QStringLiteral("/__test/scripts/tuya-login"),
                  Json{{"steps", Json::array({Json{{"pending", true}}})}});
        TuyaConnectSetupController tuya(*d.container, false);
        await(tuya.start());
        tuya.setUserCode(QStringLiteral("EU1"));
        detach(tuya.startConnect());
        QVERIFY(eventually([&] { return tuya.qrOpen(); }, 30000));
        // The timer is found by name among the controller's children while it polls. Without this
        // check, its absence after the cancel would prove nothing.
        QVERIFY(tuya.findChild<QTimer *>(QStringLiteral("pollTimer")));
        tuya.cancelQr();
        QVERIFY(eventually([&] { return tuya.stepName() != QLatin1String("qr"); }));
        // Cancelling goes back to what the daemon's status says about the account, not blindly to
        // "idle": an account linked earlier stays "connected".
        QCOMPARE(tuya.stepName(),
                 tuya.statusConnected() ? QStringLiteral("connected") : QStringLiteral("idle"));
        // Nothing polls after the cancel: no answer can move the step any more.
        QVERIFY(!tuya.findChild<QTimer *>(QStringLiteral("pollTimer")));
        QVERIFY(tuya.stepName() != QLatin1String("connecting"));

        // Replaces the pending script, so the next login is answered with an error.
        d.control("POST", QStringLiteral("/__test/scripts/tuya-login"),
                  Json{{"steps", Json::array({Json{{"error", "QR code expired"}}})}});
        // The user code set above is still in the field after the cancel, so the login can be
        // repeated without typing it again.
        detach(tuya.startConnect());
        QVERIFY(eventually([&] { return tuya.error() == QLatin1String("QR code expired"); }));
        QCOMPARE(tuya.stepName(), QStringLiteral("idle"));
        QVERIFY(!tuya.qrOpen());
        // The seeded link still says connected, so the banner keeps to it over the error.
        QCOMPARE(tuya.bannerTitle(),
                 tuya.statusConnected()
                     ? QStringLiteral("Connected \u2014 camera streams need re-auth")
                     : QStringLiteral("Connection failed"));
    }

    void tuyaOpenApiValidatesAndSendsTheDefaultBaseUrl()
    {
        ProvidersDaemon d;
        d.start();
        TuyaConnectSetupController tuya(*d.container, false);
        await(tuya.start());
        tuya.useOpenApi();
        QCOMPARE(tuya.method(), QStringLiteral("openapi"));
        // With both keys empty, the access key is reported; once that is filled, the secret key
        // is. One message at a time, in the order of these checks.
        await(tuya.connectOpenApi());
        QCOMPARE(tuya.error(), QStringLiteral("Access key is required"));
        tuya.setAccessKey(QStringLiteral("ak"));
        await(tuya.connectOpenApi());
        QCOMPARE(tuya.error(), QStringLiteral("Secret key is required"));
        tuya.setSecretKey(QStringLiteral("sk"));
        tuya.setUid(QStringLiteral(" u1 "));
        // A blank address stands for the default one, which the request has to carry in full
        // rather than as an empty string.
        tuya.setBaseUrl(QStringLiteral("  "));
        d.control("DELETE", QStringLiteral("/__test/requests"));
        await(tuya.connectOpenApi(), std::chrono::seconds(30));
        QVERIFY(eventually([&] { return d.snackTexts().contains("Tuya Open API connected"); }));
        const QStringList bodies = bodiesTo(d, QStringLiteral("/api/v1/tuya/auth/openapi"));
        QCOMPARE(bodies.size(), 1);
        // The search text stops before the closing quote, so it matches the default address at the
        // start of the value.
        QVERIFY2(bodies.first().contains(QStringLiteral("\"base_url\":\"") +
                                         ProvidersBackend::defaultTuyaOpenApiBaseUrl()),
                 qPrintable(bodies.first()));
        // The daemon's log must not hold the secret in plain form. The quotes belong to the
        // search, so that the letters "sk" inside another word do not count.
        QVERIFY(!bodies.first().contains(QStringLiteral("\"sk\"")));
        QVERIFY(tuya.statusConnected());
        QCOMPARE(tuya.method(), QStringLiteral("openapi"));
    }

    void engineConnectsAndDisconnects()
    {
        ProvidersDaemon d;
        d.start();
        DockerConnectSetupController docker(*d.container, false);
        await(docker.start());
        // The test daemon starts out with the engine connected although the plugin is off: the
        // view shows the daemon's own status, not the plugin's.
        QVERIFY(docker.connected());
        QCOMPARE(docker.connectedText(), QStringLiteral("Connected (/var/run/docker.sock)"));

        // The plugin is still disabled (first run): no restart, so the daemon keeps the change.
        await(docker.disconnectEngine(), std::chrono::seconds(30));
        QVERIFY(!docker.connected());
        QVERIFY(docker.error().isEmpty());
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
        // Disconnecting leaves the path in the field, so that the user can connect again without
        // typing it.
        QCOMPARE(docker.socketPath(), QStringLiteral("/var/run/docker.sock"));

        // The path is trimmed before it is checked, so spaces alone count as missing, and the
        // message names the field.
        docker.setSocketPath(QStringLiteral("  "));
        await(docker.connectEngine());
        QCOMPARE(docker.error(), QStringLiteral("Engine socket path is required."));

        // The spaces around the path must not reach the daemon: the connected text below shows it
        // without them.
        docker.setSocketPath(QStringLiteral(" /run/podman/podman.sock "));
        docker.setIncludeStopped(false);
        // Emptied here so that the single body expected below belongs to this connect and not to
        // an earlier step.
        d.control("DELETE", QStringLiteral("/__test/requests"));
        await(docker.connectEngine(), std::chrono::seconds(30));
        QVERIFY2(docker.error().isEmpty(), qPrintable(docker.error()));
        QVERIFY(docker.connected());
        QVERIFY(!docker.includeStopped());
        QCOMPARE(docker.connectedText(), QStringLiteral("Connected (/run/podman/podman.sock)"));
        const QStringList bodies = bodiesTo(d, QStringLiteral("/api/v1/docker/config/connect"));
        QCOMPARE(bodies.size(), 1);
        QVERIFY2(bodies.first().contains(QStringLiteral("\"include_stopped\":false")),
                 qPrintable(bodies.first()));
        // Connecting has turned the plugin on again, which the earlier disconnect had left off.
        QVERIFY(!d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));

        // Disconnected with its plugin on: the daemon restarts without the plugin and still
        // has the engine disconnected, so Connect is offered, and it connects again.
        await(docker.disconnectEngine(), std::chrono::seconds(30));
        QVERIFY2(docker.error().isEmpty(), qPrintable(docker.error()));
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
        QVERIFY(!docker.connected());
        // Nothing is typed in between, so the same path in the text below also shows that the
        // field survived the disconnect.
        await(docker.connectEngine(), std::chrono::seconds(30));
        QVERIFY2(docker.error().isEmpty(), qPrintable(docker.error()));
        QVERIFY(docker.connected());
        QCOMPARE(docker.connectedText(), QStringLiteral("Connected (/run/podman/podman.sock)"));
    }

    void localScanCompletesAndFails()
    {
        ProvidersDaemon d;
        d.start();
        // Enabled first: a restart would forget the scripts.
        await(ProviderService::ensureBundledPluginEnabled(*d.container, "local.network"),
              std::chrono::seconds(30));
        LocalNetworkConnectSetupController view(*d.container, false);
        await(view.loadRuntimeConfig());
        QVERIFY(view.connected());
        QVERIFY(view.pollingOwnProgress());
        QCOMPARE(view.monitoringText(), QStringLiteral("Monitoring 192.168.1.0/24"));

        // The sweep lasts three polls before it completes, which leaves time to see the scanning
        // view. An immediate completion could pass unseen between two checks.
        d.control("POST", QStringLiteral("/__test/scripts/local-network"),
                  Json{{"steps", Json::array({Json{{"phase", "ping_sweep"}, {"devices_found", 1}},
                                              Json{{"phase", "complete"},
                                                   {"after_polls", 3},
                                                   {"devices_found", 3}}})}});
        view.setSubnets(QStringLiteral("127.0.0.0/24,, "));
        view.setPortScan(false);
        d.control("DELETE", QStringLiteral("/__test/requests"));
        detach(view.connectScan());
        QVERIFY(eventually([&] { return view.showScanning(); }, 30000));
        // Both conditions are needed: the mode is also idle before a scan, and the view was
        // connected before this one.
        QVERIFY(eventually(
            [&] { return view.scanState().mode == LocalNetworkScanMode::idle && view.connected(); },
            20000));
        QVERIFY2(view.error().isEmpty(), qPrintable(view.error()));
        // The completion reloads the status, which names the scanned subnet.
        QVERIFY(eventually(
            [&] { return view.monitoringText() == QLatin1String("Monitoring 127.0.0.0/24"); }));
        // The notice is still in the state after the mode has returned to idle; that is where the
        // outcome of a finished scan can be read.
        QVERIFY(view.scanState().completionNotice->success);
        const QStringList bodies =
            bodiesTo(d, QStringLiteral("/api/v1/local-network/config/connect"));
        QCOMPARE(bodies.size(), 1);
        QVERIFY2(bodies.first().contains(QStringLiteral("\"subnets\":[\"127.0.0.0/24\"]")) &&
                     bodies.first().contains(QStringLiteral("\"port_scan_enabled\":false")),
                 qPrintable(bodies.first()));

        // This script takes the place of the finished one: two polls of sweeping, then an error
        // whose message has to reach the user.
        d.control("POST", QStringLiteral("/__test/scripts/local-network"),
                  Json{{"steps", Json::array({Json{{"phase", "ping_sweep"}},
                                              Json{{"phase", "error"},
                                                   {"after_polls", 2},
                                                   {"message", "Interface went away"}}})}});
        detach(view.connectScan());
        QVERIFY(eventually([&] { return !view.error().isEmpty(); }, 30000));
        QVERIFY2(view.error().contains(QStringLiteral("Interface went away")),
                 qPrintable(view.error()));
        // Checked without a wait: by the time the error is shown, the scan must have ended, or the
        // view would show a failure and a running scan together.
        QCOMPARE(view.scanState().mode, LocalNetworkScanMode::idle);

        // Disconnecting turns the plugin off and also clears the message left by the failed scan.
        await(view.disconnectScan(), std::chrono::seconds(30));
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.local-network")));
        QVERIFY2(view.error().isEmpty(), qPrintable(view.error()));
    }

    // A scan the daemon runs without this view having started it (a rescan, another console)
    // is taken over when the view opens; sent to the background, it outlives the view and is
    // shown again by the next view that opens.
    void scanStartedElsewhereIsAdoptedAndResumedOnReopening()
    {
        ProvidersDaemon d;
        d.start();
        await(ProviderService::ensureBundledPluginEnabled(*d.container, "local.network"),
              std::chrono::seconds(30));
        // Long enough to outlast the test; cancelled at its end.
        d.control(
            "POST", QStringLiteral("/__test/scripts/local-network"),
            Json{{"steps", Json::array({Json{{"phase", "ping_sweep"}, {"devices_found", 2}},
                                        Json{{"phase", "complete"}, {"after_polls", 1000000}}})}});
        LocalNetworkScanOptions options;
        options.subnets = {QStringLiteral("127.0.0.0/24")};
        // The scan is started through the service itself, past every controller, so to the views
        // below it is one that somebody else began.
        await(LocalNetworkConfigService().connect(d.config, options));

        {
            LocalNetworkConnectSetupController view(*d.container, false);
            // Creating the view takes nothing over; it is the status read in loadRuntimeConfig()
            // that finds the running scan and brings it to the foreground.
            QCOMPARE(view.scanState().mode, LocalNetworkScanMode::idle);
            await(view.loadRuntimeConfig());
            QVERIFY(eventually(
                [&] { return view.scanState().mode == LocalNetworkScanMode::foreground; }));
            QVERIFY(view.showScanning());
            // The number comes from the daemon's script, so it proves that the view polls the
            // adopted scan rather than just showing it as running.
            QVERIFY(eventually([&] { return view.shownProgress().devicesFound == 2; }));
            view.continueInBackground();
            // The view is destroyed right after this, with the scan still going.
            QCOMPARE(view.scanState().mode, LocalNetworkScanMode::background);
        }

        LocalNetworkConnectSetupController reopened(*d.container, false);
        // A new controller on the same container sees the background mode before it has loaded
        // anything, so the scan's state is kept outside the views.
        QCOMPARE(reopened.scanState().mode, LocalNetworkScanMode::background);
        reopened.resumeIfInBackground();
        QCOMPARE(reopened.scanState().mode, LocalNetworkScanMode::foreground);
        QVERIFY(reopened.showScanning());
        await(reopened.loadRuntimeConfig());
        // The script would need a million polls to complete, so cancelling is the way back to idle
        // here.
        await(reopened.cancelScanFlow(), std::chrono::seconds(30));
        QVERIFY(eventually([&] { return reopened.scanState().mode == LocalNetworkScanMode::idle; },
                           20000));
    }

    void pluginFormIsSavedAndReadBackAfterTheRestart()
    {
        ProvidersDaemon d;
        d.start();
        YamlPluginConnectSetupController form(*d.container);
        form.setPluginId(QStringLiteral("com.kestrune.proxmox"));
        // Setting the id begins the load by itself; the fields are filled in afterwards, so that
        // the stored values cannot overwrite them.
        QVERIFY(eventually([&] { return !form.loading(); }));
        QVERIFY(form.error().isEmpty());
        // The address and the secret carry spaces on both sides. They are stored trimmed, as the
        // daemon's state and the second form show.
        form.setValue(QStringLiteral("base_url"), QStringLiteral(" https://127.0.0.1:8006 "));
        form.setValue(QStringLiteral("token_id"), QStringLiteral("root@pam!kestrune"));
        form.setValue(QStringLiteral("token_secret"), QStringLiteral(" s3cret "));
        // Form values are text, a switch included: it is written and read back as "true".
        form.setValue(QStringLiteral("allow_insecure_tls"), QStringLiteral("true"));
        const int starts = d.starts();
        await(form.save(), std::chrono::seconds(30));
        QVERIFY2(form.error().isEmpty(), qPrintable(form.error()));
        // Four changed fields lead to one restart, because the plugin's settings are saved
        // together.
        QCOMPARE(d.starts(), starts + 1);
        QVERIFY(d.snackTexts().contains(QStringLiteral("Proxmox VE settings saved")));

        // The restarted daemon read the settings; secrets only as digests.
        const Json state = d.control("GET", QStringLiteral("/__test/state"));
        const Json proxmox = state["plugin_config"]["com.kestrune.proxmox"];
        QCOMPARE(QString::fromStdString(proxmox.value("base_url", std::string())),
                 QStringLiteral("https://127.0.0.1:8006"));
        // The daemon reports a digest, so the expected value is the digest of the trimmed secret;
        // one taken with the spaces would differ.
        QCOMPARE(QString::fromStdString(proxmox.value("token_secret", std::string())),
                 recordedSecret(QStringLiteral("s3cret")));

        // A second controller shares no fields with the first, so what it shows has come from the
        // store.
        YamlPluginConnectSetupController again(*d.container);
        again.setPluginId(QStringLiteral("com.kestrune.proxmox"));
        QVERIFY(eventually([&] { return !again.loading(); }));
        QCOMPARE(again.value(QStringLiteral("token_secret")), QStringLiteral("s3cret"));
        QCOMPARE(again.value(QStringLiteral("allow_insecure_tls")), QStringLiteral("true"));

        // A cleared field drops its key.
        again.setValue(QStringLiteral("token_id"), QString());
        // Saved with one field empty: that key goes, while the address saved earlier is still
        // there for the third form.
        await(again.save(), std::chrono::seconds(30));
        YamlPluginConnectSetupController third(*d.container);
        third.setPluginId(QStringLiteral("com.kestrune.proxmox"));
        QVERIFY(eventually([&] { return !third.loading(); }));
        QVERIFY(third.value(QStringLiteral("token_id")).isEmpty());
        QCOMPARE(third.value(QStringLiteral("base_url")), QStringLiteral("https://127.0.0.1:8006"));
    }

    // A status read that answers after the user changed the form shows the daemon's state but
    // leaves what was typed.
    void lateStatusKeepsWhatWasTyped()
    {
        ProvidersDaemon d;
        FakeHttpServer server;
        // The test daemon is never started here; the fake server answers in its place, because its
        // replies can be held back.
        useDaemon(d, server);
        CallGate dockerGate;
        server.enqueue("GET", QStringLiteral("/api/v1/docker/config/status"),
                       FakeReply::json(Json{{"connected", true},
                                            {"socket_path", "/var/run/docker.sock"},
                                            {"include_stopped", true}})
                           .heldBy(&dockerGate));
        DockerConnectSetupController docker(*d.container, false);
        detach(docker.start());
        // The request has arrived and its answer is held, so the typing below falls between the
        // two. Typing earlier or later would not test the overlap.
        QVERIFY(server.waitForRequests(1));
        QVERIFY(docker.busy());
        docker.setSocketPath(QStringLiteral("/run/user/1000/podman/podman.sock"));
        docker.setIncludeStopped(false);
        dockerGate.release();
        QVERIFY(eventually([&] { return !docker.busy(); }));
        // The late answer still counts for the connection state. Its path and its
        // `include_stopped` of true are dropped, because both fields were changed in the meantime.
        QVERIFY(docker.connected());
        QCOMPARE(docker.socketPath(), QStringLiteral("/run/user/1000/podman/podman.sock"));
        QVERIFY(!docker.includeStopped());
        QVERIFY(docker.error().isEmpty());

        CallGate tuyaGate;
        server.enqueue("GET", QStringLiteral("/api/v1/tuya/auth/status"),
                       FakeReply::json(Json{{"connected", true},
                                            {"configured", true},
                                            {"user_code", "EU-STORED"},
                                            {"uid", "stored-uid"}})
                           .heldBy(&tuyaGate));
        TuyaConnectSetupController tuya(*d.container, false);
        detach(tuya.start());
        // The server counts requests over its whole life, so the second view waits for 2 and the
        // third for 3.
        QVERIFY(server.waitForRequests(2));
        tuya.setUserCode(QStringLiteral("EU-TYPED"));
        tuyaGate.release();
        QVERIFY(eventually([&] { return !tuya.busy(); }));
        QVERIFY(tuya.statusConnected());
        QCOMPARE(tuya.userCode(), QStringLiteral("EU-TYPED"));

        CallGate scanGate;
        server.enqueue("GET", QStringLiteral("/api/v1/local-network/config/status"),
                       FakeReply::json(Json{{"connected", false},
                                            {"subnets", Json::array({"10.0.0.0/24"})},
                                            {"port_scan_enabled", true}})
                           .heldBy(&scanGate));
        LocalNetworkConnectSetupController scan(*d.container, false);
        detach(scan.loadRuntimeConfig());
        QVERIFY(server.waitForRequests(3));
        scan.setSubnets(QStringLiteral("192.168.5.0/24"));
        scan.setPortScan(false);
        scanGate.release();
        // The loaded flag shows that the answer has been taken in; without it, the checks on the
        // fields could pass simply because nothing had arrived.
        QVERIFY(eventually([&] { return scan.statusLoaded() && !scan.busy(); }));
        QCOMPARE(scan.subnets(), QStringLiteral("192.168.5.0/24"));
        QVERIFY(!scan.portScan());
    }

    // The form of another plugin is shown while an earlier form's load still runs: that load,
    // ending last, changes nothing.
    void pluginFormDropsAnEarlierFormsLateLoad()
    {
        ProvidersDaemon d;
        const EmbeddedRuntimeHost real = d.daemon.tree.host;
        // The settings are written through a store on the real host. Through the gated one, the
        // first save would use up the held call that is meant for the form.
        const PluginConfigStore seed(real);
        await(seed.savePlugin(QStringLiteral("com.kestrune.proxmox"),
                              Json{{"base_url", "https://pve.lan:8006"}}));
        await(seed.savePlugin(QStringLiteral("com.kestrune.kubernetes"),
                              Json{{"base_url", "https://k8s.lan:6443"}}));
        CallGate gate;
        auto calls = std::make_shared<int>(0);
        auto resumed = std::make_shared<bool>(false);
        EmbeddedRuntimeHost host = real;
        // The counter and the flag are shared pointers, so every copy of the host counts together.
        // Call 1 gives a count of 1 and is held; from call 2 on, the real folder is returned.
        host.applicationSupportRoot = [&gate, calls, resumed, root = real.applicationSupportRoot] {
            return gatedSupportRoot(&gate, ++*calls == 1, resumed, root);
        };
        // Replaces the store that the container was given at the start, and has to come before the
        // first form is made.
        d.container->overrideWithValue(
            pluginConfigStoreProvider,
            std::shared_ptr<const PluginConfigStore>(std::make_shared<PluginConfigStore>(host)));

        YamlPluginConnectSetupController form(*d.container);
        form.setPluginId(QStringLiteral("com.kestrune.proxmox"));
        // The load has asked for the data folder before setPluginId() returns, so the held call is
        // certain to be the first plugin's.
        QCOMPARE(*calls, 1);
        form.setPluginId(QStringLiteral("com.kestrune.kubernetes"));
        QVERIFY(eventually([&] { return !form.loading(); }));
        QCOMPARE(form.value(QStringLiteral("base_url")), QStringLiteral("https://k8s.lan:6443"));
        // The revision is noted too: a late load that wrote equal values again would not show in
        // the fields, but it would raise this number.
        const int revision = form.valuesRevision();

        // The earlier load goes on and finds no settings at all.
        gate.release();
        QVERIFY(eventually([&] { return *resumed; }));
        // Neither values, revision, loading flag nor error may move: the failure belongs to a form
        // that is no longer shown.
        QCOMPARE(form.value(QStringLiteral("base_url")), QStringLiteral("https://k8s.lan:6443"));
        QCOMPARE(form.valuesRevision(), revision);
        QVERIFY(!form.loading());
        QVERIFY(form.error().isEmpty());
    }

    void panelListsEnablesAndDeactivates()
    {
        ProvidersDaemon d;
        d.setShippedPluginsEnabled(true);
        d.start();
        Container &c = *d.container;
        await(c.notifier(runtimeConnectionProvider)->sync(d.config), std::chrono::seconds(30));
        // Every shipped plugin turned off after the pull, so discovery hides every stored
        // provider.
        d.setShippedPluginsEnabled(false);
        ProvidersPanelController panel(c);
        // The panel lists the rows stored by the sync, even though the plugins behind them are off
        // by now.
        QVERIFY(eventually([&] { return panel.providers().size() >= 7; }));
        // A filter other than the first, so that coming back from the configure view can show that
        // the choice was kept.
        panel.setFilterIndex(1);
        QCOMPARE(panel.view(), QStringLiteral("list"));

        const int starts = d.starts();
        // Without an existing provider the view opens for adding one, hence the title "Add
        // Docker". The task is left running so that the second tap meets a busy panel.
        detach(panel.showConfigure(QStringLiteral("docker.engine"), std::nullopt));
        QVERIFY(panel.busy());
        // A second tap while busy does nothing.
        await(panel.showConfigure(QStringLiteral("tuya.smart"), std::nullopt));
        // The first tap decides: the type stays the engine's, there is one restart, and the tuya
        // plugin is still off, so the second request left no trace.
        QVERIFY(eventually([&] { return panel.view() == QLatin1String("configure"); }, 30000));
        QCOMPARE(panel.configureType(), QStringLiteral("docker.engine"));
        QCOMPARE(panel.editorTitle(), QStringLiteral("Add Docker"));
        QCOMPARE(panel.editorBody(), QStringLiteral("docker"));
        QVERIFY(!panel.busy());
        QCOMPARE(d.starts(), starts + 1);
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.veltora.tuya")));

        panel.backFromConfigure();
        QCOMPARE(panel.view(), QStringLiteral("list"));
        QCOMPARE(panel.filterIndex(), 1);
        // The docker provider shows now that its plugin is enabled.
        QVERIFY(eventually([&] {
            for (const ProviderListItem &item : panel.rows()->items()) {
                if (item.provider && item.provider->id == QLatin1String("prov-docker"))
                    return true;
            }
            return false;
        }));

        // There is no task to wait for here, so the snack bar marks the end. The plugin is checked
        // right after it and so must be off before the message is sent.
        panel.deactivateProvider(QStringLiteral("prov-docker"));
        QVERIFY(eventually([&] { return d.snackTexts().contains("Docker on pve-01 deactivated"); },
                           30000));
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.kestrune.docker")));
    }
};

KESTRUNE_TEST(TestProviderFlows)

#include "tst_provider_flows.moc"
