/*
 * Tests how plugin folders are loaded one at a time and discovered over several roots. Real
 * folders, manifests and symbolic links are built in a temporary tree, and the results are
 * compared by status, error text and path. The cases for a single plugin settle which entry paths
 * are accepted. Those for discovery settle the search order, duplicate ids, sorting and link
 * cycles.
 */
#include "await.h"
#include "core/plugins/plugin_discovery.h"
#include "plugin_tree.h"
#include "test_main.h"

using namespace kestrune;
using kestrune::test::PluginTree;

namespace {

// Keeps the order of the list, so a comparison also checks the sorting.
QStringList names(const QList<DiscoveredPlugin> &plugins)
{
    QStringList result;
    for (const DiscoveredPlugin &plugin : plugins)
        result.append(plugin.manifest.name);
    return result;
}

DiscoveredPlugin load(const QString &dir)
{
    return test::await(PluginDiscovery().loadPlugin(dir));
}

} // namespace

class TestPluginDiscovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsOnePlugin()
    {
        PluginTree tree;
        const QString dir = tree.plugin(QStringLiteral("docker"), QStringLiteral("com.d"),
                                        QStringLiteral("Docker"), true, QStringLiteral("provider"));
        const DiscoveredPlugin plugin = load(dir);
        QCOMPARE(plugin.status, PluginDiscoveryStatus::valid);
        QCOMPARE(plugin.id(), QStringLiteral("com.d"));
        QCOMPARE(plugin.directory, dir);
        QCOMPARE(plugin.manifestPath, dir + QStringLiteral("/kestrune-plugin.yaml"));
        QCOMPARE(plugin.entryPath, dir + QStringLiteral("/index.js"));
        QCOMPARE(plugin.error, std::nullopt);
        QVERIFY(plugin.enabled);
        QVERIFY(!plugin.loadedInRuntime);

        // The first argument sets enabled and the second loadedInRuntime. An argument of nullopt
        // keeps the old value: the copy is already disabled and stays so in the next check.
        const DiscoveredPlugin copy = plugin.copyWith(false, true);
        QVERIFY(!copy.enabled && copy.loadedInRuntime);
        QCOMPARE(copy.copyWith(std::nullopt).enabled, false);
    }

    void entryRules_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The error repeats the entry as the manifest spells it, not the path it resolves to.
        const QString escapes =
            QStringLiteral("Bad state: Plugin entry escapes plugin directory: ");
        QTest::newRow("parent reference")
            << "../outside.js" << int(PluginDiscoveryStatus::invalidManifest)
            << escapes + "../outside.js";
        // The folder name pluginX begins with "plugin", so comparing bare path prefixes would take
        // this file for one inside the plugin. The comparison must respect the folder boundary.
        QTest::newRow("sibling sharing the name's start")
            << "../pluginX/index.js" << int(PluginDiscoveryStatus::invalidManifest)
            << escapes + "../pluginX/index.js";
        QTest::newRow("absolute") << "/etc/passwd" << int(PluginDiscoveryStatus::invalidManifest)
                                  << escapes + "/etc/passwd";
        // The folder lib is never created. The entry is valid because lib/.. is removed from the
        // text, leaving main.js, before the disk is consulted.
        QTest::newRow("down and back inside")
            << "lib/../main.js" << int(PluginDiscoveryStatus::valid) << QString();
        QTest::newRow("missing file")
            << "dist/none.js" << int(PluginDiscoveryStatus::missingEntry) << QString();
        // Something exists at this path, but a folder does not count as an entry script.
        QTest::newRow("a folder") << "dist" << int(PluginDiscoveryStatus::missingEntry)
                                  << QString();
        // Links are followed: the text stays inside, the file it names does not.
        QTest::newRow("file linked outside")
            << "outside.js" << int(PluginDiscoveryStatus::invalidManifest)
            << escapes + "outside.js";
        QTest::newRow("folder linked outside")
            << "linked/index.js" << int(PluginDiscoveryStatus::invalidManifest)
            << escapes + "linked/index.js";
        // The folder part is resolved through its link even though the file does not exist, and
        // leaving the plugin folder outranks a missing file. The status is therefore
        // invalidManifest and not missingEntry.
        QTest::newRow("missing file in a folder linked outside")
            << "linked/none.js" << int(PluginDiscoveryStatus::invalidManifest)
            << escapes + "linked/none.js";
        QTest::newRow("link to a file inside")
            << "alias.js" << int(PluginDiscoveryStatus::valid) << QString();
    }
    void entryRules()
    {
        QFETCH(QString, entry);
        QFETCH(int, status);
        QFETCH(QString, error);
        PluginTree tree;
        // This folder lies beside the plugin. It is both the sibling with the similar name and the
        // target of the two links that lead outside.
        tree.write(QStringLiteral("pluginX/index.js"));
        tree.write(QStringLiteral("plugin/main.js"));
        tree.mkdir(QStringLiteral("plugin/dist"));
        QVERIFY(QFile::link(tree.path(QStringLiteral("pluginX/index.js")),
                            tree.path(QStringLiteral("plugin/outside.js"))));
        QVERIFY(QFile::link(tree.path(QStringLiteral("pluginX")),
                            tree.path(QStringLiteral("plugin/linked"))));
        // A relative link target is resolved from the folder that holds the link, so alias.js
        // leads to plugin/main.js.
        QVERIFY(
            QFile::link(QStringLiteral("main.js"), tree.path(QStringLiteral("plugin/alias.js"))));
        tree.write(QStringLiteral("plugin/kestrune-plugin.yaml"),
                   QStringLiteral("type: capability\nid: p\nname: P\nversion: v\nentry: '%1'\n")
                       .arg(entry)
                       .toUtf8());
        const DiscoveredPlugin plugin = load(tree.path(QStringLiteral("plugin")));
        // The status travels through the data table as an int, so both sides are compared as ints.
        QCOMPARE(int(plugin.status), status);
        QCOMPARE(plugin.error.value_or(QString()), error);
        if (plugin.status == PluginDiscoveryStatus::invalidManifest) {
            // A rejected plugin carries the placeholder manifest and no entry path, yet
            // manifestPath still tells which file was refused.
            QCOMPARE(plugin.manifest, PluginManifest::invalidPlaceholder());
            QVERIFY(plugin.entryPath.isEmpty());
            QCOMPARE(plugin.manifestPath, tree.path(QStringLiteral("plugin/kestrune-plugin.yaml")));
        }
    }

    void missingManifest()
    {
        PluginTree tree;
        const QString dir = tree.mkdir(QStringLiteral("empty"));
        // A folder without a manifest does not make the load throw; the failure comes back in the
        // result's error field.
        QCOMPARE(load(dir).error,
                 std::optional<QString>(QStringLiteral("Bad state: Missing manifest at ") + dir +
                                        QStringLiteral("/kestrune-plugin.yaml")));
    }

    void discoverOverRoots()
    {
        PluginTree tree;
        // First root: a valid plugin, an invalid one, a nested plugin.
        tree.plugin(QStringLiteral("a/beta"), QStringLiteral("com.same"), QStringLiteral("beta"));
        tree.write(QStringLiteral("a/broken/kestrune-plugin.yaml"), "type: capability\nid: x\n");
        tree.plugin(QStringLiteral("a/group/deeper/zed"), QStringLiteral("com.zed"),
                    QStringLiteral("Zed"), false);
        // Second root: the same id again, another invalid plugin, a mixed-case name.
        tree.plugin(QStringLiteral("b/again"), QStringLiteral("com.same"), QStringLiteral("Again"));
        tree.write(QStringLiteral("b/bad/kestrune-plugin.yaml"), "- not a mapping\n");
        tree.plugin(QStringLiteral("b/alpha"), QStringLiteral("com.alpha"),
                    QStringLiteral("alpha"));
        // Third root is itself a plugin: its subfolders are not searched.
        tree.plugin(QStringLiteral("c"), QStringLiteral("com.self"), QStringLiteral("Self"));
        tree.plugin(QStringLiteral("c/inner"), QStringLiteral("com.inner"),
                    QStringLiteral("Inner"));

        // The path helper strips the slash from "a/", so the first root is passed twice, and its
        // plugins must still appear once. The root that does not exist is skipped without failing
        // the rest.
        const QList<DiscoveredPlugin> plugins = test::await(PluginDiscovery().discover(
            {tree.path(QStringLiteral("a")), tree.path(QStringLiteral("b")),
             tree.path(QStringLiteral("a/")), tree.path(QStringLiteral("c")),
             tree.path(QStringLiteral("missing"))}));
        // Plain code-unit order: upper case before lower case.
        QCOMPARE(names(plugins), QStringList({QStringLiteral("Invalid manifest"),
                                              QStringLiteral("Self"), QStringLiteral("Zed"),
                                              QStringLiteral("alpha"), QStringLiteral("beta")}));
        QCOMPARE(plugins[0].directory, tree.path(QStringLiteral("a/broken")));
        QCOMPARE(plugins[0].error,
                 std::optional<QString>(QStringLiteral(
                     "FormatException: Missing or invalid \"name\" in plugin manifest")));
        // Zed was written without its script: a plugin with a missing entry is still listed, with
        // a status that says so.
        QCOMPARE(plugins[2].status, PluginDiscoveryStatus::missingEntry);
        QCOMPARE(plugins[4].directory, tree.path(QStringLiteral("a/beta")));
    }

    void linkCycleEnds()
    {
        PluginTree tree;
        tree.plugin(QStringLiteral("root/sub/p"), QStringLiteral("com.p"), QStringLiteral("P"));
        // The first link leads from inside sub back up to root and the second from root down to
        // sub, so p can be reached by endless paths such as root/sub/loop/sub/p. The search must
        // recognise folders it has already visited, or it would not end and would report p more
        // than once.
        QVERIFY(QFile::link(tree.path(QStringLiteral("root")),
                            tree.path(QStringLiteral("root/sub/loop"))));
        QVERIFY(QFile::link(tree.path(QStringLiteral("root/sub")),
                            tree.path(QStringLiteral("root/back"))));
        const QStringList dirs =
            test::await(PluginDiscovery::findManifestDirs(tree.path(QStringLiteral("root"))));
        QCOMPARE(dirs.size(), 1);
        // Only the end of the path is checked, since p may be reached directly or through a link.
        QVERIFY(dirs.first().endsWith(QLatin1String("/p")));

        // A link to a plugin folder outside the root is followed.
        tree.plugin(QStringLiteral("outside/q"), QStringLiteral("com.q"), QStringLiteral("Q"));
        QVERIFY(QFile::link(tree.path(QStringLiteral("outside/q")),
                            tree.path(QStringLiteral("root/q"))));
        // The two results are p, found once despite the cycle, and q, reached through its link.
        QCOMPARE(
            test::await(PluginDiscovery().discover({tree.path(QStringLiteral("root"))})).size(), 2);
    }

    // A path that does not exist and one that names a plain file both give an empty list, not an
    // error.
    void findManifestDirsOfNothing()
    {
        PluginTree tree;
        QVERIFY(test::await(PluginDiscovery::findManifestDirs(tree.path(QStringLiteral("none"))))
                    .isEmpty());
        const QString file = tree.write(QStringLiteral("file"));
        QVERIFY(test::await(PluginDiscovery::findManifestDirs(file)).isEmpty());
    }
};

KESTRUNE_TEST(TestPluginDiscovery)
#include "tst_plugin_discovery.moc"
