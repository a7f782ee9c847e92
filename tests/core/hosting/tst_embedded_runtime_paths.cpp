/*
 * Exercises how the runtime's folder, its Node interpreter and its env file candidates are found
 * for a given host. A case builds a temporary tree, points the executable folder, working folder
 * and environment variables into it, then awaits EmbeddedRuntimePaths on tree.host and compares
 * the paths. Expected failures go through resolveError, which turns the thrown StateError into
 * text for comparison with the message constants. Taken together, the cases fix the order of the
 * search: a packaged root comes first, then an interpreter on the system, then a repository. Each
 * case makes its own tree, so no state passes from one to another.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/hosting/embedded_runtime_paths.h"
#include "hosting_tree.h"
#include "test_main.h"

using namespace kestrune;
using kestrune::test::HostingTree;

namespace {

// Compared word for word with the thrown message, so a change of wording in the resolver has to be
// repeated here. This one is expected once a packaged root was found but holds no interpreter.
const QString bundledMissing = QStringLiteral(
    "Bundled Node.js is missing from the app. Run client/tool/bundle_runtime.sh for this "
    "platform, then rebuild.");
// Expected when there is no packaged root and neither PATH nor the lookup gives an interpreter.
const QString nodeMissing =
    QStringLiteral("Node.js not found. Install Node 20+ to run the embedded Kestrune runtime.");
// Expected when an interpreter was found but the search for a repository ended without one.
const QString runtimeMissing = QStringLiteral(
    "Kestrune runtime not found. Run \"npm run build\" from the repo root, or bundle the "
    "runtime for release builds.");

// Gives the message of the StateError that resolve throws. Exceptions of other types are not
// caught here and so fail the calling test.
QString resolveError(HostingTree &tree)
{
    try {
        test::await(EmbeddedRuntimePaths::resolve(tree.host));
    } catch (const StateError &error) {
        return error.message();
    }
    // Differs from the three messages, so an unexpected success shows up as a plain mismatch in
    // QCOMPARE.
    return QStringLiteral("<resolved>");
}

/// A PATH whose one folder holds a "node".
QString pathWithNode(HostingTree &tree)
{
    // The colons around the folder add empty entries: "::/t/sysnode:" splits into two empty ones,
    // the folder and another empty one. Cases that use this PATH therefore also require the
    // resolver to get past empty entries.
    tree.write(QStringLiteral("sysnode/node"));
    return QStringLiteral("::") + tree.path(QStringLiteral("sysnode")) + QStringLiteral(":");
}

// Builds a path that lies exactly depth folders below base: nested("deep", 2) gives "deep/d0/d1",
// and a depth of 0 gives base itself. It only forms the string; callers create the folders with
// tree.mkdir.
QString nested(const QString &base, int depth)
{
    QString path = base;
    for (int i = 0; i < depth; ++i)
        path += QStringLiteral("/d%1").arg(i);
    return path;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestEmbeddedRuntimePaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void packagedRootWithItsOwnNode()
    {
        HostingTree tree;
        const QString root = tree.makePackaged(QString(), true);
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        QCOMPARE(paths.rootDir, root);
        QVERIFY(paths.isPackaged);
        QCOMPARE(paths.nodeExecutable, root + QStringLiteral("/node/bin/node"));
        QCOMPARE(paths.entryScript, root + QStringLiteral("/runtime/dist/index.js"));
        // Configuration and data belong to the application data folder even for a packaged root,
        // so nothing is expected to be written next to the shipped files.
        QCOMPARE(paths.configPath, tree.supportDir() + QStringLiteral("/kestruned.yaml"));
        QCOMPARE(paths.dataDir, tree.supportDir() + QStringLiteral("/data"));
        // No plugin folder was created in this tree, and that gives an empty list instead of an
        // error.
        QVERIFY(paths.pluginDirs.isEmpty());
        // Only the application data folder is created.
        QVERIFY(!QFileInfo::exists(paths.dataDir));
        QVERIFY(!QFileInfo::exists(paths.configPath));
    }

    void packagedRootInsideAnApplicationBundle()
    {
        HostingTree tree;
        // The packaged root is not beside the executable here. From Contents/MacOS the resolver
        // has to go up to Contents and then down into Resources/kestrune.
        tree.write(
            QStringLiteral("Kestrune.app/Contents/Resources/kestrune/runtime/dist/index.js"));
        // The interpreter is node/node.exe instead of node/bin/node, so both layouts have to be
        // recognised.
        tree.write(QStringLiteral("Kestrune.app/Contents/Resources/kestrune/node/node.exe"));
        tree.setExecutableDir(tree.mkdir(QStringLiteral("Kestrune.app/Contents/MacOS")));
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        QCOMPARE(paths.rootDir,
                 tree.path(QStringLiteral("Kestrune.app/Contents/Resources/kestrune")));
        QCOMPARE(paths.nodeExecutable, paths.rootDir + QStringLiteral("/node/node.exe"));
    }

    void packagedRootWithoutNodeNeverFallsBack()
    {
        HostingTree tree;
        tree.makePackaged(QString(), false);
        // Each possible way out is offered at once: a repository as working folder, a node on
        // PATH, the repository variable and an answer from the lookup. A packaged root must still
        // fail, so that an incomplete bundle is reported and not hidden by whatever the machine
        // has installed.
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        tree.setEnv(QStringLiteral("PATH"), pathWithNode(tree));
        tree.setEnv(QStringLiteral("KESTRUNE_REPO_ROOT"), tree.path(QStringLiteral("repo")));
        tree.setWhichNode(QStringLiteral("/usr/bin/node"));
        QCOMPARE(resolveError(tree), bundledMissing);
    }

    void noNodeAnywhere()
    {
        HostingTree tree;
        // PATH names a folder that exists but has no node in it, so the search runs and comes back
        // with nothing.
        tree.setEnv(QStringLiteral("PATH"), tree.mkdir(QStringLiteral("empty")));
        QCOMPARE(resolveError(tree), nodeMissing);
        // The interpreter is looked for before any repository.
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        QCOMPARE(resolveError(tree), nodeMissing);
    }

    void noRepository()
    {
        HostingTree tree;
        // With an interpreter available the resolver gets past its first check, and the error is
        // now about the repository.
        tree.setEnv(QStringLiteral("PATH"), pathWithNode(tree));
        QCOMPARE(resolveError(tree), runtimeMissing);
    }

    void systemNode_data()
    {
        QTest::addColumn<QString>("whichAnswer");
        QTest::addColumn<bool>("onPath");
        // Holds either a path relative to the tree or an absolute one. The tree does not exist yet
        // when the rows are made, so the test slot joins the relative ones to it.
        QTest::addColumn<QString>("expected");
        QTest::newRow("PATH entry") << QString() << true << QStringLiteral("sysnode/node");
        QTest::newRow("PATH wins over lookup")
            << QStringLiteral("/elsewhere/node") << true << QStringLiteral("sysnode/node");
        // The lookup's output may have several lines and blanks. The first line, "  /opt/a/node ",
        // is trimmed to "/opt/a/node" and the second is ignored.
        QTest::newRow("lookup, first line") << QStringLiteral("  /opt/a/node \n/opt/b/node\n")
                                            << false << QStringLiteral("/opt/a/node");
    }
    void systemNode()
    {
        QFETCH(QString, whichAnswer);
        QFETCH(bool, onPath);
        QFETCH(QString, expected);
        HostingTree tree;
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        tree.setEnv(QStringLiteral("PATH"), onPath ? pathWithNode(tree) : QString());
        tree.setWhichNode(whichAnswer);
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        // A leading slash marks an answer of the lookup, which is compared unchanged;
        // "sysnode/node" is first joined to the tree.
        QCOMPARE(paths.nodeExecutable,
                 expected.startsWith(QLatin1Char('/')) ? expected : tree.path(expected));
        QVERIFY(!paths.isPackaged);
        QCOMPARE(paths.rootDir, tree.path(QStringLiteral("repo")));
    }

    void repositorySearch_data()
    {
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QString>("currentDir");
        QTest::addColumn<QString>("repoRootVariable");
        // An empty value means that no repository may be found and the runtimeMissing error is
        // due.
        QTest::addColumn<QString>("expected");
        QTest::newRow("working folder's ancestor")
            << QStringLiteral("repo") << QStringLiteral("repo/a/b/c") << QString()
            << QStringLiteral("repo");
        // None of the working folder's ancestors is the repository. Going up from w/client/a/b
        // reaches w, whose child kestrune-runtime is then accepted.
        QTest::newRow("only a kestrune-runtime sibling")
            << QStringLiteral("w/kestrune-runtime") << QStringLiteral("w/client/a/b") << QString()
            << QStringLiteral("w/kestrune-runtime");
        // The working folder "work" does not lie under "named", so the variable alone leads to the
        // root.
        QTest::newRow("variable names the root")
            << QStringLiteral("named") << QStringLiteral("work") << QStringLiteral("named")
            << QStringLiteral("named");
        QTest::newRow("variable with a blank is not trimmed and is ignored")
            << QStringLiteral("named") << QStringLiteral("named/x") << QStringLiteral("named ")
            << QStringLiteral("named");
        // Together with the next row this fixes the limit: the working folder and 14 parents are
        // examined, 15 folders in all. From deep/d0/.../d13 the last one is "deep"; one level
        // further down it is out of reach.
        QTest::newRow("14 levels up is found")
            << QStringLiteral("deep") << nested(QStringLiteral("deep"), 14) << QString()
            << QStringLiteral("deep");
        QTest::newRow("15 levels up is too far")
            << QStringLiteral("deep") << nested(QStringLiteral("deep"), 15) << QString()
            << QString();
    }
    void repositorySearch()
    {
        QFETCH(QString, repo);
        QFETCH(QString, currentDir);
        QFETCH(QString, repoRootVariable);
        QFETCH(QString, expected);
        HostingTree tree;
        tree.makeRepo(repo);
        tree.setCurrentDir(tree.mkdir(currentDir));
        if (!repoRootVariable.isEmpty())
            tree.setEnv(QStringLiteral("KESTRUNE_REPO_ROOT"), tree.path(repoRootVariable));
        // The interpreter is looked for first, so without this PATH the rows would end in
        // nodeMissing before the repository search began.
        tree.setEnv(QStringLiteral("PATH"), pathWithNode(tree));
        if (expected.isEmpty()) {
            QCOMPARE(resolveError(tree), runtimeMissing);
            return;
        }
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        QCOMPARE(paths.rootDir, tree.path(expected));
    }

    void packagedSearchLimit_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        // The packaged root lies at app/kestrune, so it is found once the search reaches "app".
        // From app/d0/.../d6 that is the eighth folder examined, counting the executable's own,
        // and the last one allowed.
        QTest::newRow("7 levels below") << 7 << true;
        QTest::newRow("8 levels below") << 8 << false;
    }
    void packagedSearchLimit()
    {
        QFETCH(int, depth);
        QFETCH(bool, found);
        HostingTree tree;
        tree.makePackaged(QStringLiteral("app"), true);
        tree.setExecutableDir(tree.mkdir(nested(QStringLiteral("app"), depth)));
        // With an empty PATH the row beyond the limit ends in nodeMissing, which shows that the
        // packaged root was not seen. Had it been seen, its own node would have been used.
        tree.setEnv(QStringLiteral("PATH"), QString());
        if (found)
            QVERIFY(test::await(EmbeddedRuntimePaths::resolve(tree.host)).isPackaged);
        else
            QCOMPARE(resolveError(tree), nodeMissing);
    }

    void pluginDirsInFixedOrder()
    {
        HostingTree tree;
        const QString root = tree.makePackaged(QString(), true);
        // Created in an order unlike the expected one, so the result cannot simply follow creation
        // or the alphabet. The folder "custom" is missing from the expected list because only
        // known plugin names are taken.
        for (const char *name : {"webhook-notifier", "docker", "tuya", "custom", "kubernetes"})
            tree.mkdir(QStringLiteral("kestrune/plugins/") + QLatin1String(name));
        tree.write(QStringLiteral("kestrune/plugins/proxmox")); // a file, not a folder
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        QCOMPARE(paths.pluginDirs,
                 QStringList({root + QStringLiteral("/plugins/tuya"),
                              root + QStringLiteral("/plugins/docker"),
                              root + QStringLiteral("/plugins/kubernetes"),
                              root + QStringLiteral("/plugins/webhook-notifier")}));
    }

    void envFileCandidatesInPriorityOrder()
    {
        HostingTree tree;
        // A packaged root that is also a repository with its own .env, found from the
        // executable's folder.
        const QString packaged = tree.makePackaged(QStringLiteral("pkg"), true);
        tree.write(QStringLiteral("pkg/kestrune/package.json"));
        tree.write(QStringLiteral("pkg/kestrune/.env"));
        tree.setExecutableDir(tree.mkdir(QStringLiteral("pkg/bin")));
        tree.setCurrentDir(tree.makeRepo(QStringLiteral("repo")));
        // The value is trimmed and its path cleaned: the blanks go and "x/../secrets.env" becomes
        // "secrets.env". This case never writes that file, so a candidate is listed without having
        // to exist.
        tree.setEnv(QStringLiteral("KESTRUNE_ENV_FILE"),
                    QStringLiteral("  ") + tree.path(QStringLiteral("x/../secrets.env ")));
        // The order is the named file, the application data folder, the working folder's
        // repository and last the one found from the executable. Code that merges these files
        // depends on it, because later ones win there.
        QCOMPARE(test::await(EmbeddedRuntimePaths::envFileCandidates(tree.host)),
                 QStringList({tree.path(QStringLiteral("secrets.env")),
                              tree.supportDir() + QStringLiteral("/.env"),
                              tree.path(QStringLiteral("repo/.env")),
                              packaged + QStringLiteral("/.env")}));

        // Naming the support file itself lists it once.
        tree.setEnv(QStringLiteral("KESTRUNE_ENV_FILE"),
                    tree.supportDir() + QStringLiteral("/.env"));
        // An empty variable names no repository. With the working folder moved outside "repo" as
        // well, repo/.env drops out of the list.
        tree.setEnv(QStringLiteral("KESTRUNE_REPO_ROOT"), QString());
        tree.setCurrentDir(tree.mkdir(QStringLiteral("elsewhere")));
        QCOMPARE(test::await(EmbeddedRuntimePaths::envFileCandidates(tree.host)),
                 QStringList({tree.supportDir() + QStringLiteral("/.env"),
                              packaged + QStringLiteral("/.env")}));
    }
};

// The class is declared in a .cpp file, so the moc output included below is what supplies its
// Q_OBJECT code.
KESTRUNE_TEST(TestEmbeddedRuntimePaths)
#include "tst_embedded_runtime_paths.moc"
