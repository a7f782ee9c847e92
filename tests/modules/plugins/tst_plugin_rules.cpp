/*
 * Checks the rules behind the plugins panel and the settings dialog without a daemon or files on
 * disk. A helper builds discovered plugins in memory, with paths that need not exist, and the
 * tests pass them to the display, list and settings section functions and compare the exact text
 * or order that comes back. The guide texts and the dialog's forms are checked directly. Two tests
 * are table driven: Qt Test runs them once for each row of the matching _data function. The tests
 * share no state.
 */
#include "test_main.h"

#include "core/plugins/plugin_display.h"
#include "modules/plugins/plugins_panel_rules.h"
#include "modules/providers/yaml_plugin_connect_setup_controller.h"

#include <QTest>

using namespace kestrune;

namespace {

// Status and loaded are set as given, not worked out from the paths, so a test can combine them
// freely, such as disabled yet loaded. The id uses the lower-cased name and the directory keeps
// the case: "Alpha" gives com.example.alpha and /plugins/Alpha. Tests that need another id
// overwrite it afterwards.
DiscoveredPlugin plugin(const QString &name, bool enabled = true,
                        PluginDiscoveryStatus status = PluginDiscoveryStatus::valid,
                        bool loaded = false, PluginType type = PluginType::notification,
                        QStringList providerTypes = {})
{
    DiscoveredPlugin p;
    p.manifest.id = QStringLiteral("com.example.") + name.toLower();
    p.manifest.name = name;
    p.manifest.version = QStringLiteral("1.2.0");
    p.manifest.type = type;
    p.manifest.entry = QStringLiteral("./index.js");
    p.manifest.providerTypes = providerTypes;
    p.directory = QStringLiteral("/plugins/") + name;
    p.manifestPath = p.directory + QStringLiteral("/kestrune-plugin.yaml");
    p.entryPath = p.directory + QStringLiteral("/index.js");
    p.status = status;
    p.enabled = enabled;
    p.loadedInRuntime = loaded;
    return p;
}

// Keeps the order of the list, so one comparison checks both which plugins are present and how
// they are sorted.
QStringList names(const QList<DiscoveredPlugin> &plugins)
{
    QStringList list;
    for (const DiscoveredPlugin &p : plugins)
        list << p.manifest.name;
    return list;
}

} // namespace

