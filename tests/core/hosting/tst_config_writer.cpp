/*
 * Checks the YAML configuration that EmbeddedRuntimeConfigWriter leaves on disk and the scalar
 * quoting beneath it. Most tests put small input files into a host tree, run write() to its end
 * through test::await, then look at the result as exact bytes where layout matters, or parsed
 * again where meaning matters. Setup ties the parts together: its tree gives the paths, and its
 * one in-memory keychain is shared by the writers it makes, so a test can inspect the token
 * afterwards. Input files have to be in place before write() runs. The last two tests call the
 * quoting and rendering functions directly, without a tree.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/common/yaml_values.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/hosting/embedded_runtime_config_writer.h"
#include "core/hosting/kestruned_yaml.h"
#include "core/hosting/plugin_config_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/runtime/installation_settings.h"
#include "hosting_tree.h"
#include "in_memory_secure_storage.h"
#include "json_metatype.h"
#include "test_main.h"

#include <QHostAddress>

#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

using namespace kestrune;

/// Json values compared by their compact text, which keeps number kinds apart.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))
using kestrune::test::HostingTree;


namespace {

// Gives the marker text instead of failing, so that a comparison with the expected bytes shows a
// missing file as such. An empty file gives an empty array and stays distinct from it.
QByteArray readConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void writeConfigFile(const QString &path, const QByteArray &content)
{
    // QFile creates no folders, so the parent folder has to exist before the file is opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

/// A runtime with the shipped tuya and docker plugin folders, a writer over an in-memory
/// keychain and a machine whose only address is `address` (none when empty).
struct Setup
{
    explicit Setup(const QString &address = QString())
    {
        // The tree is filled before resolve() runs on its host, so the paths are worked out from a
        // finished tree.
        root = tree.makePackaged(QString(), true);
        tree.mkdir(QStringLiteral("kestrune/plugins/docker"));
        tree.mkdir(QStringLiteral("kestrune/plugins/tuya"));
        paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        // The address is captured by value because the function is called long after the
        // constructor's argument is gone. With an address the machine has one interface holding
        // loopback and that address; without one the list of interfaces is empty, so not even
        // loopback is reported.
        interfaces = [address] {
            QList<QList<QHostAddress>> list;
            if (!address.isEmpty())
                list.append({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(address)});
            return list;
        };
    }

    // Makes a new writer per call over the same storage. In test::await(setup.writer().write(...))
    // the temporary writer lives until the end of the full expression, so it outlasts the task
    // that runs on it.
    EmbeddedRuntimeConfigWriter writer()
    {
        return EmbeddedRuntimeConfigWriter(
            std::make_shared<const PluginEnabledStore>(), std::make_shared<const ServerModeStore>(),
            std::make_shared<BootstrapAuthTokenStore>(storage), interfaces, tree.host);
    }
    QString serverModeFile() const
    {
        return tree.supportDir() + QStringLiteral("/server-mode.json");
    }
    // Parses the file from disk anew on each call, so it shows the latest write. LoadFile throws
    // when the file is missing or is not valid YAML, which fails the test.
    YAML::Node written() const { return YAML::LoadFile(paths.configPath.toStdString()); }

    // Declared first and therefore destroyed last, after the members whose values were made from
    // it.
    HostingTree tree;
    QString root;
    EmbeddedRuntimePaths paths;
    NetworkInterfaceAddresses interfaces;
    // Shared with the token store inside the writer, so its counts and contents can still be read
    // once the writer is gone.
    std::shared_ptr<test::InMemorySecureStorage> storage =
        std::make_shared<test::InMemorySecureStorage>();
};

// Runs the task to its end and turns whatever it throws into the text errorText makes of it. The
// fixed text for success makes a test that expects an error fail with a readable difference.
QString failure(QCoro::Task<> task)
{
    try {
        test::await(std::move(task));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestConfigWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goldenFileWithServerModeOff()
    {
        // No server-mode file and no plugin preferences are written here, so the result shows the
        // defaults: loopback host, the development token and seven disabled plugins.
        Setup setup;
        test::await(setup.writer().write(setup.paths));
        // The comparison covers the whole text, so key order, indentation and blank lines are part
        // of what is checked. The tuya folder is expected before docker although Setup creates
        // docker first, and a disabled plugin still keeps its folder and its settings. The arg()
        // call with several strings replaces the places in one pass, so a path that itself
        // contains %1 is not expanded again.
        const QString expected =
            QStringLiteral("server:\n"
                           "  host: 127.0.0.1\n"
                           "  port: 7420\n"
                           "  auth_token: %1\n"
                           "\n"
                           "data:\n"
                           "  dir: %2/data\n"
                           "\n"
                           "plugins:\n"
                           "  dirs:\n"
                           "    - %3/plugins/tuya\n"
                           "    - %3/plugins/docker\n"
                           "  config:\n"
                           "    com.veltora.tuya:\n"
                           "      poll_interval_seconds: 30\n"
                           "  disabled:\n"
                           "    - com.kestrune.docker\n"
                           "    - com.kestrune.homeassistant\n"
                           "    - com.kestrune.kubernetes\n"
                           "    - com.kestrune.local-network\n"
                           "    - com.kestrune.proxmox\n"
                           "    - com.kestrune.uptime-kuma\n"
                           "    - com.veltora.tuya\n")
                .arg(installation::developmentToken(), setup.tree.supportDir(), setup.root);
        QCOMPARE(QString::fromUtf8(readConfigFile(setup.paths.configPath)), expected);
        // Zeroed first, so that a failing stat leaves mode 0 and the comparison below fails
        // instead of reading stray memory.
        struct stat info = {};
        ::stat(QFile::encodeName(setup.paths.configPath).constData(), &info);
        // The mask drops the file type bits and leaves the permissions. The file holds the auth
        // token as plain text, so just its owner may read and write it.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // Server mode off never touches the keychain.
        QCOMPARE(setup.storage->readCount() + setup.storage->writeCount(), 0);

        // The same file again through a YAML parser: this shows that the port and the interval
        // read as numbers.
        const YAML::Node doc = setup.written();
        QCOMPARE(doc["server"]["host"].as<std::string>(), std::string("127.0.0.1"));
        QCOMPARE(doc["server"]["port"].as<int>(), 7420);
        // Looking up an absent key in a const node adds nothing to the document and gives a node
        // that tests as false.
        QVERIFY(!doc["server"]["allow_cidrs"]);
        QCOMPARE(doc["plugins"]["dirs"].size(), std::size_t(2));
        QCOMPARE(doc["plugins"]["config"]["com.veltora.tuya"]["poll_interval_seconds"].as<int>(),
                 30);
        // Index 6 is the last of the seven disabled entries.
        QCOMPARE(doc["plugins"]["disabled"][6].as<std::string>(), std::string("com.veltora.tuya"));
    }

    void customPluginFoldersFollowTheShippedOnes()
    {
        Setup setup;
        // A shipped folder listed again stays where it is; a path YAML would misread is quoted.
        const QString shipped = setup.root + QStringLiteral("/plugins/tuya");
        // Three stored folders join two shipped ones, yet four are written: the repeated tuya path
        // is dropped from the custom part. The other two come out sorted, /opt/a before "/opt/my
        // plugins: dev", not in the order stored here.
        writeConfigFile(setup.tree.supportDir() + QStringLiteral("/plugin-dirs.json"),
                        QStringLiteral("[\"/opt/my plugins: dev\", \"%1\", \"/opt/a\"]\n")
                            .arg(shipped)
                            .toUtf8());
        test::await(setup.writer().write(setup.paths));
        const QString text = QString::fromUtf8(readConfigFile(setup.paths.configPath));
        QVERIFY2(text.contains(QStringLiteral("  dirs:\n"
                                              "    - %1/plugins/tuya\n"
                                              "    - %1/plugins/docker\n"
                                              "    - /opt/a\n"
                                              "    - \"/opt/my plugins: dev\"\n"
                                              "  config:\n")
                                   .arg(setup.root)),
                 qPrintable(text));
        // Parsing the list again proves that the quotes belong to the notation and that the path
        // with a blank and a colon comes back unchanged.
        QStringList dirs;
        for (const YAML::Node &dir : setup.written()["plugins"]["dirs"])
            dirs.append(QString::fromStdString(dir.as<std::string>()));
        QCOMPARE(dirs,
                 QStringList({shipped, setup.root + QStringLiteral("/plugins/docker"),
                              QStringLiteral("/opt/a"), QStringLiteral("/opt/my plugins: dev")}));
    }

    void noPluginFoldersNoDisabledPlugins()
    {
        // Builds its own tree because Setup would add the two plugin folders.
        HostingTree tree;
        tree.makePackaged(QString(), true);
        // The explicit empty list matters: without this file the writer lists the default disabled
        // plugins, as the golden file shows.
        writeConfigFile(tree.supportDir() + QStringLiteral("/plugin-preferences.json"),
                        "{\"disabled\":[]}");
        const EmbeddedRuntimePaths paths = test::await(EmbeddedRuntimePaths::resolve(tree.host));
        EmbeddedRuntimeConfigWriter writer(
            std::make_shared<const PluginEnabledStore>(), std::make_shared<const ServerModeStore>(),
            std::make_shared<BootstrapAuthTokenStore>(
                std::make_shared<test::InMemorySecureStorage>()),
            [] { return QList<QList<QHostAddress>>(); }, tree.host);
        // An empty object is passed as the plugin settings, so the default polling interval for
        // tuya is not written either.
        test::await(writer.write(paths, Json::object()));
        const QString text = QString::fromUtf8(readConfigFile(paths.configPath));
        QVERIFY(text.endsWith(QLatin1String("\n\nplugins:\n  dirs:\n\n  config:\n\n")));
        const YAML::Node doc = YAML::LoadFile(paths.configPath.toStdString());
        // The keys dirs and config stay in the file without a value, which YAML reads as null,
        // while disabled is left out altogether.
        QVERIFY(doc["plugins"]["dirs"].IsNull());
        QVERIFY(!doc["plugins"]["disabled"]);
    }

    void serverModeOn_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("allowCidrs");
        // An empty value stands for a server-mode file that must keep its exact bytes.
        QTest::addColumn<QByteArray>("storedAfter");
        QTest::newRow("anywhere") << QByteArray("{\"enabled\":true,\"allow_scope\":\"anywhere\"}\n")
                                  << QStringLiteral("192.168.1.37")
                                  << QStringList({QStringLiteral("0.0.0.0/0")}) << QByteArray();
        QTest::newRow("local subnet, nothing detected or stored")
            << QByteArray("{\"enabled\":true,\"allow_scope\":\"localSubnet\"}\n") << QString()
            << QStringList({QStringLiteral("127.0.0.1/32")}) << QByteArray();
        QTest::newRow("local subnet, newly detected")
            << QByteArray("{\"enabled\":true,\"allow_scope\":\"localSubnet\","
                          "\"resolved_allow_cidr\":\"10.0.0.0/24\"}\n")
            << QStringLiteral("192.168.1.37") << QStringList({QStringLiteral("192.168.1.0/24")})
            << QByteArray("{\"enabled\":true,\"allow_scope\":\"localSubnet\","
                          "\"resolved_allow_cidr\":\"192.168.1.0/24\"}\n");
    }
    void serverModeOn()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, address);
        QFETCH(QStringList, allowCidrs);
        QFETCH(QByteArray, storedAfter);
        Setup setup(address);
        // Has to precede write(), which takes the mode and the scope from this file.
        writeConfigFile(setup.serverModeFile(), stored);
        test::await(setup.writer().write(setup.paths));

        const YAML::Node doc = setup.written();
        QCOMPARE(doc["server"]["host"].as<std::string>(), std::string("0.0.0.0"));
        QStringList written;
        for (const YAML::Node &cidr : doc["server"]["allow_cidrs"])
            written.append(QString::fromStdString(cidr.as<std::string>()));
        QCOMPARE(written, allowCidrs);
        const QString token = QString::fromStdString(doc["server"]["auth_token"].as<std::string>());
        QCOMPARE(token.size(), 45);
        QVERIFY(token.startsWith(installation::strongTokenPrefix()));
        // The keychain started out empty, so the token was made during this write. The file and
        // the keychain must agree on it.
        QCOMPARE(setup.storage->contents().value(BootstrapAuthTokenStore::storageKey), token);
        QCOMPARE(readConfigFile(setup.serverModeFile()),
                 storedAfter.isEmpty() ? stored : storedAfter);
    }

    void reloadWithOverrideNeverSavesServerMode()
    {
        Setup setup(QStringLiteral("192.168.7.9"));
        const QByteArray stored = "{\"enabled\":false,\"allow_scope\":\"localSubnet\"}\n";
        writeConfigFile(setup.serverModeFile(), stored);
        ServerModeConfig override;
        override.enabled = true;
        test::await(setup.writer().write(setup.paths, std::nullopt, override));
        // Although a subnet was detected, it is not added to the stored settings, which still say
        // that server mode is off.
        QCOMPARE(readConfigFile(setup.serverModeFile()), stored);
        QCOMPARE(setup.written()["server"]["allow_cidrs"][0].as<std::string>(),
                 std::string("192.168.7.0/24"));
    }

    void keychainThatForgetsFailsAndKeepsTheFile()
    {
        Setup setup;
        writeConfigFile(setup.paths.configPath, "old: file\n");
        // Server mode has to be on, since the keychain is not used otherwise. The scope "anywhere"
        // needs no network address.
        writeConfigFile(setup.serverModeFile(),
                        "{\"enabled\":true,\"allow_scope\":\"anywhere\"}\n");
        setup.storage->setDropWrites(true);
        QCOMPARE(failure(setup.writer().write(setup.paths)),
                 QStringLiteral("Bad state: Failed to persist bootstrap auth token in secure "
                                "storage. Enable keychain access or set KESTRUNE_USE_KEYCHAIN=1 "
                                "before Server Mode."));
        // The failure must come before the old configuration is touched, so that a failed write
        // leaves the earlier file as it was.
        QCOMPARE(readConfigFile(setup.paths.configPath), QByteArray("old: file\n"));
    }

    void damagedConfigurationIsMovedAsideAndTheStartGoesOn()
    {
        // One typo in a hand edit: the start writes the defaults, the typed text kept beside.
        Setup setup;
        // The brace opened after com.a is not closed, so the text as a whole cannot be parsed.
        const QByteArray typo = "plugins:\n  config:\n    com.a: {host: \"h\"\n";
        writeFile(setup.paths.configPath, typo);
        test::await(setup.writer().write(setup.paths));
        QCOMPARE(readFile(setup.paths.configPath + QStringLiteral(".damaged")), typo);
        QCOMPARE(setup.written()["plugins"]["config"]["com.veltora.tuya"]["poll_interval_seconds"]
                     .as<int>(),
                 30);
    }

    void quoting_data()
    {
        // The columns are the text given, its form in the file and the value a parser gets back.
        // The last is Json, not text, because a scalar without quotes may come back as a boolean
        // or a number.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::addColumn<Json>("readBack");
        auto same = [](const char *text) { return Json(text); };
        QTest::newRow("plain") << "com.kestrune.docker"
                               << "com.kestrune.docker" << same("com.kestrune.docker");
        QTest::newRow("bang inside") << "a!b"
                                     << "a!b" << same("a!b");
        // Quoting does not protect the type here: the bare word reads back as a boolean, and 0123
        // in the next row as the number 123, without its leading zero.
        QTest::newRow("true stays bare") << "true"
                                         << "true" << Json(true);
        QTest::newRow("digits stay bare") << "0123"
                                          << "0123" << Json(123);
        QTest::newRow("empty") << ""
                               << "\"\"" << same("");
        // An exclamation mark starts a tag in YAML when it comes first; inside a word, as in a!b
        // above, it needs no quotes.
        QTest::newRow("bang first") << "!secret"
                                    << "\"!secret\"" << same("!secret");
        QTest::newRow("blank") << "a b"
                               << "\"a b\"" << same("a b");
        QTest::newRow("colon") << "a:b"
                               << "\"a:b\"" << same("a:b");
        QTest::newRow("hash") << "a#b"
                              << "\"a#b\"" << same("a#b");
        // Inside double quotes a backslash starts an escape, so each one is doubled in the file.
        // The C++ literal doubles them once more.
        QTest::newRow("windows path")
            << "C:\\Users\\me\\Kestrune\\data"
            << "\"C:\\\\Users\\\\me\\\\Kestrune\\\\data\"" << same("C:\\Users\\me\\Kestrune\\data");
        QTest::newRow("quotes and a blank") << "say \"hi\""
                                            << "\"say \\\"hi\\\"\"" << same("say \"hi\"");
        // A double quote inside a word is ordinary text. In the row above the blank forces the
        // quotes, and then the inner ones need a backslash.
        QTest::newRow("quote inside") << "a\"b"
                                      << "a\"b" << same("a\"b");
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\\nb\"" << same("a\nb");
        QTest::newRow("tab") << "a\tb"
                             << "\"a\\tb\"" << same("a\tb");
        QTest::newRow("control") << QStringLiteral("a\u0001b") << "\"a\\x01b\"" << same("a\u0001b");
        QTest::newRow("next line")
            << QStringLiteral("a\u0085b") << "\"a\\x85b\"" << same("a\u0085b");
        QTest::newRow("non-ASCII")
            << QStringLiteral("Küche") << QStringLiteral("Küche") << Json("Küche");
        QTest::newRow("lone dash") << "-"
                                   << "\"-\"" << same("-");
        QTest::newRow("dash first") << "-x"
                                    << "\"-x\"" << same("-x");
        // Unlike 0123, this text stays a string, because a leading dash brings quotes whatever
        // follows it.
        QTest::newRow("negative number text") << "-5"
                                              << "\"-5\"" << same("-5");
        QTest::newRow("question mark") << "?"
                                       << "\"?\"" << same("?");
        // These characters have a meaning in YAML at the start of a scalar. The row is named after
        // the character, and [x for example has to become "[x" in double quotes.
        for (const char *start :
             {"[", "]", "{", "}", ",", "&", "*", "|", ">", "'", "%", "@", "`"}) {
            const QString text = QLatin1String(start) + QStringLiteral("x");
            QTest::newRow(start) << text << QLatin1Char('"') + text + QLatin1Char('"')
                                 << Json(json::ss(text));
        }
    }
    void quoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QFETCH(Json, readBack);
        QCOMPARE(quoteYamlScalar(text), written);
        // As a value and as a key of a block mapping, the way the file holds them.
        const Json doc = yaml::parse(QStringLiteral("k: ") + written + QStringLiteral("\n") +
                                     written + QStringLiteral(": v\n"));
        QCOMPARE_JSON(doc["k"], readBack);
        // Object keys are strings in Json, so a key that was read as a number or a boolean is
        // looked up by its text form.
        QVERIFY(doc.contains(readBack.is_string() ? readBack.get<std::string>()
                                                  : json::ss(json::textForm(readBack))));
    }

    void pluginSettingsOfEveryKindReadBack()
    {
        // The sample mixes number kinds, nested lists and maps, null, and the single dash, which
        // needs quotes as a key as well as a value.
        Json config = Json::parse(R"({
            "com.a": {"text": "x y", "int": 30, "real": 1.5, "whole": 2.0, "on": false,
                      "list": ["a,b", 1, null, [true]], "map": {"k": "v: w", "n": -3},
                      "none": null, "-": "-"},
            "com.single": "just a value",
            "com.empty": {}
        })");
        const QString text = renderKestrunedYaml(
            {false, QStringLiteral("t"), {}, QStringLiteral("/d"), {}, config, {}});
        // 2.0 has to keep its decimal part, or it would come back as an integer and the comparison
        // by compact text would fail.
        QVERIFY(text.contains(QLatin1String("      int: 30\n      real: 1.5\n      whole: 2.0\n")));
        const Json back = yaml::parse(text)["plugins"]["config"];
        Json expected = config;
        expected["com.empty"] = nullptr; // a map without entries writes no lines
        QCOMPARE_JSON(back, expected);
    }
};

// The .moc file is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in that same file.
KESTRUNE_TEST(TestConfigWriter)
#include "tst_config_writer.moc"
