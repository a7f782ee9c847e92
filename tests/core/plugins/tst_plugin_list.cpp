/*
 * Tests how plugins are discovered on disk and how each found plugin gets its enabled and loaded
 * marks. A throwaway hosting tree holds one shipped plugin and one custom plugin; the listing runs
 * over it, and the result is flattened into one string so a single comparison covers order, ids
 * and both marks. The enabled mark comes from the stored preferences, while the loaded mark comes
 * from a registry fetch that may be absent, may fail or may go to a fake HTTP server. The later
 * cases run the same discovery through the container and on a tree without a runtime.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/hosting/hosting_tree.h"
#include "core/plugins/plugin_list.h"
#include "fake_http_server.h"
#include "json_metatype.h"
#include "test_main.h"

using namespace kestrune;
using kestrune::test::HostingTree;


namespace {

// Writes the manifest and an empty-bodied entry script beside it. The entry name in the manifest
// and the script name must stay the same when either is edited.
void writePlugin(HostingTree &tree, const QString &relative, const QString &id, const QString &name)
{
    tree.write(relative + QStringLiteral("/kestrune-plugin.yaml"),
               QStringLiteral("type: capability\nid: %1\nname: %2\nversion: v\nentry: i.js\n")
                   .arg(id, name)
                   .toUtf8());
    tree.write(relative + QStringLiteral("/i.js"));
}

/// A runtime shipping the docker plugin, and a custom folder with one more plugin.
struct ListSetup
{
    ListSetup()
    {
        root = tree.makePackaged(QString(), true);
        writePlugin(tree, QStringLiteral("kestrune/plugins/docker"),
                    QStringLiteral("com.kestrune.docker"), QStringLiteral("Docker"));
        writePlugin(tree, QStringLiteral("custom/extra"), QStringLiteral("com.extra"),
                    QStringLiteral("Extra"));
        // The first folder is the shipped plugin's own, so discovery meets it twice: once through
        // the runtime and once as a custom folder. The second is the parent of the extra plugin,
        // which has to be found one level down.
        customDirs = {root + QStringLiteral("/plugins/docker"),
                      tree.path(QStringLiteral("custom"))};
    }

    // Blocks until the listing is finished. A new preferences store is built per call, so the
    // enabled marks come from what is stored at that moment. An empty fetch means there is no
    // registry to ask.
    QList<DiscoveredPlugin> list(PluginRegistryFetch fetch)
    {
        return test::await(listDiscoveredPlugins(
            tree.host, customDirs, std::make_shared<const PluginEnabledStore>(), std::move(fetch)));
    }

    HostingTree tree;
    QString root;
    QStringList customDirs;
};

// Gives text such as "com.extra enabled loaded" per plugin, joined by "; ". The order of the list
// is kept, so the comparisons also pin the order of discovery.
QString flags(const QList<DiscoveredPlugin> &plugins)
{
    QStringList parts;
    for (const DiscoveredPlugin &plugin : plugins)
        parts.append(
            QStringLiteral("%1 %2 %3")
                .arg(plugin.id(),
                     plugin.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                     plugin.loadedInRuntime ? QStringLiteral("loaded") : QStringLiteral("-")));
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestPluginList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notConfiguredAsksNothing()
    {
        ListSetup setup;
        // A fresh install disables the shipped provider plugins; a folder given twice is
        // searched once.
        QCOMPARE(flags(setup.list({})),
                 QStringLiteral("com.kestrune.docker disabled -; com.extra enabled -"));
    }

    void registryMarksLoadedPlugins_data()
    {
        QTest::addColumn<Json>("registry");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");
        // Entries without a usable id are passed over, and an id that matches no plugin on disk
        // adds nothing to the list.
        QTest::newRow("named plugins are loaded")
            << Json::parse(R"([{"plugin_id": "com.extra"}, {"name": "no id"}, {"plugin_id": null},
                               {"plugin_id": "com.unknown"}])")
            << false << QStringLiteral("com.kestrune.docker disabled -; com.extra enabled loaded");
        // One id of the wrong kind spoils the whole answer: com.extra is named properly in the
        // first entry and still ends up not loaded.
        QTest::newRow("an id that is not text")
            << Json::parse(R"([{"plugin_id": "com.extra"}, {"plugin_id": 5}])") << false
            << QStringLiteral("com.kestrune.docker disabled -; com.extra enabled -");
        QTest::newRow("request fails")
            << Json::array() << true
            << QStringLiteral("com.kestrune.docker disabled -; com.extra enabled -");
    }
    void registryMarksLoadedPlugins()
    {
        QFETCH(Json, registry);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        ListSetup setup;
        int calls = 0;
        // The lambda is a coroutine because of its co_return, so the throw surfaces when the task
        // is awaited, not at the call. Capturing locals by reference works because list() waits
        // for the result before this method goes on.
        const auto fetch = [&]() -> QCoro::Task<QList<Json>> {
            ++calls;
            if (fails)
                throw RuntimeApiException(QStringLiteral("Runtime is not running"));
            co_return QList<Json>(registry.begin(), registry.end());
        };
        QCOMPARE(flags(setup.list(fetch)), expected);
        // A failed request is not tried again within the same listing.
        QCOMPARE(calls, 1);
    }

    void registryOfTheDaemon()
    {
        ListSetup setup;
        test::FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/registry"),
                          test::FakeReply::json(Json::parse(
                              R"({"providers": [{"plugin_id": "com.extra", "status": "ok"}]})")));
        const auto client = std::make_shared<RuntimeApiClient>(createHttpClient());
        RuntimeConfig config;
        config.enabled = true;
        config.url = server.baseUrl().toString();
        config.authToken = QStringLiteral("token");
        // Here the ids come from the "providers" array of the reply, and the configured token has
        // to arrive as a bearer header.
        QCOMPARE(flags(setup.list(pluginRegistryFetch(client, config))),
                 QStringLiteral("com.kestrune.docker disabled -; com.extra enabled loaded"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.lastRequest().header("Authorization"), QByteArray("Bearer token"));

        server.setDefault("GET", QStringLiteral("/api/v1/registry"),
                          test::FakeReply::withStatus(500));
        // An error status costs the loaded mark but not the listing. This is the second request
        // the server sees.
        QCOMPARE(flags(setup.list(pluginRegistryFetch(client, config))),
                 QStringLiteral("com.kestrune.docker disabled -; com.extra enabled -"));

        // Not configured: nothing is asked.
        config.authToken = QStringLiteral("  ");
        // A token made of blanks counts as missing even though the config is enabled and has a
        // URL, so the fetch is empty. The request count below therefore stays at two.
        QVERIFY(!pluginRegistryFetch(client, config));
        QCOMPARE(server.requests().size(), 2);
    }

    void containerEntry()
    {
        ListSetup setup;
        Container container;
        // The host is overridden before the provider is first read, so discovery runs on the test
        // tree. The custom folder comes from its store here, not from the setup's list.
        container.overrideWithValue(embeddedRuntimeHostProvider, setup.tree.host);
        test::await(CustomPluginDirsStore().add(setup.tree.path(QStringLiteral("custom"))));
        QCOMPARE(flags(test::await(container.future(pluginDiscoveryProvider))),
                 QStringLiteral("com.kestrune.docker disabled -; com.extra enabled -"));

        test::await(PluginEnabledStore().setEnabled(QStringLiteral("com.kestrune.docker"), true));
        // The preference was changed through a separate store object, so the provider is
        // invalidated before it is read again.
        container.invalidate(pluginDiscoveryProvider);
        QCOMPARE(flags(test::await(container.future(pluginDiscoveryProvider))),
                 QStringLiteral("com.kestrune.docker enabled -; com.extra enabled -"));
    }

    void runtimeMissingFailsTheList()
    {
        HostingTree tree;
        // With a bare tree and an empty PATH there is no runtime to find. The listing must then
        // throw and not return an empty list, which would look like an install without plugins.
        tree.setEnv(QStringLiteral("PATH"), QString());
        QVERIFY_THROWS_EXCEPTION(
            StateError, test::await(listDiscoveredPlugins(
                            tree.host, {}, std::make_shared<const PluginEnabledStore>(), {})));
    }
};

KESTRUNE_TEST(TestPluginList)
#include "tst_plugin_list.moc"