/// The plugins panel's presentation and list rules, and the settings dialog's section chooser.
class TestPluginRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row must stream its values in the order and with the types of these columns. The enum
    // travels as an int and is cast back in status(); string literals are stored as QString.
    void status_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("label");
        QTest::addColumn<quint32>("color");
        using S = PluginDiscoveryStatus;
        // The rows fix an order of precedence. Disabled beats any discovery status and the loaded
        // flag; after that a bad status beats loaded, which is why the invalid row sets loaded to
        // true and still expects "Invalid".
        QTest::newRow("disabled beats invalid")
            << false << int(S::invalidManifest) << false << "Disabled" << PluginDisplay::grey;
        QTest::newRow("disabled though loaded")
            << false << int(S::valid) << true << "Disabled" << PluginDisplay::grey;
        // Active and ready differ only in the loaded flag: both are enabled and valid.
        QTest::newRow("active") << true << int(S::valid) << true << "Active"
                                << PluginDisplay::green;
        QTest::newRow("ready") << true << int(S::valid) << false << "Ready" << PluginDisplay::blue;
        QTest::newRow("missing entry")
            << true << int(S::missingEntry) << false << "Missing entry" << PluginDisplay::orange;
        QTest::newRow("invalid") << true << int(S::invalidManifest) << true << "Invalid"
                                 << PluginDisplay::red;
    }
    void status()
    {
        QFETCH(bool, enabled);
        QFETCH(int, status);
        QFETCH(bool, loaded);
        QFETCH(QString, label);
        QFETCH(quint32, color);
        const DiscoveredPlugin p =
            plugin(QStringLiteral("x"), enabled, PluginDiscoveryStatus(status), loaded);
        // The extra parentheses are needed because QCOMPARE is a macro: braces do not protect the
        // comma between label and color, so it would be taken as one more macro argument.
        QCOMPARE(PluginDisplay::statusFor(p), (PluginStatusDisplay{label, color}));
    }

    void presentation()
    {
        // One plugin is changed step by step, so each block builds on the fields left by the one
        // before it. Moving a block changes what it tests.
        DiscoveredPlugin p = plugin(
            QStringLiteral("Hooks"), true, PluginDiscoveryStatus::valid, false,
            PluginType::provider, {QStringLiteral("mqtt.broker"), QStringLiteral("local.network")});
        // The icon depends on the provider types as well as on the plugin type: these two give the
        // hub icon, while Uptime Kuma below gives its own icon for the same plugin type.
        QCOMPARE(PluginDisplay::iconFor(p), QStringLiteral("hub"));
        QCOMPARE(PluginDisplay::subtitle(p), QStringLiteral("Provider plugin"));
        QCOMPARE(PluginDisplay::metadataLine(p),
                 QStringLiteral("v1.2.0 · Provider · mqtt.broker, local.network"));
        // The message is optional and absent for a valid plugin. Further down value_or turns an
        // absent message into an empty string, so a failure shows as a text mismatch instead of
        // access to an empty optional.
        QVERIFY(!PluginDisplay::issueMessage(p));

        p.manifest.providerTypes = {QStringLiteral("uptimekuma.monitor")};
        // The subtitle is the description with outer whitespace removed. A description of spaces
        // alone, as set further down, counts as none and gives way to the name of the plugin type.
        p.manifest.description = QStringLiteral("  Watches monitors.\n");
        QCOMPARE(PluginDisplay::iconFor(p), QStringLiteral("monitor_heart"));
        QCOMPARE(PluginDisplay::subtitle(p), QStringLiteral("Watches monitors."));

        p.manifest.type = PluginType::notification;
        p.manifest.providerTypes.clear();
        p.manifest.description = QStringLiteral("   ");
        QCOMPARE(PluginDisplay::iconFor(p), QStringLiteral("notifications"));
        QCOMPARE(PluginDisplay::subtitle(p), QStringLiteral("Notification plugin"));
        QCOMPARE(PluginDisplay::metadataLine(p),
                 QStringLiteral("v1.2.0 · Notification · No providers"));
        p.manifest.type = PluginType::capability;
        QCOMPARE(PluginDisplay::iconFor(p), QStringLiteral("extension"));

        // Without an error text from discovery, the message names the path that matters for the
        // status: the entry file when it is missing, the manifest when it is invalid.
        p.status = PluginDiscoveryStatus::missingEntry;
        QCOMPARE(PluginDisplay::issueMessage(p).value_or(QString()),
                 QStringLiteral("Entry file not found at /plugins/Hooks/index.js"));
        p.status = PluginDiscoveryStatus::invalidManifest;
        QCOMPARE(PluginDisplay::issueMessage(p).value_or(QString()),
                 QStringLiteral("Invalid manifest at /plugins/Hooks/kestrune-plugin.yaml"));
        // Discovery's own text wins.
        p.error = QStringLiteral("Missing or invalid \"id\"");
        QCOMPARE(PluginDisplay::issueMessage(p).value_or(QString()),
                 QStringLiteral("Missing or invalid \"id\""));
    }

    void listAndSummary()
    {
        DiscoveredPlugin shipped = plugin(QStringLiteral("Docker"));
        // Apart from its name and id this plugin is built like the custom ones, so its type and
        // state are not what keeps it off the panel.
        shipped.manifest.id = QStringLiteral("com.kestrune.docker");
        const QList<DiscoveredPlugin> discovered = {plugin(QStringLiteral("beta")), shipped,
                                                    plugin(QStringLiteral("aardvark"), false),
                                                    plugin(QStringLiteral("Alpha"))};
        const QList<DiscoveredPlugin> listed = panelPlugins(discovered);
        // panelPlugins only removes entries and keeps the discovery order. Sorting happens in
        // filteredPlugins: enabled plugins first, then names without regard to case. So Alpha
        // comes before beta, and aardvark comes last because it is disabled.
        QCOMPARE(names(listed), QStringList({"beta", "aardvark", "Alpha"}));

        QCOMPARE(names(filteredPlugins(listed, PluginListFilter::all)),
                 QStringList({"Alpha", "beta", "aardvark"}));
        QCOMPARE(names(filteredPlugins(listed, PluginListFilter::enabled)),
                 QStringList({"Alpha", "beta"}));
        QCOMPARE(names(filteredPlugins(listed, PluginListFilter::disabled)),
                 QStringList({"aardvark"}));
        // Plain code units after lower-casing: "_" (0x5F) sorts before letters.
        QCOMPARE(names(filteredPlugins({plugin(QStringLiteral("b")), plugin(QStringLiteral("_z")),
                                        plugin(QStringLiteral("Ä"))},
                                       PluginListFilter::all)),
                 QStringList({"_z", "b", "Ä"}));

        // Beta and Alpha are enabled and aardvark is disabled, hence 2, 1 and 3 in total. The
        // shipped plugin was removed earlier and does not count.
        QCOMPARE(pluginSummaryText(listed, PluginListFilter::all),
                 QStringLiteral("2 enabled · 1 disabled · 3 total"));
        QCOMPARE(pluginSummaryText(listed, PluginListFilter::enabled), QStringLiteral("2 enabled"));
        QCOMPARE(pluginSummaryText(listed, PluginListFilter::disabled),
                 QStringLiteral("1 disabled"));
        // A list that has plugins but none for the chosen filter gets this short text; the long
        // text below is for a list with no plugins at all.
        QCOMPARE(pluginSummaryText({plugin(QStringLiteral("a"))}, PluginListFilter::disabled),
                 QStringLiteral("No disabled plugins"));
        // Only shipped provider plugins on disk: nothing listed, the summary says where to go.
        QVERIFY(panelPlugins({shipped}).isEmpty());
        QCOMPARE(pluginSummaryText({}, PluginListFilter::disabled),
                 QStringLiteral("No notification or extension plugins discovered. Add a custom "
                                "directory under Developers · advanced, or manage integrations "
                                "under Settings → Providers."));
        // The text for an empty filter result is separate from the summary and ends in a full
        // stop, which the similar summary text does not.
        QCOMPARE(pluginFilterEmptyText(PluginListFilter::enabled),
                 QStringLiteral("No enabled plugins."));
        QCOMPARE(pluginFilterEmptyText(PluginListFilter::disabled),
                 QStringLiteral("No disabled plugins."));
    }

    void guideBodiesEndEveryLine()
    {
        const QList<PluginGuideSection> &sections = pluginGuideSections();
        QCOMPARE(sections.size(), 4);
        // Newlines expected in each section, in order. As each body must end in a newline, this is
        // also its number of lines. The last section has 5: the sentence, a blank line and three
        // lines of YAML.
        const int lineCounts[] = {16, 7, 10, 5};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(sections[i].body.endsWith(QLatin1Char('\n')));
            QCOMPARE(sections[i].body.count(QLatin1Char('\n')), lineCounts[i]);
        }
        QVERIFY(sections[0].body.startsWith(QStringLiteral("id: com.example.my-plugin\n")));
        QVERIFY(sections[0].body.endsWith(QStringLiteral("actions:\n  - id: example.action\n")));
        QCOMPARE(sections[3].body, QStringLiteral("Notification plugins must export send(payload) "
                                                  "and declare:\n\n  type: notification\n  "
                                                  "permissions:\n    - notifications\n"));
        QCOMPARE(pluginGuideSteps().size(), 5);
    }

    // Each row gives a plugin's id, state, type and provider types, then the section expected for
    // it. The body names the kind of content to show; only rows with the body "text" carry a
    // sentence, and the others expect the text to be empty.
    void settingsSection_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("providerTypes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        const QString custom = QStringLiteral("com.example.custom");
        const int provider = int(PluginType::provider);
        const QString none;
        QTest::newRow("shipped") << "com.veltora.tuya" << true << provider
                                 << QStringList{"tuya.smart"} << "Configuration"
                                 << "text"
                                 << "This integration is managed under Settings → Providers. "
                                    "Open Providers to connect, disconnect, or deactivate it.";
        // The home assistant row gives a form for this same provider type, so this row proves that
        // the enabled check comes before the choice of form.
        QTest::newRow("disabled, though it has a form")
            << custom << false << provider << QStringList{"homeassistant.core"} << "Configuration"
            << "text"
            << "Enable this plugin before configuring it.";
        QTest::newRow("tuya") << custom << true << provider << QStringList{"tuya.smart"}
                              << "Account connection"
                              << "tuya" << none;
        // Two provider types that each have a section of their own: the expected section and
        // provider type are those of the first in the list.
        QTest::newRow("docker") << custom << true << provider
                                << QStringList{"docker.engine", "tuya.smart"} << "Engine connection"
                                << "docker" << none;
        QTest::newRow("home assistant")
            << custom << true << provider << QStringList{"homeassistant.core"}
            << "Instance connection"
            << "form" << none;
        QTest::newRow("uptime kuma") << custom << true << provider
                                     << QStringList{"uptimekuma.monitor"} << "Instance connection"
                                     << "form" << none;
        QTest::newRow("proxmox") << custom << true << provider << QStringList{"proxmox.ve"}
                                 << "Instance connection"
                                 << "form" << none;
        QTest::newRow("kubernetes") << custom << true << provider
                                    << QStringList{"kubernetes.cluster"} << "Cluster connection"
                                    << "form" << none;
        // A provider type without a section of its own falls back to this sentence, and so does
        // the empty list in the next row.
        QTest::newRow("local network")
            << custom << true << provider << QStringList{"local.network"} << "Configuration"
            << "text"
            << "Configuration for this provider is not available in the client yet.";
        QTest::newRow("invalid manifest")
            << "invalid.manifest" << true << provider << QStringList{} << "Configuration"
            << "text"
            << "Configuration for this provider is not available in the client yet.";
        QTest::newRow("notification")
            << custom << true << int(PluginType::notification) << QStringList{} << "Configuration"
            << "text"
            << "This notification plugin has no client settings yet.";
        // The provider type is there to show that it has no effect on a capability plugin: the
        // sentence follows the plugin type.
        QTest::newRow("capability") << custom << true << int(PluginType::capability)
                                    << QStringList{"mqtt.broker"} << "Configuration"
                                    << "text"
                                    << "This capability plugin has no client settings yet.";
    }
    void settingsSection()
    {
        QFETCH(QString, id);
        QFETCH(bool, enabled);
        QFETCH(int, type);
        QFETCH(QStringList, providerTypes);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, text);
        DiscoveredPlugin p = plugin(QStringLiteral("P"), enabled, PluginDiscoveryStatus::valid,
                                    false, PluginType(type), providerTypes);
        // Replaces the id made by the helper, com.example.p, because the section can depend on the
        // id as well.
        p.manifest.id = id;
        const PluginSettingsSection section = pluginSettingsSectionFor(p);
        QCOMPARE(section.title, title);
        QCOMPARE(section.body, body);
        QCOMPARE(section.text, text);
        // A provider type is expected only where the body is something other than plain text. For
        // an empty list value(0) gives an empty string, where at(0) would be out of range.
        QCOMPARE(section.providerType,
                 body == QLatin1String("text") ? QString() : providerTypes.value(0));
    }

    void dialogForms()
    {
        using Form = YamlPluginForm;
        // Joins the form's plugin id to each key, as in p:token_secret, so one comparison covers
        // the id the form carries, its set of fields and their order.
        const auto keys = [](const Form &f) {
            QStringList list;
            for (const YamlPluginField &field : f.fields)
                list << f.pluginId + QLatin1Char(':') + field.key;
            return list;
        };
        const auto kuma =
            Form::forDiscoveredPlugin("com.example.kuma", "Kuma Two", "uptimekuma.monitor");
        // Ends the test here if no form came back, before the lines below dereference it.
        QVERIFY(kuma);
        QCOMPARE(kuma->title, QStringLiteral("Kuma Two"));
        QCOMPARE(keys(*kuma), QStringList({"com.example.kuma:base_url"}));

        const auto proxmox = Form::forDiscoveredPlugin("p", "P", "proxmox.ve");
        QCOMPARE(keys(*proxmox), QStringList({"p:base_url", "p:token_id", "p:token_secret",
                                              "p:allow_insecure_tls"}));
        // The indexes rest on the key order checked just above: 2 is token_secret and 3 is
        // allow_insecure_tls.
        QCOMPARE(proxmox->fields[2].obscure, true);
        QCOMPARE(proxmox->fields[3].label, QStringLiteral("Allow insecure TLS"));
        QCOMPARE(proxmox->fields[3].hint.value_or(QString()), QStringLiteral("true or false"));
        const auto kubernetes = Form::forDiscoveredPlugin("k", "K", "kubernetes.cluster");
        QCOMPARE(keys(*kubernetes),
                 QStringList({"k:base_url", "k:bearer_token", "k:allow_insecure_tls"}));
        QCOMPARE(kubernetes->fields[2].label, QStringLiteral("Allow insecure TLS"));
        QCOMPARE(keys(*Form::forDiscoveredPlugin("h", "H", "homeassistant.core")),
                 QStringList({"h:base_url", "h:access_token"}));
        // Tuya has no form made of fields. Its settings section uses a body of its own, as the
        // tuya row above shows, so no form comes back here.
        QVERIFY(!Form::forDiscoveredPlugin("t", "T", "tuya.smart"));
        // The providers page keeps its own wording.
        QCOMPARE(Form::forPlugin("com.kestrune.proxmox")->fields[3].label,
                 QStringLiteral("Allow insecure TLS (true/false)"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc file has to be included after it;
// without that its meta-object code would be missing from the build.
KESTRUNE_TEST(TestPluginRules)

#include "tst_plugin_rules.moc"
