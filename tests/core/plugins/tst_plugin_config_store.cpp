/*
 * Tests how plugin settings are read from and saved to the plugins.config section of
 * kestruned.yaml. Each test works on its own temporary tree, mostly by writing raw YAML, loading
 * it through the store and comparing the result as compact JSON. Saves go through a config writer
 * that the store gets from a factory, and are checked either by loading again or by parsing the
 * file directly. Damaged files are followed through their move aside, the log entry and the next
 * save.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/common/yaml_values.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/hosting/embedded_runtime_config_writer.h"
#include "core/hosting/hosting_tree.h"
#include "core/hosting/plugin_config_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/logging/kestrune_logger.h"
#include "core/storage/stored_file.h"
#include "in_memory_secure_storage.h"
#include "stderr_capture.h"
#include "test_main.h"

#include <QHostAddress>

using namespace kestrune;

/// Json values compared by their compact text, which keeps number kinds apart.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))
using kestrune::test::HostingTree;

namespace {

// A file that cannot be opened gives a marker text, so a comparison can tell it from an empty
// file.
QByteArray readStoreFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Creates the folder first and replaces earlier content. A failed QVERIFY returns from this helper
// only, not from the test that called it.
void writeStoreFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

/// A store over a packaged runtime in a temporary tree, saving through a writer with an
/// in-memory keychain and no network.
struct Setup
{
    Setup()
    {
        tree.makePackaged(QString(), true);
        configPath = tree.supportDir() + QStringLiteral("/kestruned.yaml");
    }
    PluginConfigStore store() const
    {
        const EmbeddedRuntimeHost host = tree.host;
        // The lambda holds its own copy of the host, so it does not depend on the local variable.
        // Each call builds a new writer with a new keychain, so nothing kept there passes from one
        // writer to the next.
        return PluginConfigStore(host, [host] {
            return EmbeddedRuntimeConfigWriter(
                std::make_shared<const PluginEnabledStore>(),
                std::make_shared<const ServerModeStore>(),
                std::make_shared<BootstrapAuthTokenStore>(
                    std::make_shared<test::InMemorySecureStorage>()),
                [] { return QList<QList<QHostAddress>>(); }, host);
        });
    }
    // Parses the file without going through the store, so it shows what a save put on disk and not
    // what a load makes of it.
    Json configSection() const
    {
        return yaml::parse(QString::fromUtf8(readStoreFile(configPath)))["plugins"]["config"];
    }

    HostingTree tree;
    QString configPath;
};

} // namespace

class TestPluginConfigStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsWithoutAFile()
    {
        Setup setup;
        const PluginConfigStore store = setup.store();
        QCOMPARE_JSON(test::await(store.loadAll()),
                      Json::parse(R"({"com.veltora.tuya": {"poll_interval_seconds": 30}})"));
        QCOMPARE_JSON(test::await(store.loadPlugin(QStringLiteral("com.veltora.tuya"))),
                      Json::parse(R"({"poll_interval_seconds": 30})"));
        // A plugin with neither saved nor default settings gives an empty object, not an error.
        QCOMPARE_JSON(test::await(store.loadPlugin(QStringLiteral("com.other"))), Json::object());
    }

    void filesWithoutSettingsReadAsDefaults_data()
    {
        // Each row is readable YAML in which the way to the settings stops at another point: no
        // document, a scalar for plugins, no config key, an empty map, or a list in place of the
        // map. An empty map counts as no settings at all, so it also brings the defaults.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("plugins not a map") << QByteArray("plugins: 3\n");
        QTest::newRow("no config") << QByteArray("plugins:\n  dirs:\n");
        QTest::newRow("config empty") << QByteArray("plugins:\n  config: {}\n");
        QTest::newRow("config a list") << QByteArray("plugins:\n  config: [a]\n");
    }
    void filesWithoutSettingsReadAsDefaults()
    {
        QFETCH(QByteArray, content);
        Setup setup;
        writeStoreFile(setup.configPath, content);
        QCOMPARE_JSON(test::await(setup.store().loadAll()), PluginConfigStore::defaultSettings());
    }

    // A hand edit gone wrong must not lock the daemon out: the file reads as the defaults
    // once moved aside whole (as it is, even one too large to read), and a save then writes
    // a sound file. Each damage is kept once.
    void damagedFileIsMovedAsideAndReadsAsTheDefaults_data()
    {
        // The reason is text that the log must contain next to the path of the moved file.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("typo") << QByteArray("plugins:\n  config:\n    com.a: {x: 1\n")
                              << QStringLiteral("end of map flow not found");
        QTest::newRow("a list") << QByteArray("- a\n") << QStringLiteral("not a YAML mapping");
        QTest::newRow("not UTF-8") << QByteArray("plugins: \xff\xfe\n") << QString();
        QByteArray nodes("plugins:\n  config:\n    com.a: [");
        // The loop adds 120,000 elements and the closing "1" one more, so a single flat list of
        // 120,001 values breaks the limit by number of nodes, not by depth.
        for (int i = 0; i < 120'000; ++i)
            nodes += "1,";
        nodes += "1]\n";
        QTest::newRow("over the node limit") << nodes << QString();
        QByteArray huge("plugins:\n  config:\n    com.a: '");
        // The filler alone is as long as the limit, so the text around it pushes the file over
        // whatever value the limit has.
        huge += QByteArray(int(yaml::maxDocumentBytes), 'x');
        huge += "'\n";
        QTest::newRow("over the size limit") << huge << QStringLiteral("larger than");
    }
    void damagedFileIsMovedAsideAndReadsAsTheDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Setup setup;
        const QString damaged = setup.configPath + QStringLiteral(".damaged");
        writeStoreFile(setup.configPath, content);
        const PluginConfigStore store = setup.store();

        // The capture has to start before the load, since the load is what logs the move.
        test::StderrCapture log;
        QCOMPARE_JSON(test::await(store.loadAll()), PluginConfigStore::defaultSettings());
        QCOMPARE(readStoreFile(damaged), content);
        if (KestruneLogger::printsEntries()) {
            const QString text = log.text();
            QVERIFY2(text.contains(damaged) && text.contains(reason), qPrintable(text));
        }
        // Read again before anything replaced it: nothing more to keep.
        QCOMPARE_JSON(test::await(store.loadAll()), PluginConfigStore::defaultSettings());
        // The first load took the file away from its path, so the second finds nothing there to
        // move and no numbered copy appears.
        QVERIFY(!QFile::exists(damaged + QStringLiteral("-2")));

        // The same damage is put back, and this time a save is the first to meet it. The name
        // .damaged is taken, so the copy gets the suffix -2, and the new file holds the defaults
        // plus com.b.
        writeStoreFile(setup.configPath, content);
        test::await(store.savePlugin(QStringLiteral("com.b"), Json{{"k", 1}}));
        QCOMPARE(readStoreFile(damaged + QStringLiteral("-2")), content);
        Json expected = PluginConfigStore::defaultSettings();
        expected["com.b"] = Json{{"k", 1}};
        QCOMPARE_JSON(test::await(store.loadAll()), expected);
        // The saved file is sound, so loading it moves nothing aside.
        QVERIFY(!QFile::exists(damaged + QStringLiteral("-3")));
    }

    // The quoted '5' must stay a string while the bare 5 stays a number. The default entry is
    // absent from the result: once the file has settings of its own, defaults are not mixed in.
    void readsKinds()
    {
        Setup setup;
        writeStoreFile(setup.configPath,
                       "plugins:\n  config:\n    com.a:\n      n: 5\n      r: 0.5\n"
                       "      b: true\n      s: '5'\n    com.b: 7\n");
        const PluginConfigStore store = setup.store();
        QCOMPARE_JSON(
            test::await(store.loadAll()),
            Json::parse(R"({"com.a": {"n": 5, "r": 0.5, "b": true, "s": "5"}, "com.b": 7})"));
        // An entry that is not a map reads as no settings.
        QCOMPARE_JSON(test::await(store.loadPlugin(QStringLiteral("com.b"))), Json::object());
    }

    void saveReplacesTheWholeEntry()
    {
        Setup setup;
        const PluginConfigStore store = setup.store();
        // The first save starts from the defaults, so the section then holds the default entry and
        // com.a with three keys. The second save drops poll_interval_seconds in favour of region,
        // and the third leaves com.a with host alone, without token and port.
        test::await(store.savePlugin(
            QStringLiteral("com.a"),
            Json::parse(R"({"host": "10.0.0.2", "token": "-abc", "port": 8123})")));
        test::await(store.savePlugin(QStringLiteral("com.veltora.tuya"),
                                     Json::parse(R"({"region": "eu"})")));
        test::await(store.savePlugin(QStringLiteral("com.a"), Json::parse(R"({"host": "h"})")));
        QCOMPARE_JSON(
            setup.configSection(),
            Json::parse(R"({"com.veltora.tuya": {"region": "eu"}, "com.a": {"host": "h"}})"));
        QCOMPARE_JSON(test::await(store.loadPlugin(QStringLiteral("com.a"))),
                      Json::parse(R"({"host": "h"})"));
    }

    void settingWithLeadingDashSurvivesTheNextSave()
    {
        Setup setup;
        const PluginConfigStore store = setup.store();
        // A bare "-" or "?" has a meaning of its own in YAML, so both must be written in a form
        // that reads back as a string. The second save exercises this, because it has to carry
        // com.a over from the file written by the first.
        test::await(
            store.savePlugin(QStringLiteral("com.a"), Json::parse(R"({"sep": "-", "q": "?"})")));
        test::await(store.savePlugin(QStringLiteral("com.b"), Json::parse(R"({"x": 1})")));
        QCOMPARE_JSON(setup.configSection(),
                      Json::parse(R"({"com.veltora.tuya": {"poll_interval_seconds": 30},
                                 "com.a": {"sep": "-", "q": "?"}, "com.b": {"x": 1}})"));
    }

    void withoutARuntime()
    {
        // The tree is not made into a packaged runtime and PATH is emptied, so no Node.js can be
        // found. Loading works without it, while saving throws a StateError.
        HostingTree tree;
        tree.setEnv(QStringLiteral("PATH"), QString());
        const PluginConfigStore store(tree.host);
        QCOMPARE_JSON(test::await(store.loadAll()), PluginConfigStore::defaultSettings());
        try {
            test::await(store.savePlugin(QStringLiteral("com.a"), Json::object()));
            // Reached only if the save did not throw; without it a silent success would pass the
            // test.
            QFAIL("saved without a runtime");
        } catch (const StateError &error) {
            QVERIFY(error.message().startsWith(QLatin1String("Node.js not found")));
        }
    }
};

KESTRUNE_TEST(TestPluginConfigStore)
#include "tst_plugin_config_store.moc"
