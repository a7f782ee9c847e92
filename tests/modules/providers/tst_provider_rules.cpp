/*
 * Checks the rules behind the provider screens by calling them with literal inputs and comparing
 * wording, colours, row order and saved settings. Table-driven cases come in pairs: Qt Test runs
 * the slot ending in _data first, then the slot of the same name once for each row. Small builders
 * make stored providers and Tuya statuses, and a merged list is flattened to one string so its
 * whole order compares at once. The seven catalog kinds and their order are shared ground: list,
 * filter and model checks count on them, so adding or moving a kind changes several expectations.
 */
#include "test_main.h"

#include "modules/providers/docker_connect_setup_controller.h"
#include "modules/providers/local_network_connect_setup_controller.h"
#include "modules/providers/provider_catalog.h"
#include "modules/providers/provider_list.h"
#include "modules/providers/tuya_connect_setup_controller.h"
#include "modules/providers/yaml_plugin_connect_setup_controller.h"

#include "core/platform/process_env.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kestrune;

// Test columns of these types go through Qt's metatype system. The macro has to stand at global
// scope, so it comes before the unnamed namespace, and after the using directive that lets the
// short type names resolve.
Q_DECLARE_METATYPE(ProviderStatus)
Q_DECLARE_METATYPE(std::optional<TuyaAuthStatus>)
Q_DECLARE_METATYPE(TuyaConnectStep)

namespace {

// Defaults to a connected provider with an empty pluginId. With an empty id the list falls back on
// the built-in plugin of the type, which is how disabling com.kestrune.docker hides a
// docker.engine provider built here.
ProviderModel stored(const QString &id, const QString &type,
                     ProviderStatus status = ProviderStatus::connected,
                     const QString &pluginId = QString())
{
    ProviderModel p;
    p.id = id;
    p.name = QStringLiteral("Provider ") + id;
    p.type = type;
    p.status = status;
    p.pluginId = pluginId;
    return p;
}

/// One letter per row: "c" for a catalog-only row, else the provider's id.
QString shape(const QList<ProviderListItem> &items)
{
    QStringList parts;
    // The entry is read only when the row has no provider, so such a row must carry one. A stored
    // d1 of type docker.engine turns the third part from "c:docker.engine" into "d1".
    for (const ProviderListItem &item : items)
        parts << (item.provider ? item.provider->id : QStringLiteral("c:") + item.entry->type);
    return parts.join(QLatin1Char(' '));
}

// Sets configured to the same value as connected, so a case that needs saved credentials without a
// link must set configured afterwards. Leaving out streamOk means stream authorisation was not
// reported, which the rules treat differently from false.
TuyaAuthStatus tuya(bool connected, const QString &state, std::optional<bool> streamOk = {})
{
    TuyaAuthStatus s;
    s.connected = connected;
    s.configured = connected;
    s.providerState = state;
    s.streamAuthOk = streamOk;
    return s;
}

} // namespace

