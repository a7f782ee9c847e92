/*
 * Drives the panel controller and the settings form controller end to end against a running test
 * daemon, with plugin folders in a temporary directory. A completed change is stored, restarts the
 * runtime and shows a snack message. The tests then compare the panel, the message, the number of
 * daemon starts, the stored data and the daemon's own answers. Actions are awaited, but the panel
 * may catch up later, so its state is polled with eventually before it is compared. Each test has
 * its own daemon and folders.
 */
#include "plugins_fixture.h"
#include "test_main.h"

#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/plugins/plugin_display.h"
#include "core/plugins/plugin_list.h"
#include "core/runtime/runtime_api_client.h"
#include "modules/plugins/plugins_panel_controller.h"
#include "modules/providers/yaml_plugin_connect_setup_controller.h"

#include <QTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Given to await for the calls that restart the runtime, in place of its default wait.
const auto restartTime = std::chrono::seconds(30);

// Asks the running daemon through its API, so the answer shows what the daemon has loaded and not
// what the panel believes. An entry without a plugin_id adds an empty string.
QStringList registryIds(ProvidersDaemon &d)
{
    auto client = d.container->read(runtimeApiClientProvider);
    QStringList ids;
    for (const Json &entry : await(client->getRegistry(d.config)))
        ids << QString::fromStdString(entry.value("plugin_id", std::string()));
    return ids;
}

/// The status label of a listed plugin, or "absent".
QString statusOf(const PluginsPanelController &panel, const QString &id)
{
    // Searches the listed plugins, which the panel's filter does not narrow: the second test still
    // finds Pager as Active here while the filter shows disabled plugins only.
    for (const DiscoveredPlugin &plugin : panel.listedPlugins()) {
        if (plugin.id() == id)
            return PluginDisplay::statusFor(plugin).label;
    }
    return QStringLiteral("absent");
}

// Returns raw bytes, so comparisons are exact. A file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// The plugins panel and the settings dialog's form against the test daemon, hosted and
/// restarted by the real launcher.
class TestPluginsPanelFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void customFolderReachesTheDaemonAfterTheRestart()
    {
        ProvidersDaemon d;
        d.start();
        CustomPlugins custom;
        PluginsPanelController panel(*d.container);
        QVERIFY2(eventually([&] { return panel.discoveryState() == QLatin1String("data"); }),
                 qPrintable(panel.discoveryState() + panel.discoveryError()));
        // Only the shipped provider plugins are on disk.
        QCOMPARE(panel.pluginCount(), 0);
        QVERIFY(panel.summaryText().startsWith(QStringLiteral("No notification")));
        // Baselines for the whole test. The file must equal this copy after the failed add and
        // again once the folder is removed, and starts goes up by one for each restart that is
        // expected.
        const QByteArray configBefore = readFile(d.daemon.supportFile("kestruned.yaml"));
        int starts = d.starts();

        // A folder that does not exist: the typed text stays and nothing restarts.
        const QString typed = QStringLiteral("  ") + custom.root + QStringLiteral("/x/../missing ");
        // The typed text has outer spaces and an "x/.." step. The error names the path trimmed and
        // resolved, root plus "/missing", while the field must keep the text exactly as typed.
        panel.setPathText(typed);
        await(panel.addDirectory());
        QCOMPARE(d.snackTexts().last(),
                 QStringLiteral("Failed to add plugin directory: Directory does not exist: ") +
                     custom.root + QStringLiteral("/missing"));
        QCOMPARE(panel.pathText(), typed);
        QVERIFY(!panel.busy());
        QCOMPARE(d.starts(), starts);
        QCOMPARE(readFile(d.daemon.supportFile("kestruned.yaml")), configBefore);

        // A blank path does nothing at all.
        panel.setPathText(QStringLiteral("   "));
        await(panel.addDirectory());
        // Still only the message from the failed add above.
        QCOMPARE(d.snacks.size(), 1);

        // The trailing slash has to be dropped on the way in: the directory list checked below
        // holds root without it.
        panel.setPathText(custom.root + QStringLiteral("/"));
        await(panel.addDirectory(), restartTime);
        QCOMPARE(d.snackTexts().last(),
                 QStringLiteral("Plugin directory added and runtime restarted"));
        QCOMPARE(panel.pathText(), QString());
        QCOMPARE(d.starts(), ++starts);
        QVERIFY(!panel.busy());
        QVERIFY(eventually([&] { return panel.directories() == QStringList{custom.root}; }));

        // The configuration lists the folder after the shipped ones, and the daemon loaded it.
        const QString config = QString::fromUtf8(readFile(d.daemon.supportFile("kestruned.yaml")));
        // The fragment runs from the shipped entry before the folder to the config key after it,
        // so it pins the position, the indentation and the quotes, and shows that no further
        // folder follows.
        QVERIFY2(config.contains(QStringLiteral("/plugins/kubernetes\n    - \"") + custom.root +
                                 QStringLiteral("\"\n  config:")),
                 qPrintable(config));
        // Read without polling: when addDirectory has finished, the restarted daemon must already
        // answer with the new plugin.
        QVERIFY(registryIds(d).contains(QStringLiteral("com.example.pager")));
        // Once Pager is Active the panel has its new results, so the next lines compare directly.
        // A manifest that cannot be parsed is listed under the id invalid.manifest, and all eight
        // fixture folders count, including the faulty ones.
        QVERIFY(eventually([&] { return statusOf(panel, "com.example.pager") == "Active"; }));
        QCOMPARE(statusOf(panel, "com.example.lens"), QStringLiteral("Missing entry"));
        QCOMPARE(statusOf(panel, "invalid.manifest"), QStringLiteral("Invalid"));
        QCOMPARE(panel.pluginCount(), 8);

        // The same folder again: still one entry, and still one restart.
        panel.setPathText(custom.root);
        await(panel.addDirectory(), restartTime);
        QCOMPARE(d.starts(), ++starts);
        QCOMPARE(await(d.container->read(customPluginDirsStoreProvider)->load()),
                 QStringList{custom.root});

        await(panel.removeDirectory(custom.root), restartTime);
        QCOMPARE(d.snackTexts().last(),
                 QStringLiteral("Plugin directory removed and runtime restarted"));
        QCOMPARE(d.starts(), ++starts);
        QVERIFY(eventually([&] { return panel.directories().isEmpty(); }));
        QVERIFY(eventually([&] { return panel.pluginCount() == 0; }));
        QVERIFY(!registryIds(d).contains(QStringLiteral("com.example.pager")));
        // Without custom folders the file is the same as before, byte for byte.
        QCOMPARE(readFile(d.daemon.supportFile("kestruned.yaml")), configBefore);
    }

    void enablingAndDisablingRestartOnceAndHoldTheBusyFlag()
    {
        ProvidersDaemon d;
        CustomPlugins custom;
        // Stored before the daemon starts, so the first start already loads the folder and the
        // test needs no restart to get it.
        await(d.container->read(customPluginDirsStoreProvider)->add(custom.root));
        d.start();
        PluginsPanelController panel(*d.container);
        QVERIFY(eventually([&] { return statusOf(panel, "com.example.pager") == "Active"; }));
        // A copy taken while Pager is enabled. It is passed again after Pager has been disabled,
        // so the wanted state has to come from the second argument and not from this copy.
        DiscoveredPlugin pager;
        for (const DiscoveredPlugin &p : panel.listedPlugins()) {
            if (p.id() == QLatin1String("com.example.pager"))
                pager = p;
        }
        int starts = d.starts();

        await(panel.setPluginEnabled(pager, false), restartTime);
        QCOMPARE(d.snackTexts().last(), QStringLiteral("Pager disabled"));
        QCOMPARE(d.starts(), ++starts);
        QVERIFY(d.disabledPlugins().contains(QStringLiteral("com.example.pager")));
        QVERIFY(eventually([&] { return statusOf(panel, "com.example.pager") == "Disabled"; }));
        QVERIFY(!registryIds(d).contains(QStringLiteral("com.example.pager")));
        // Disabled plugins sort last.
        QCOMPARE(panel.plugins()->plugins().last().id(), QStringLiteral("com.example.pager"));
        // Index 2 selects the disabled plugins. The filter stays set until the end of the test,
        // which is why nothing is shown once Pager is enabled again.
        panel.setFilterIndex(2);
        QCOMPARE(panel.shownCount(), 1);
        QCOMPARE(panel.summaryText(), QStringLiteral("1 disabled"));

        // One action at a time: a second one while the first runs is dropped.
        auto enabling = panel.setPluginEnabled(pager, true);
        QVERIFY(panel.busy());
        // The dropped call restarts nothing, so the default wait is enough. Had it run, the folder
        // would be gone from the store and the check below would fail.
        await(panel.removeDirectory(custom.root));
        await(std::move(enabling), restartTime);
        QVERIFY(!panel.busy());
        QCOMPARE(d.starts(), ++starts);
        QCOMPARE(d.snackTexts().last(), QStringLiteral("Pager enabled"));
        QCOMPARE(await(d.container->read(customPluginDirsStoreProvider)->load()),
                 QStringList{custom.root});
        QVERIFY(eventually([&] { return statusOf(panel, "com.example.pager") == "Active"; }));
        QCOMPARE(panel.shownCount(), 0);
    }

    void dialogFormWritesThePluginsOwnEntry()
    {
        ProvidersDaemon d;
        CustomPlugins custom;
        await(d.container->read(customPluginDirsStoreProvider)->add(custom.root));
        auto store = d.container->read(pluginConfigStoreProvider);
        d.start();
        // The second key has no field in the form, so the comparison at the end shows that saving
        // replaces the whole entry instead of merging into it.
        await(store->savePlugin(
            QStringLiteral("com.example.kuma-a"),
            Json::object({{"base_url", "http://127.0.0.1:1"}, {"status_page_slug", "default"}})));
        PluginsPanelController panel(*d.container);
        QVERIFY(eventually([&] { return panel.pluginCount() == 8; }));
        // The map holds what the dialog shows and what the form needs to open. The version in the
        // metadata line is the 1.0.0 from the fixture's manifest.
        const QVariantMap info = panel.settingsOf(QStringLiteral("com.example.kuma-a"));
        QCOMPARE(info.value("sectionTitle").toString(), QStringLiteral("Instance connection"));
        QCOMPARE(info.value("body").toString(), QStringLiteral("form"));
        QCOMPARE(info.value("name").toString(), QStringLiteral("Kuma A"));
        QCOMPARE(info.value("metadataLine").toString(),
                 QStringLiteral("v1.0.0 · Provider · uptimekuma.monitor"));

        const int starts = d.starts();
        // Both plugins serve the same provider type. The value saved for each ends in its own
        // plugin id, so a mix-up between the two entries would show in the stored text.
        for (const char *id : {"com.example.kuma-a", "com.example.kuma-b"}) {
            const QVariantMap plugin = panel.settingsOf(QString::fromLatin1(id));
            YamlPluginConnectSetupController form(*d.container);
            form.openDiscoveredPlugin(plugin.value("pluginId").toString(),
                                      plugin.value("name").toString(),
                                      plugin.value("providerType").toString());
            // Loading can still be running after the form is opened, so wait for it to end before
            // counting fields or setting a value.
            QVERIFY(eventually([&] { return !form.loading(); }));
            QCOMPARE(form.fieldList().size(), 1);
            form.setValue(QStringLiteral("base_url"),
                          QStringLiteral("http://127.0.0.1:3001/") + QLatin1String(id));
            await(form.save(), restartTime);
            QVERIFY2(form.error().isEmpty(), qPrintable(form.error()));
            QCOMPARE(d.snackTexts().last(),
                     plugin.value("name").toString() + QStringLiteral(" settings saved"));
        }
        // One restart for each of the two saves.
        QCOMPARE(d.starts(), starts + 2);

        // Each plugin has its own entry; the stored status page of the first one is gone.
        const auto stored = [&](const char *id) {
            // Compact JSON has no spaces, so entries can be compared as plain text. An id that
            // nothing was saved for gives {}, as the third check below expects.
            return json::compact(await(store->loadPlugin(QString::fromLatin1(id))));
        };
        QCOMPARE(stored("com.example.kuma-a"),
                 QStringLiteral("{\"base_url\":\"http://127.0.0.1:3001/com.example.kuma-a\"}"));
        QCOMPARE(stored("com.example.kuma-b"),
                 QStringLiteral("{\"base_url\":\"http://127.0.0.1:3001/com.example.kuma-b\"}"));
        QCOMPARE(stored("com.kestrune.uptime-kuma"), QStringLiteral("{}"));
        // Asks the daemon itself, to show that the saved settings reached it and not just the
        // store.
        const Json state = d.control("GET", QStringLiteral("/__test/state"));
        QVERIFY(state["plugin_config"].contains("com.example.kuma-b"));
    }
};

KESTRUNE_TEST(TestPluginsPanelFlows)

#include "tst_plugins_panel_flows.moc"