/// The catalog, the status wording and colours, the providers panel's list, and the small
/// rules of the setup views.
class TestProviderRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogHoldsTheSevenKindsInOrder()
    {
        // The types are gathered in catalog order and compared as a list, so a moved kind fails
        // here just as a missing one does.
        QStringList types;
        for (const ProviderCatalogEntry &entry : ProviderCatalog::entries())
            types << entry.type;
        QCOMPARE(types,
                 (QStringList{"tuya.smart", "homeassistant.core", "docker.engine", "local.network",
                              "uptimekuma.monitor", "proxmox.ve", "kubernetes.cluster"}));
        // A failed QCOMPARE leaves the slot, so these lookups are reached only once the list above
        // has matched and both types are known to be in the catalog.
        QCOMPARE(ProviderCatalog::forType(QStringLiteral("kubernetes.cluster"))->description,
                 QStringLiteral("Thin cluster health \u2014 nodes and namespaces (read-only)."));
        QCOMPARE(ProviderCatalog::forType(QStringLiteral("docker.engine"))->name,
                 QStringLiteral("Docker"));
        // Lookup goes by type, not by display name: "Docker" is the name of docker.engine, yet it
        // finds nothing.
        QVERIFY(!ProviderCatalog::forType(QStringLiteral("Docker")));
        QVERIFY(!ProviderCatalog::forType(QStringLiteral("mqtt.broker")));
    }

    void presentation_data()
    {
        // Values in each row are streamed in the order of these columns and must have the column's
        // exact type. That is why a Tuya status is wrapped in std::optional, while plain literals
        // are accepted for QString columns.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("type");
        QTest::addColumn<ProviderStatus>("status");
        QTest::addColumn<std::optional<TuyaAuthStatus>>("tuyaStatus");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");

        const QString docker = QStringLiteral("docker.engine");
        const QString tuyaType = QStringLiteral("tuya.smart");
        const std::optional<TuyaAuthStatus> none;
        QTest::newRow("error") << false << docker << ProviderStatus::error << none << "Error"
                               << "orange";
        QTest::newRow("degraded") << false << docker << ProviderStatus::degraded << none
                                  << "Degraded"
                                  << "orange";
        QTest::newRow("connecting")
            << false << docker << ProviderStatus::connecting << none << "Connecting\u2026"
            << "orange";
        QTest::newRow("configured") << false << docker << ProviderStatus::configured << none
                                    << "Configured \u2014 not connected"
                                    << "orange";
        QTest::newRow("disconnected")
            << false << docker << ProviderStatus::disconnected << none << "Disconnected"
            << "error";
        QTest::newRow("unconfigured")
            << false << docker << ProviderStatus::unconfigured << none << "Not configured"
            << "error";
        // Syncing reads as plain "Connected" in green when the connected flag is set; it has no
        // wording of its own.
        QTest::newRow("syncing") << true << docker << ProviderStatus::syncing << none << "Connected"
                                 << "green";
        // Another kind's Tuya status means nothing.
        QTest::newRow("other kind ignores tuya")
            << false << docker << ProviderStatus::error
            << std::optional(tuya(true, "connected", false)) << "Error"
            << "orange";
        // For a Tuya provider the live status outranks the stored one: the row passes a false flag
        // and a stored error, and still expects green.
        QTest::newRow("tuya stored error, link connected")
            << false << tuyaType << ProviderStatus::error
            << std::optional(tuya(true, "connected", true)) << "Connected"
            << "green";
        QTest::newRow("tuya streams need re-auth") << true << tuyaType << ProviderStatus::connected
                                                   << std::optional(tuya(true, "connected", false))
                                                   << "Connected (camera streams need re-auth)"
                                                   << "orange";
        // Only an explicit false asks for re-authentication. An absent stream result keeps the
        // plain "Connected".
        QTest::newRow("tuya stream auth absent")
            << false << tuyaType << ProviderStatus::error << std::optional(tuya(true, "connected"))
            << "Connected"
            << "green";
        // The state "syncing" counts as connected even though the status's own connected flag is
        // false.
        QTest::newRow("tuya syncing state, not connected")
            << false << tuyaType << ProviderStatus::error << std::optional(tuya(false, "syncing"))
            << "Connected"
            << "green";
        // The reverse override: the flag and the stored status both say connected, but a live
        // status that is neither connected nor configured, with an unrecognised state, gives "Not
        // configured".
        QTest::newRow("tuya unknown state")
            << true << tuyaType << ProviderStatus::connected << std::optional(tuya(false, "weird"))
            << "Not configured"
            << "error";
        // With no live status to consult, Tuya falls back on the stored status like any other
        // kind.
        QTest::newRow("tuya without status")
            << false << tuyaType << ProviderStatus::degraded << none << "Degraded"
            << "orange";
    }

    void presentation()
    {
        QFETCH(bool, connected);
        QFETCH(QString, type);
        QFETCH(ProviderStatus, status);
        QFETCH(std::optional<TuyaAuthStatus>, tuyaStatus);
        QFETCH(QString, label);
        QFETCH(QString, colour);

        const ProviderStatusPresentation p =
            providerConnectionPresentation(connected, type, status, tuyaStatus);
        QCOMPARE(p.label, label);
        // Magenta differs from both fixed colours, so a match proves that the caller's theme
        // colour was handed back and not a built-in red.
        const QColor themeError(Qt::magenta);
        // The constants are in AARRGGBB order, so the leading FF is full opacity. Any word other
        // than "orange" or "green" in the colour column stands for the theme's error colour.
        const QColor expected = colour == QLatin1String("orange")  ? QColor::fromRgba(0xFFFB8C00)
                                : colour == QLatin1String("green") ? QColor::fromRgba(0xFF43A047)
                                                                   : themeError;
        QCOMPARE(p.color(themeError), expected);
    }

    void listMergesCatalogAndStoredProviders_data()
    {
        QTest::addColumn<QList<ProviderModel>>("providers");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QString>("expected");

        // What the list looks like when no stored provider is shown: each kind appears once as a
        // catalog-only row. Cases that hide their only provider expect this same string, so the
        // kind's placeholder has to come back.
        const QString all =
            QStringLiteral("c:tuya.smart c:homeassistant.core c:docker.engine c:local.network "
                           "c:uptimekuma.monitor c:proxmox.ve c:kubernetes.cluster");
        QTest::newRow("nothing stored") << QList<ProviderModel>{} << QStringList{} << all;
        QTest::newRow("unconfigured is never listed")
            << QList<ProviderModel>{stored("d1", "docker.engine", ProviderStatus::unconfigured)}
            << QStringList{} << all;
        // Input order x, d2, d1 gives d2 d1 in Docker's place, so providers of one kind keep their
        // stored order and are not sorted by id. The kind mqtt.broker has no catalog entry, so x
        // goes last although it was stored first.
        QTest::newRow("two of one kind at its place, others after the catalog")
            << QList<ProviderModel>{stored("x", "mqtt.broker", ProviderStatus::error),
                                    stored("d2", "docker.engine"), stored("d1", "docker.engine")}
            << QStringList{}
            << QStringLiteral("c:tuya.smart c:homeassistant.core d2 d1 c:local.network "
                              "c:uptimekuma.monitor c:proxmox.ve c:kubernetes.cluster x");
        QTest::newRow("disabled built-in plugin hides the provider")
            << QList<ProviderModel>{stored("d1", "docker.engine")}
            << QStringList{"com.kestrune.docker"} << all;
        // A provider that names its own plugin is judged by that id alone: disabling
        // com.kestrune.docker leaves d1 listed, because d1 belongs to com.example.docker.
        QTest::newRow("own plugin id decides")
            << QList<ProviderModel>{stored("d1", "docker.engine", ProviderStatus::connected,
                                           "com.example.docker")}
            << QStringList{"com.kestrune.docker"}
            << QStringLiteral("c:tuya.smart c:homeassistant.core d1 c:local.network "
                              "c:uptimekuma.monitor c:proxmox.ve c:kubernetes.cluster");
        // Hiding a provider of an uncatalogued kind leaves no placeholder behind, so the result is
        // just the seven catalog rows.
        QTest::newRow("own plugin disabled")
            << QList<ProviderModel>{stored("x", "mqtt.broker", ProviderStatus::connected,
                                           "com.example.mqtt")}
            << QStringList{"com.example.mqtt"} << all;
    }

    void listMergesCatalogAndStoredProviders()
    {
        QFETCH(QList<ProviderModel>, providers);
        QFETCH(QStringList, disabled);
        QFETCH(QString, expected);
        const QSet<QString> disabledSet(disabled.cbegin(), disabled.cend());
        QCOMPARE(shape(buildProviderListItems(providers, disabledSet)), expected);
    }

    void filtersAndTheirEmptyTexts()
    {
        // With nothing stored, all seven rows are catalog-only, and such rows do not count as
        // enabled.
        const QList<ProviderListItem> none = buildProviderListItems({}, {});
        QCOMPARE(filterProviderListItems(none, ProviderListFilter::all).size(), 7);
        QVERIFY(filterProviderListItems(none, ProviderListFilter::enabled).isEmpty());
        QCOMPARE(emptyProviderListText(ProviderListFilter::enabled),
                 QStringLiteral("No configured providers."));

        // The type doubles as the id, which keeps the seven ids distinct. Once each kind has a
        // connected provider, no placeholder is left and the disabled filter comes out empty.
        QList<ProviderModel> everyKind;
        for (const ProviderCatalogEntry &entry : ProviderCatalog::entries())
            everyKind << stored(entry.type, entry.type);
        const QList<ProviderListItem> full = buildProviderListItems(everyKind, {});
        QVERIFY(filterProviderListItems(full, ProviderListFilter::disabled).isEmpty());
        QCOMPARE(filterProviderListItems(full, ProviderListFilter::enabled).size(), 7);
        QCOMPARE(emptyProviderListText(ProviderListFilter::disabled),
                 QStringLiteral("No disabled providers."));
        QCOMPARE(emptyProviderListText(ProviderListFilter::all),
                 QStringLiteral("No providers available."));
    }

    void listModelChangesByRows()
    {
        ProviderListModel model;
        // Filled before the spies are attached, so the first load is not counted in the signals
        // checked below.
        model.setItems(buildProviderListItems({}, {}), std::nullopt, Qt::red);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // The same rows again (a repeated pull, a status read): nothing comes or goes.
        model.setItems(buildProviderListItems({}, {}), std::nullopt, Qt::red);
        QCOMPARE(model.rowCount(), 7);
        QVERIFY(removed.isEmpty() && inserted.isEmpty());

        // A stored provider takes its kind's place; a changed status is a change of data.
        model.setItems(buildProviderListItems({stored("d1", "docker.engine")}, {}), std::nullopt,
                       Qt::red);
        // Placeholder and stored provider count as different rows, so the swap is one removal and
        // one insertion, with the other six rows left alone.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        // Row 2 is the third catalog place, the one docker.engine holds.
        QCOMPARE(model.index(2).data(ProviderListModel::ProviderIdRole).toString(), QStringLiteral("d1"));
        // Attached only now, so that it records nothing but the status change that follows.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setItems(buildProviderListItems(
                           {stored("d1", "docker.engine", ProviderStatus::degraded)}, {}),
                       std::nullopt, Qt::red);
        // Spies accumulate and are never cleared here, so a count still at 1 means the status
        // change inserted no further row.
        QCOMPARE(inserted.size(), 1);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.index(2).data(ProviderListModel::StatusLabelRole).toString(),
                 QStringLiteral("Degraded"));
        // Covers all three updates after the first load. A reset would make attached views drop
        // their selection and current item.
        QVERIFY(resets.isEmpty());
    }

    void tuyaBanner_data()
    {
        QTest::addColumn<std::optional<TuyaAuthStatus>>("status");
        QTest::addColumn<TuyaConnectStep>("step");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        const std::optional<TuyaAuthStatus> none;
        // The builder leaves configured false for an unconnected status, so it is set by hand to
        // describe credentials that are stored without a live link.
        TuyaAuthStatus saved = tuya(false, "disconnected");
        saved.configured = true;
        TuyaAuthStatus openApi = tuya(true, "connected", true);
        openApi.authMode = QStringLiteral("openapi");
        TuyaAuthStatus reauth = tuya(true, "connected", false);
        // This text should reach the banner unchanged; the row built without it expects the
        // general advice to rescan instead.
        reauth.streamAuthMessage = QStringLiteral("App param is invalid");

        QTest::newRow("connecting without status") << none << TuyaConnectStep::connecting << ""
                                                   << "tertiary"
                                                   << "Discovering devices\u2026"
                                                   << "Syncing resources from your Tuya account";
        // Progress comes first: the state "connecting" hides the error "boom" even though the step
        // is idle. With a status present the message names the login method, whereas the row
        // without one speaks of the Tuya account.
        QTest::newRow("connecting state wins over an error")
            << std::optional(tuya(false, "connecting")) << TuyaConnectStep::idle << "boom"
            << "tertiary"
            << "Discovering devices\u2026"
            << "Syncing via Smart Life";
        QTest::newRow("qr") << none << TuyaConnectStep::qr << ""
                            << "tertiary"
                            << "Waiting for QR scan"
                            << "Confirm the login in Smart Life or Tuya Smart";
        QTest::newRow("streams need re-auth")
            << std::optional(reauth) << TuyaConnectStep::connected << ""
            << "warning"
            << "Connected \u2014 camera streams need re-auth"
            << "App param is invalid";
        QTest::newRow("re-auth without message")
            << std::optional(tuya(true, "connected", false)) << TuyaConnectStep::connected << ""
            << "warning"
            << "Connected \u2014 camera streams need re-auth"
            << "Device sync works; scan the QR code again for live video.";
        QTest::newRow("connected") << std::optional(openApi) << TuyaConnectStep::connected << ""
                                   << "connected"
                                   << "Connected"
                                   << "Authenticated via Open API \u00b7 status: connected";
        // The error is two blanks, which must count as no error; otherwise this row would read
        // "Connection failed" like the "refused" one.
        QTest::newRow("nothing yet")
            << none << TuyaConnectStep::idle << "  "
            << "outline"
            << "Not connected"
            << "Connect with Smart Life QR login or Tuya Open API credentials";
        QTest::newRow("failed") << none << TuyaConnectStep::idle << "refused"
                                << "error"
                                << "Connection failed"
                                << "Fix the error below, then reconnect.";
        // An error state without error text has its own title and advice, apart from a failure
        // that came with a message.
        QTest::newRow("error state")
            << std::optional(tuya(false, "error")) << TuyaConnectStep::idle << ""
            << "error"
            << "Connection error"
            << "Check your credentials and try again.";
        QTest::newRow("saved but disconnected")
            << std::optional(saved) << TuyaConnectStep::idle << ""
            << "error"
            << "Disconnected"
            << "Credentials are saved, but the provider is not connected (Smart Life) "
               "\u00b7 disconnected.";
    }

    void tuyaBanner()
    {
        QFETCH(std::optional<TuyaAuthStatus>, status);
        QFETCH(TuyaConnectStep, step);
        QFETCH(QString, error);
        QFETCH(QString, tone);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const TuyaConnectionBanner banner = tuyaConnectionBanner(status, step, error);
        QCOMPARE(banner.tone, tone);
        QCOMPARE(banner.title, title);
        QCOMPARE(banner.message, message);
    }

    void subnetsSplitOnCommasAndBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("subnets");
        // Empty pieces are dropped wherever they arise, so blank text gives an empty list and not
        // one empty subnet.
        QTest::newRow("blank") << "  " << QStringList{};
        QTest::newRow("double comma")
            << "10.0.0.0/24,,192.168.1.0/24" << QStringList{"10.0.0.0/24", "192.168.1.0/24"};
        QTest::newRow("blanks alone")
            << " 10.0.0.0/24 \n\t127.0.0.0/24 " << QStringList{"10.0.0.0/24", "127.0.0.0/24"};
        // Pieces are not checked for being real subnets: "a" and "b" pass through, and the leading
        // and trailing commas add nothing.
        QTest::newRow("mixed") << ",a , b," << QStringList{"a", "b"};
    }

    void subnetsSplitOnCommasAndBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, subnets);
        QCOMPARE(LocalNetworkConnectSetupController::parseSubnets(text), subnets);
    }

    void scanningViewLayout()
    {
        // Infinity stands for a side without a limit. The layout must not take it as a very large
        // width, which would select the wide margin of 32 instead of 12.
        const double unbounded = std::numeric_limits<double>::infinity();
        const LocalNetworkScanLayout free = localNetworkScanLayout(unbounded, unbounded);
        QVERIFY(!free.compact);
        QCOMPARE(free.sideMargin, 12); // 400 wide is not above 520
        // Height decides compactness, and the boundary is exclusive: at the same width of 600, 479
        // is compact and 480 is not.
        QVERIFY(localNetworkScanLayout(600, 479).compact);
        QCOMPARE(localNetworkScanLayout(600, 479).radarSide, 112);
        QVERIFY(!localNetworkScanLayout(600, 480).compact);
        QCOMPARE(localNetworkScanLayout(521, 480).sideMargin, 32);
        // Only a count of exactly 1 takes the singular, so zero reads as plural.
        QCOMPARE(scanStatLabel(0, "resource found", "resources found"),
                 QStringLiteral("resources found"));
        QCOMPARE(scanStatLabel(1, "resource found", "resources found"),
                 QStringLiteral("resource found"));
        QCOMPARE(scanStatLabel(2, "resource found", "resources found"),
                 QStringLiteral("resources found"));
    }

    void socketPresetsFollowHome()
    {
        // HOME belongs to the whole process, so its value is taken before the test removes it and
        // is put back at the end for whatever runs next.
        const std::optional<QString> home = ProcessEnv::get(QStringLiteral("HOME"));
        qunsetenv("HOME");
        QCOMPARE(DockerConnectSetupController::presets(),
                 (QList<SocketPreset>{{"Docker default", "/var/run/docker.sock"}}));
        // The presets must read HOME on each call: the call above ran without it and offered
        // Docker alone, and this one has to pick up the new folder.
        qputenv("HOME", "/home/ops");
        QCOMPARE(
            DockerConnectSetupController::presets().value(1),
            (SocketPreset{"Podman machine",
                          "/home/ops/.local/share/containers/podman/machine/qemu/podman.sock"}));
        if (home)
            qputenv("HOME", home->toUtf8());
    }

    void yamlFormsStoreTrimmedTextOnly()
    {
        const YamlPluginForm proxmox = *YamlPluginForm::forPlugin("com.kestrune.proxmox");
        QCOMPARE(proxmox.title, QStringLiteral("Proxmox VE"));
        QCOMPARE(proxmox.fields.size(), 4);
        QVERIFY(proxmox.fields.at(2).obscure && !proxmox.fields.at(2).hint);

        // Each entry tries one rule: surrounding blanks are trimmed, a value of blanks alone is
        // left out, and a key the form does not list is dropped.
        const QMap<QString, QString> values{{"base_url", " https://pve:8006 "},
                                            {"token_id", "   "},
                                            {"token_secret", " s3cret "},
                                            {"allow_insecure_tls", "true"},
                                            {"unlisted", "dropped"}};
        // Comparing compact text makes key order count. QMap would iterate with allow_insecure_tls
        // first, so the expected order cannot come from the map. The switch is stored as the
        // string "true", not as a JSON boolean.
        QCOMPARE(json::compact(YamlPluginConnectSetupController::settingsToSave(proxmox, values)),
                 QStringLiteral(R"({"base_url":"https://pve:8006","token_secret":"s3cret",)"
                                R"("allow_insecure_tls":"true"})"));
        // Fields without a value are omitted altogether, not saved as empty strings.
        QCOMPARE(json::compact(YamlPluginConnectSetupController::settingsToSave(proxmox, {})),
                 QStringLiteral("{}"));
        // The way back, from saved JSON to form text: booleans and numbers become their plain
        // spelling, and a string comes out without JSON quotes.
        QCOMPARE(YamlPluginConnectSetupController::fieldText(Json(true)), QStringLiteral("true"));
        QCOMPARE(YamlPluginConnectSetupController::fieldText(Json(8006)), QStringLiteral("8006"));
        QCOMPARE(YamlPluginConnectSetupController::fieldText(Json("x")), QStringLiteral("x"));
    }
};

// The moc output is included last because the Q_OBJECT class is defined in this source file, and
// the generated code needs the full class definition before it.
KESTRUNE_TEST(TestProviderRules)

#include "tst_provider_rules.moc"
