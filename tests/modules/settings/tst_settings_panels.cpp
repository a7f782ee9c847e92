/*
 * Drives the settings controllers for the audit log, shares, runtime discovery and the settings
 * page, either against a daemon started for the test or against replaced hooks on the harness's
 * backend. A test first configures the harness and swaps hooks, and only then builds the
 * controller, because construction starts the first load. eventually() waits for that background
 * work, while await() runs one of the controllers' tasks to its end. Outcomes are read from the
 * controller's properties, from its signals through QSignalSpy, and from the texts that SnackBars
 * collects. Several hooks capture locals by reference, so those locals are declared before the
 * controller and outlive it.
 */
#include "modules/settings/audit_panel_controller.h"
#include "modules/settings/runtime_discovery_controller.h"
#include "modules/settings/settings_page_controller.h"
#include "modules/settings/settings_rules.h"
#include "modules/settings/shares_panel_controller.h"

#include "core/common/errors.h"
#include "core/services/kestrune_lan_discovery.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

#include "call_gate.h"
#include "settings_harness.h"
#include "small_filesystem.h"
#include "test_main.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace kestrune;
using namespace kestrune::test;

namespace {

/// The paths of the daemon's request log, as "METHOD /path".
QStringList requestLog(SettingsDaemon &daemon)
{
    // Without an earlier reset, the result holds whatever the daemon has logged so far, so a test
    // that cares about one step must empty the log just before it.
    QStringList paths;
    const Json log = daemon.call("GET", QStringLiteral("/__test/requests"), Json(), QString());
    // Both reply shapes are accepted: an object with a "requests" array, or the bare array itself.
    // An object without that member counts as an empty log, and an entry without a method or path
    // gives empty text there.
    const Json list = log.is_object() ? log.value("requests", Json::array()) : log;
    for (const Json &entry : list)
        paths << json::qs(entry.value("method", std::string())) + QLatin1Char(' ') +
                     json::qs(entry.value("path", std::string()));
    return paths;
}

/// An account on the daemon with its own token; the daemon gives every new account two
/// shares from Sam.
QString registerAccount(SettingsDaemon &daemon, const QString &id, const QString &username)
{
    // The token is derived from the username, so two accounts get different tokens as long as
    // their usernames differ.
    const QString token = QStringLiteral("token-of-") + username + QStringLiteral("-0123456789");
    // The caller chooses the token and sends it along as auth_token, which is why it can be
    // returned without reading anything from the reply.
    daemon.call("POST", QStringLiteral("/api/v1/auth/register"),
                Json::object({{"id", json::ss(id)},
                              {"username", json::ss(username)},
                              {"display_name", json::ss(username)},
                              {"auth_token", json::ss(token)}}));
    return token;
}

} // namespace

// Qt Test calls the private slots one after another. The test slots build their own harness, and
// their own daemon where they need one, so no state passes between them and they may be reordered
// freely. A slot ending in _data only supplies rows for the test of the same name.
class TestSettingsPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void auditUnconfiguredShowsWhy()
    {
        // The harness is left without configure(), so the load has no runtime to ask and has to
        // end in the error state instead of staying in loading. The "Bad state: " prefix in the
        // text is how a StateError is shown.
        SettingsHarness h;
        AuditPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading(); }));
        QVERIFY(panel.hasError());
        QCOMPARE(panel.error(), u"Bad state: Connect to the runtime to view the audit log."_qs);
        // Retry runs the whole load again.
        QSignalSpy changes(&panel, &AuditPanelController::changed);
        // loading() is already false here from the first load, so waiting for it alone could pass
        // before the retry has done anything. Asking for two change signals as well ties the wait
        // to the new load.
        panel.reload();
        QVERIFY(eventually([&] { return changes.size() >= 2 && !panel.loading(); }));
        QVERIFY(panel.hasError());
    }

    void auditExportThenPurge()
    {
        // Locals are destroyed in reverse order, so declaring the daemon first keeps it running
        // until the panel and the harness are gone.
        SettingsDaemon daemon;
        QVERIFY(!daemon.start().isEmpty());
        SettingsHarness h;
        // This has to come before the panel is built, since the panel's first load already uses
        // the stored connection.
        h.configure(daemon.url(), kBootstrapToken);
        SnackBars snacks;
        AuditPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading(); }));
        QVERIFY2(!panel.hasError(), qPrintable(panel.error()));
        QVERIFY(!panel.entries().isEmpty());
        // Every entry the daemon sends names its subject and time.
        for (const QVariant &entry : panel.entries()) {
            const QVariantMap row = entry.toMap();
            QVERIFY2(!row.value(u"subject"_qs).toString().isEmpty(),
                     qPrintable(row.value(u"title"_qs).toString()));
            QVERIFY2(!row.value(u"time"_qs).toString().isEmpty(),
                     qPrintable(row.value(u"title"_qs).toString()));
        }
        // One local list is kept so that cbegin(), cend() and the iterator found between them all
        // belong to the same container and stay valid for the checks that follow.
        const QVariantList entries = panel.entries();
        const auto suppressed =
            std::find_if(entries.cbegin(), entries.cend(), [](const QVariant &e) {
                return e.toMap().value(u"title"_qs) == u"alert.suppressed"_qs;
            });
        // The iterator is dereferenced below, so a missing entry must end the test here.
        QVERIFY(suppressed != entries.cend());
        QCOMPARE(suppressed->toMap().value(u"subject"_qs).toString(),
                 u"alert · alert-jellyfin-exited"_qs);
        QCOMPARE(suppressed->toMap().value(u"actor"_qs).toString(), u"Actor: user-sam"_qs);

        // No purge before an export from this panel, and nothing sent.
        daemon.call("DELETE", QStringLiteral("/__test/requests"), Json(), QString());
        QSignalSpy confirmations(&panel, &AuditPanelController::purgeConfirmationRequested);
        panel.requestPurge();
        QCOMPARE(snacks.last(), u"Export the audit log before purging."_qs);
        QCOMPARE(confirmations.size(), 0);
        QVERIFY(!requestLog(daemon).join(u'\n').contains(u"/audit/purge"_qs));

        // Two exports in a row: two files, each the reply indented by two spaces in the
        // reply's member order, named by the UTC time with fractional seconds.
        await(panel.exportNow());
        // The first path is kept aside because the second export replaces lastExportPath(). The
        // two differ even within one second thanks to the fractional part of the name.
        const QString first = panel.lastExportPath();
        await(panel.exportNow());
        const QString path = panel.lastExportPath();
        QVERIFY(!path.isEmpty());
        QVERIFY(first != path);
        QVERIFY(QFile::exists(first));
        QCOMPARE(QFileInfo(path).dir().absolutePath(),
                 QDir(await(AppFiles::kestruneSupportPath())).absolutePath());
        // The time part uses hyphens where a clock time has colons, as in
        // audit-export-2026-01-01T00-00-00.000Z.json. The fraction may have three digits or six,
        // so both milliseconds and microseconds match, but four or five digits do not.
        static const QRegularExpression name(QStringLiteral(
            R"(^audit-export-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}(\d{3})?Z\.json$)"));
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const Json reply = json::parse(bytes);
        // Parsing the file and indenting it again must give the same bytes, which pins the
        // whitespace, the member order and the absence of a trailing extra.
        QCOMPARE(bytes, json::indented(reply).toUtf8());
        // "format" before "exported_at" shows that the reply's order was kept, as sorting the
        // members by name would put "exported_at" first.
        QVERIFY(bytes.startsWith("{\n  \"format\": \"json\",\n  \"exported_at\": "));
        // The home's audit trail: the owner's only.
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // QCOMPARE needs the same type on both sides, hence the conversion of Qt's signed size to
        // the size_t that the JSON array returns.
        QCOMPARE(reply.at("entries").size(), size_t(panel.entries().size()));
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        QCOMPARE(snacks.last(), u"Exported audit log to "_qs + path);

        // The purge asks first, with the bound taken now, then reloads.
        panel.requestPurge();
        QCOMPARE(confirmations.size(), 1);
        // The signal carries the time bound first and the dialog's text second. The bound is
        // handed back to purgeNow() unchanged, so entries written while the dialog is open are not
        // covered by a later time.
        const QString before = confirmations.first().at(0).toString();
        QVERIFY(confirmations.first().at(1).toString().endsWith(u"Last export: "_qs + path));
        await(panel.purgeNow(before));
        // The purge message is looked for among all the texts, so the test does not depend on its
        // being the last one shown. The count between "Purged " and " audit entries" is left open.
        const QStringList shown = snacks.texts();
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const QString &t) {
            return t.startsWith(u"Purged "_qs) && t.endsWith(u" audit entries"_qs);
        }));
        QVERIFY(!panel.loading());
        QVERIFY(!panel.busy());
        // The purge and the reload after it leave the last export's path in place.
        QCOMPARE(panel.lastExportPath(), path);
    }

    void auditExportFailureKeepsNoPath()
    {
        SettingsDaemon daemon;
        QVERIFY(!daemon.start().isEmpty());
        SettingsHarness h;
        h.configure(daemon.url(), kBootstrapToken);
        // A clipboard that refuses the path fails the export; the file stays.
        QString written;
        // The original hook is copied before it is replaced; calling h.backend.writeFile from
        // inside the new one would call itself without end.
        auto write = h.backend.writeFile;
        h.backend.writeFile = [write, &written](QString path, QString text) -> QCoro::Task<> {
            // The path is noted before the write is awaited, because the panel forgets it on
            // failure and the test could not otherwise find the file.
            written = path;
            co_await write(path, text);
        };
        // This hook is a plain function, so the exception is thrown straight into the export at
        // the clipboard step, after the file has been written.
        h.backend.setClipboard = [](QString) { throw StateError(u"No clipboard"_qs); };
        SnackBars snacks;
        AuditPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading(); }));
        // The task ends normally even though the export failed: exportNow() turns the exception
        // into a message, keeps lastExportPath() empty and clears busy().
        await(panel.exportNow());
        QCOMPARE(snacks.last(), u"Export failed: Bad state: No clipboard"_qs);
        QVERIFY(panel.lastExportPath().isEmpty());
        QVERIFY(QFile::exists(written));
        QVERIFY(!panel.busy());
    }

    void purgeWithoutCountSaysZero()
    {
        SettingsHarness h;
        // With the configuration, the log and the purge all answered by hooks, no daemon is
        // needed. The configuration is enabled and has a token, so the load gets through to an
        // empty list, not to an error.
        h.backend.loadConfig = []() -> QCoro::Task<RuntimeConfig> {
            RuntimeConfig c;
            c.enabled = true;
            c.authToken = u"t"_qs;
            co_return c;
        };
        h.backend.getAuditLog = [](RuntimeConfig) -> QCoro::Task<QList<Json>> { co_return {}; };
        h.backend.purgeAuditLog = [](RuntimeConfig, QString) -> QCoro::Task<qint64> {
            co_return 0;
        };
        SnackBars snacks;
        AuditPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading(); }));
        QVERIFY(panel.entries().isEmpty());
        // purgeNow() is called without an export and still runs. The demand for a prior export
        // sits in requestPurge(), so whoever calls purgeNow() directly has to ensure it
        // themselves.
        await(panel.purgeNow(u"2026-01-01T00:00:00.000Z"_qs));
        // A count of zero still produces a message, so the user can tell a purge that removed
        // nothing from one that never ran.
        QCOMPARE(snacks.texts().first(), u"Purged 0 audit entries"_qs);
    }

    void sharesListAndRevoke()
    {
        SettingsDaemon daemon;
        QVERIFY(!daemon.start().isEmpty());
        // The panel runs as this new account and not with the bootstrap token, so the lists are
        // exactly its own: two incoming shares and nothing outgoing.
        const QString token = registerAccount(daemon, u"u1"_qs, u"casey"_qs);
        SettingsHarness h;
        h.configure(daemon.url(), token);
        SnackBars snacks;
        SharesPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading(); }));
        QVERIFY2(!panel.hasError(), qPrintable(panel.error()));
        QVERIFY(panel.outgoing().isEmpty());
        // The daemon's welcome shares: from Sam, named by their targets.
        const QVariantList incoming = panel.incoming();
        QCOMPARE(incoming.size(), 2);
        for (const QVariant &row : incoming)
            QVERIFY2(row.toMap().value(u"subtitle"_qs).toString().contains(u" · from "_qs),
                     qPrintable(row.toMap().value(u"subtitle"_qs).toString()));

        // Create a share through the sheet's controller.
        CreateShareController sheet(h.backend);
        // The sheet gets the account's own id together with the users the panel loaded. It uses
        // the id to leave that account out of the people to share with, which the check on
        // "@casey" confirms.
        sheet.setup(await(h.backend.shareConfig()), u"u1"_qs, panel.users());
        QVERIFY(eventually([&] { return !sheet.loadingTargets(); }));
        QVERIFY(!sheet.granteeLabels().isEmpty());
        QVERIFY(!sheet.granteeLabels().join(u'|').contains(u"@casey"_qs));
        QVERIFY(!sheet.targetLabels().isEmpty());
        // Only a target chosen: nothing is sent.
        sheet.setTargetIndex(0);
        // submitNow() returns false when a choice is missing and puts the reason in error(), so
        // the sheet can stay open and show it.
        QVERIFY(!await(sheet.submitNow()));
        QCOMPARE(sheet.error(), u"Select a user and target"_qs);
        sheet.setGranteeIndex(0);
        // The permission starts at index 0 without being set. The new row's subtitle ending in
        // "Read" shows that this index stands for read access.
        QCOMPARE(sheet.permissionIndex(), 0);
        QVERIFY(await(sheet.submitNow()));
        // The sheet and the panel are separate controllers, so the test reloads the panel itself
        // to see the new share.
        await(panel.load());
        const QVariantList outgoing = panel.outgoing();
        QCOMPARE(outgoing.size(), 1);
        const QVariantMap row = outgoing.first().toMap();
        QVERIFY2(row.value(u"subtitle"_qs).toString().contains(u" · @"_qs),
                 qPrintable(row.value(u"subtitle"_qs).toString()));
        QVERIFY(row.value(u"subtitle"_qs).toString().endsWith(u" · Read"_qs));

        // A revoke the daemon refuses keeps the row and says why.
        const QString id = row.value(u"id"_qs).toString();
        // "times" is 1, so the first DELETE on a share gets status 500 and the second one is
        // handled normally. That lets one share serve for both the refused and the successful
        // revoke.
        daemon.call("POST", QStringLiteral("/__test/faults"),
                    Json::object({{"path", "/api/v1/shares/*"},
                                  {"method", "DELETE"},
                                  {"status", 500},
                                  {"times", 1}}),
                    QString());
        QSignalSpy ask(&panel, &SharesPanelController::revokeConfirmationRequested);
        // requestRevoke() only asks for confirmation by signal; the share is removed by
        // revokeNow(), which the test calls as the dialog's answer would.
        panel.requestRevoke(id);
        QCOMPARE(ask.size(), 1);
        QVERIFY(ask.first().at(1).toString().startsWith(u"Remove access to \""_qs));
        // The fields after the second are left empty, since the id is enough for the revoke to
        // find the share.
        await(panel.revokeNow(ShareGrantModel{id, u"u1"_qs, {}, {}, {}, {}}));
        QVERIFY2(snacks.last().startsWith(u"Failed to revoke share: "_qs),
                 qPrintable(snacks.last()));
        QCOMPARE(panel.outgoing().size(), 1);

        // Then it goes through.
        await(panel.revokeNow(ShareGrantModel{id, u"u1"_qs, {}, {}, {}, {}}));
        QVERIFY(snacks.texts().contains(u"Share revoked"_qs));
        QVERIFY(panel.outgoing().isEmpty());
    }

    void sharesUnconfigured()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, std::nullopt, false);
        int syncs = 0;
        // The stub only counts. One load must ask for a synchronisation exactly once, even though
        // the configuration turns out to be disabled and the load ends in an error.
        h.backend.syncIfConfigured = [&syncs](std::optional<QString>) -> QCoro::Task<> {
            ++syncs;
            co_return;
        };
        SharesPanelController panel(h.backend);
        QVERIFY(eventually([&] { return !panel.loading() && panel.hasError(); }));
        QCOMPARE(syncs, 1);
        QCOMPARE(panel.error(),
                 u"Bad state: Runtime sync is disabled. Enable it in Settings → Advanced."_qs);
    }

    void discoveryFindsLoopbackDaemons()
    {
        // Two daemons on 127.0.0.2 and 127.0.0.3 on one port; the scan covers 127.0.0.0/24.
        SettingsDaemon first;
        SettingsDaemon second;
        QVERIFY(!first.start(u"127.0.0.3"_qs).isEmpty());
        const quint16 port = QUrl(first.url()).port();
        QVERIFY(!second.start(u"127.0.0.2"_qs, port).isEmpty());
        SettingsHarness h;
        h.backend.createDiscovery = [port] {
            KestruneLanDiscovery::Options options;
            options.port = port;
            // A fixed subnet replaces detection, so the scan stays on loopback and does not depend
            // on the machine's own network.
            options.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
                co_return u"127.0.0.0/24"_qs;
            };
            return std::make_shared<KestruneLanDiscovery>(createHttpClient(), options);
        };
        RuntimeDiscoveryController panel(h.backend);
        // Before any scan the list is empty as well, so "none found" must depend on a finished
        // scan and not on an empty list alone.
        QVERIFY(!panel.showNoneFound());
        QList<std::pair<int, int>> progress;
        // Connected before the scan starts, so that the very first signal is recorded too.
        connect(&panel, &RuntimeDiscoveryController::changed, &panel, [&] {
            progress.append({panel.scanDone(), panel.scanTotal()});
        });
        await(panel.scanNow());
        QVERIFY(!progress.isEmpty());
        // A /24 has 256 addresses; without the network address and the broadcast address, 254
        // hosts are left to probe. The total is known from the first signal, with none done yet.
        QCOMPARE(progress.first(), std::make_pair(0, 254));
        QCOMPARE(panel.scanDone(), panel.scanTotal());
        QVERIFY2(panel.scanError().isEmpty(), qPrintable(panel.scanError()));
        const QList<DiscoveredKestruneRuntime> found = panel.runtimes();
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).host, u"127.0.0.2"_qs);
        QCOMPARE(found.at(1).host, u"127.0.0.3"_qs);
        QCOMPARE(found.at(0).baseUrl, u"http://127.0.0.2:%1"_qs.arg(port));
        QVERIFY(found.at(0).version);
        QVERIFY(
            panel.results().at(0).toMap().value(u"subtitle"_qs).toString().contains(u" · v"_qs));
        QVERIFY(!panel.showNoneFound());
    }

    void pairingNeedsYesAndToken()
    {
        SettingsHarness h;
        QList<ConnectionMode> modes;
        QList<RuntimeConfig> saved;
        // These two hooks record their arguments and do nothing else, so the lists show exactly
        // which steps of pairing were reached and with what.
        h.backend.setConnectionMode = [&modes](ConnectionMode mode) -> QCoro::Task<> {
            modes << mode;
            co_return;
        };
        h.backend.saveConfig = [&saved](RuntimeConfig config) -> QCoro::Task<> {
            saved << config;
            co_return;
        };
        SnackBars snacks;
        RuntimeDiscoveryController panel(h.backend);
        DiscoveredKestruneRuntime runtime{u"http://127.0.0.9:7420"_qs, u"127.0.0.9"_qs,
                                          std::nullopt, u"kestruned"_qs};
        // Two incomplete answers: a good token with the dialog declined, then an accepted dialog
        // whose token is only spaces. Neither may change the mode or save anything.
        await(panel.pairNow(runtime, false, u"token"_qs));
        await(panel.pairNow(runtime, true, u"   "_qs));
        QVERIFY(modes.isEmpty());
        QVERIFY(saved.isEmpty());
        // The token is trimmed before it is saved, so "  secret  " is stored as "secret".
        await(panel.pairNow(runtime, true, u"  secret  "_qs));
        QCOMPARE(modes, QList<ConnectionMode>({ConnectionMode::connected}));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().url, runtime.baseUrl);
        QCOMPARE(saved.first().authToken, std::optional<QString>(u"secret"_qs));
        QVERIFY(saved.first().enabled);
        QCOMPARE(snacks.last(), u"Paired with http://127.0.0.9:7420"_qs);
    }

    void pairingCodeShownWhenConfigured()
    {
        SettingsHarness h;
        // The token contains "+" and "/" so that the link shows its percent-encoding: "a+b/c"
        // becomes "a%2Bb%2Fc". Left as it is, a "+" in a query may be read back as a space.
        h.configure(u"http://127.0.0.1:7420"_qs, u"a+b/c"_qs);
        bool kiosk = false;
        // The hook reads the variable by reference, so changing it later switches the answer for
        // the next controller without replacing the hook.
        h.backend.kioskReadOnly = [&kiosk] { return kiosk; };
        RuntimeDiscoveryController panel(h.backend);
        QVERIFY(eventually([&] { return panel.configState() == u"configured"_qs; }));
        QCOMPARE(panel.pairingLink(),
                 u"kestrune://pair?url=http%3A%2F%2F127.0.0.1%3A7420&token=a%2Bb%2Fc"_qs);

        // The kiosk preview never shows it.
        kiosk = true;
        RuntimeDiscoveryController preview(h.backend);
        QVERIFY(eventually([&] { return preview.configState() == u"configured"_qs; }));
        QVERIFY(preview.pairingLink().isEmpty());
    }

    void pairingActsOnTheHostTheDialogShowed()
    {
        // Two daemons; the first is gone when a rescan runs while its dialog is open.
        auto first = std::make_unique<SettingsDaemon>();
        SettingsDaemon second;
        QVERIFY(!first->start(u"127.0.0.2"_qs).isEmpty());
        const quint16 port = QUrl(first->url()).port();
        QVERIFY(!second.start(u"127.0.0.3"_qs, port).isEmpty());
        SettingsHarness h;
        // The stored URL and token differ from what pairing should save, so a saved configuration
        // that fell back on stored values would be noticed.
        h.configure(u"http://127.0.0.1:9"_qs, u"account-token"_qs);
        h.backend.createDiscovery = [port] {
            KestruneLanDiscovery::Options options;
            options.port = port;
            options.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
                co_return u"127.0.0.0/24"_qs;
            };
            return std::make_shared<KestruneLanDiscovery>(createHttpClient(), options);
        };
        QList<RuntimeConfig> saved;
        // Pairing begins by setting the mode, at once.
        int modeSets = 0;
        h.backend.setConnectionMode = [&modeSets](ConnectionMode) -> QCoro::Task<> {
            ++modeSets;
            co_return;
        };
        h.backend.saveConfig = [&saved](RuntimeConfig config) -> QCoro::Task<> {
            saved << config;
            co_return;
        };
        SnackBars snacks;
        RuntimeDiscoveryController panel(h.backend);
        await(panel.scanNow());
        QCOMPARE(panel.runtimes().size(), 2);

        QSignalSpy dialogs(&panel, &RuntimeDiscoveryController::pairDialogRequested);
        panel.startPairing(0);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().at(1).toString(), u"Pair with 127.0.0.2"_qs);
        // The id from the signal ties the later answer to this dialog. The row index given to
        // startPairing() cannot do that, because a rescan changes the rows.
        const int pairingId = dialogs.first().at(0).toInt();

        first.reset();
        await(panel.scanNow());
        QCOMPARE(panel.runtimes().size(), 1);
        QCOMPARE(panel.runtimes().first().host, u"127.0.0.3"_qs);

        panel.finishPairing(pairingId, true, u"host-token"_qs);
        // No waiting is needed, as the mode hook is called before finishPairing() returns. The
        // save comes after it and may take a turn of the event loop, hence the eventually() below.
        QCOMPARE(modeSets, 1);
        QVERIFY(eventually([&] { return !saved.isEmpty(); }));
        QCOMPARE(saved.first().url, u"http://127.0.0.2:%1"_qs.arg(port));
        QCOMPARE(saved.first().authToken, std::optional<QString>(u"host-token"_qs));
        // The answer is used once.
        panel.finishPairing(pairingId, true, u"host-token"_qs);
        QCOMPARE(modeSets, 1);
        QCOMPARE(saved.size(), 1);
    }

    void serverModePairingCodeNamesTheLanAddress_data()
    {
        // The column names and types must match the QFETCH calls in the test, which look them up
        // by name at run time.
        QTest::addColumn<bool>("serverMode");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("linked");
        QTest::newRow("server mode, loopback")
            << true << u"http://127.0.0.1:7420"_qs << u"http://192.0.2.44:7420"_qs;
        QTest::newRow("server mode, localhost")
            << true << u"http://localhost:7420"_qs << u"http://192.0.2.44:7420"_qs;
        QTest::newRow("server mode, remote runtime")
            << true << u"http://10.1.2.3:7420"_qs << u"http://10.1.2.3:7420"_qs;
        QTest::newRow("connected mode")
            << false << u"http://127.0.0.1:7420"_qs << u"http://127.0.0.1:7420"_qs;
    }
    void serverModePairingCodeNamesTheLanAddress()
    {
        QFETCH(bool, serverMode);
        QFETCH(QString, configured);
        QFETCH(QString, linked);
        SettingsHarness h;
        h.configure(configured, u"tok"_qs);
        h.backend.loadServerMode = [serverMode]() -> QCoro::Task<ServerModeConfig> {
            ServerModeConfig config;
            config.enabled = serverMode;
            co_return config;
        };
        // A documentation address: the link is only text, nothing is sent to it.
        h.backend.lanAddress = []() -> QCoro::Task<std::optional<QString>> {
            co_return u"192.0.2.44"_qs;
        };
        RuntimeDiscoveryController panel(h.backend);
        QVERIFY(eventually([&] { return panel.configState() == u"configured"_qs; }));
        // The expected link is built with the same function the rules provide, so this checks only
        // which address is chosen; the exact encoding is pinned by
        // pairingCodeShownWhenConfigured().
        QCOMPARE(panel.pairingLink(), settings::pairingLink(linked, u"tok"_qs));
    }

    void pairingCodeNeedsCompleteConfig()
    {
        SettingsHarness h;
        // A URL alone is not enough: without a token, and with the connection disabled, there is
        // nothing another device could pair with, and the link stays empty.
        h.configure(u"http://127.0.0.1:7420"_qs, std::nullopt, false);
        RuntimeDiscoveryController none(h.backend);
        QVERIFY(eventually([&] { return none.configState() == u"unconfigured"_qs; }));
        QVERIFY(none.pairingLink().isEmpty());
    }

    void metricsCacheAgainstDaemon()
    {
        SettingsDaemon daemon;
        QVERIFY(!daemon.start().isEmpty());
        SettingsHarness h;
        h.configure(daemon.url(), kBootstrapToken);
        SnackBars snacks;
        SettingsPageController page(h.backend);
        QVERIFY(eventually([&] { return page.metricsLoaded(); }));
        // metricsLoaded() also becomes true after a failed read, so the empty error text is what
        // shows that the daemon answered.
        QCOMPARE(page.metricsLoadError(), QString());
        // One value just below the range, one just above it, one that is no number and one that is
        // blank. All four get the same message.
        for (const QString &bad : {u"0"_qs, u"61"_qs, u"abc"_qs, u""_qs}) {
            page.setMetricsMinutes(bad);
            await(page.saveMetricsCacheNow());
            QCOMPARE(snacks.last(), u"Enter a cache duration between 1 and 60 minutes"_qs);
        }
        // Surrounding spaces are dropped and the minutes are sent as seconds: " 15 " becomes 15,
        // and 15 × 60 = 900 is what the daemon must report back.
        page.setMetricsMinutes(u" 15 "_qs);
        await(page.saveMetricsCacheNow());
        QCOMPARE(snacks.last(), u"Metrics cache settings saved"_qs);
        QCOMPARE(page.metricsMinutes(), u"15"_qs);
        const Json stored = daemon.call("GET", QStringLiteral("/api/v1/metrics/config"));
        QCOMPARE(stored.value("metrics_cache_ttl_seconds", 0), 900);
    }

    void metricsCacheNeedsStoredConnection()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, std::nullopt, false);
        SnackBars snacks;
        SettingsPageController page(h.backend);
        // Without a usable connection the metrics load still has to finish, leaving the default of
        // 5 minutes in the field.
        QVERIFY(eventually([&] { return page.configLoaded() && page.metricsLoaded(); }));
        QCOMPARE(page.metricsMinutes(), u"5"_qs);
        // Complete but unsaved fields do not count.
        page.unlockFields();
        page.setUrl(u"http://127.0.0.1:7420"_qs);
        page.setToken(u"abc"_qs);
        page.setMetricsMinutes(u"10"_qs);
        await(page.saveMetricsCacheNow());
        QCOMPARE(snacks.last(), u"Connect to the runtime before saving metrics cache"_qs);
    }

    void pageRules()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, u"stored-token"_qs);
        h.backend.getMetricsConfig = [](RuntimeConfig) -> QCoro::Task<MetricsConfig> {
            throw RuntimeApiException(u"Failed to load metrics config"_qs);
            // Never reached, but it must stay: a co_return is what makes this lambda a coroutine.
            // The exception is then stored in the task and raised when it is awaited, not at the
            // call itself.
            co_return MetricsConfig();
        };
        // No subnet leads to the separate message about a LAN that could not be detected, checked
        // once server mode is turned on.
        h.backend.detectSubnet = []() -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        QList<ServerModeConfig> applied;
        h.backend.applyServerMode = [&applied](ServerModeConfig config) -> QCoro::Task<> {
            applied << config;
            co_return;
        };
        h.backend.setConnectionMode = [](ConnectionMode) -> QCoro::Task<> {
            throw StateError(u"Embedded runtime is not running"_qs);
            co_return;
        };
        bool kiosk = false;
        h.backend.kioskReadOnly = [&kiosk] { return kiosk; };
        SnackBars snacks;
        SettingsPageController page(h.backend);
        page.setTab(u"advanced"_qs);
        QCOMPARE(page.initialTab(), 7);
        QVERIFY(eventually([&] { return page.metricsLoaded(); }));
        // A failed read keeps "5" and says so.
        QCOMPARE(page.metricsMinutes(), u"5"_qs);
        QCOMPARE(page.metricsLoadError(), u"Failed to load metrics config"_qs);
        QCOMPARE(page.token(), u"stored-token"_qs);
        QVERIFY(page.fieldsLocked());
        QCOMPARE(page.localSubnetSubtitle(), u"Allow clients on this machine’s LAN subnet"_qs);

        // The scope is only open while server mode is on.
        page.setServerModeScope(u"anywhere"_qs);
        QCOMPARE(page.serverModeScope(), u"localSubnet"_qs);
        await(page.applyServerModeNow());
        QCOMPARE(page.serverModeMessage(),
                 u"Server mode off — kestruned is loopback-only (127.0.0.1)."_qs);
        page.setServerModeEnabled(true);
        await(page.applyServerModeNow());
        QCOMPARE(
            page.serverModeMessage(),
            u"Server mode on — LAN subnet could not be detected; only loopback is allowed until a CIDR is available."_qs);
        // Turning server mode off is applied as well as turning it on, so the hook is called both
        // times, in that order.
        QCOMPARE(applied.size(), 2);
        QVERIFY(!applied.at(0).enabled);
        QVERIFY(applied.at(1).enabled);

        // A failed mode switch keeps the new selection and enables the control again.
        await(page.switchConnectionMode(ConnectionMode::standalone));
        QCOMPARE(page.connectionMode(), u"standalone"_qs);
        QVERIFY(!page.connectionModeBusy());
        QCOMPARE(snacks.last(), u"Bad state: Embedded runtime is not running"_qs);
        // In standalone the sync switch is closed.
        page.setRuntimeSyncEnabled(false);
        QVERIFY(page.runtimeSyncEnabled());

        // During the kiosk preview the token is never handed to the screen.
        kiosk = true;
        SettingsPageController preview(h.backend);
        QVERIFY(eventually([&] { return preview.configLoaded(); }));
        QVERIFY(preview.kioskReadOnly());
        QCOMPARE(preview.token(), QString());
    }

    void saveAndApplyWaitForTheStoredSettings()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, u"stored-token"_qs);
        // The first read fails (a store that cannot be opened), the next one works.
        auto failuresLeft = std::make_shared<int>(1);
        const auto read = h.backend.loadConfig;
        h.backend.loadConfig = [failuresLeft, read]() -> QCoro::Task<RuntimeConfig> {
            // The outer lambda is an ordinary function that returns a task, so the count drops at
            // the call itself. The failing branch gets its task from a small inner coroutine,
            // because a function cannot mix return with co_return.
            if (*failuresLeft > 0) {
                --*failuresLeft;
                return []() -> QCoro::Task<RuntimeConfig> {
                    throw FileSystemException(u"Cannot open file"_qs, u"app.sqlite"_qs,
                                              u"Read-only file system"_qs);
                    co_return RuntimeConfig();
                }();
            }
            return read();
        };
        int saves = 0;
        int applies = 0;
        // While the gate is open, saves pass straight through; closing it later holds one in
        // progress, so that a second press can be tried meanwhile.
        test::CallGate saving;
        saving.open = true;
        h.backend.saveConfig = [&saves, &saving](RuntimeConfig) -> QCoro::Task<> {
            // Counted before the wait, so a save that the gate is holding is already included.
            ++saves;
            co_await saving.wait();
        };
        h.backend.applyServerMode = [&applies](ServerModeConfig) -> QCoro::Task<> {
            ++applies;
            co_return;
        };
        std::function<void()> rebuild;
        // The page's listener is kept so that the test can trigger a rebuild by hand at the moment
        // it chooses. The empty pointer stands in for the subscription handle.
        h.backend.listen = [&rebuild](std::function<void()> listener) {
            rebuild = std::move(listener);
            return std::shared_ptr<void>();
        };
        SettingsPageController page(h.backend);
        // Waits until the failing read has been used up; configLoaded() must then still be false.
        QTRY_COMPARE(*failuresLeft, 0);
        QVERIFY(!page.configLoaded());
        // Blank fields must not be written over the stored URL and token.
        // A save reaches its hook at once; applying shows itself at once.
        page.save();
        page.applyServerMode();
        // Checked without waiting, because a save or an apply that was let through would already
        // show at this point.
        QCOMPARE(saves, 0);
        QVERIFY(!page.serverModeApplying());
        QCOMPARE(applies, 0);

        // The next rebuild reads again; then both work on what was read.
        rebuild();
        QVERIFY(eventually([&] { return page.configLoaded(); }));
        QCOMPARE(page.url(), u"http://127.0.0.1:9"_qs);
        QCOMPARE(page.token(), u"stored-token"_qs);
        page.save();
        QCOMPARE(saves, 1);
        page.applyServerMode();
        // The save count is checked again here, so that applying server mode does not trigger a
        // second save.
        QVERIFY(eventually([&] { return saves == 1 && applies == 1; }));

        // A second press while a save runs sends nothing; the next one after it does.
        saving.open = false;
        page.save();
        page.save();
        // The count goes from 1 to 2 for two presses: the first is held at the gate and the second
        // is dropped, not queued.
        QCOMPARE(saves, 2);
        saving.release();
        // The page may still be finishing the held save just after the release, so the press is
        // repeated until one is accepted. Presses made too early are dropped and do not raise the
        // count past 3.
        QVERIFY(eventually([&] {
            page.save();
            return saves == 3;
        }));
    }

    void failedSavesAreShownWhereTheyWereMade()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, u"stored-token"_qs);
        h.backend.saveConfig = [](RuntimeConfig) -> QCoro::Task<> {
            throw FileSystemException(u"Cannot write file"_qs, u"users.json"_qs,
                                      u"No space left on device"_qs);
            co_return;
        };
        SnackBars snacks;
        SettingsPageController page(h.backend);
        QVERIFY(eventually([&] { return page.configLoaded() && !page.themeLoading(); }));
        // save() gives the caller nothing to await, so the snack bar is the only place where the
        // test, like the user, can learn that the write failed.
        page.save();
        QVERIFY(eventually(
            [&] { return snacks.last().startsWith(u"Failed to save runtime settings"_qs); }));
        QVERIFY2(snacks.last().contains(u"No space left on device"_qs), qPrintable(snacks.last()));
    }

    void themeThatCannotBeStoredIsReportedOnThePage()
    {
        // The user's store on a disk that then fills up.
        SettingsHarness h;
        // 4 << 20 is 4 MiB. The mount has to come before configure(), as files written earlier
        // would be hidden under it and the store would not be on the small disk.
        test::SmallFilesystem disk(4 << 20, h.home.dataHome());
        if (!disk.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        h.configure(u"http://127.0.0.1:9"_qs, u"stored-token"_qs);
        SnackBars snacks;
        SettingsPageController page(h.backend);
        QVERIFY(eventually([&] { return page.configLoaded() && !page.themeLoading(); }));
        const QString before = page.themeMode();
        QFile filler(disk.filePath(u"filler"_qs));
        // Unbuffered, so each write reaches the file system and its result tells whether there was
        // room. With a buffer, writes would seem to succeed after the disk is full.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        // Blocks of 64 KiB fill the 4 MiB in at most 64 rounds. The first write that comes back
        // short or fails ends the loop, leaving no room for the theme.
        while (filler.write(block) == block.size()) {
        }
        page.chooseThemeMode(u"dark"_qs);
        QVERIFY(
            eventually([&] { return snacks.last().startsWith(u"Failed to save the theme"_qs); }));
        QVERIFY2(snacks.last().contains(u"full"_qs), qPrintable(snacks.last()));
        // Switched for this session all the same.
        QVERIFY(before != u"dark"_qs);
        QCOMPARE(page.themeMode(), u"dark"_qs);
        // Gives the space back before the page and the store are torn down.
        filler.remove();
    }

    // The Connected-runtime card: Test asks the daemon the fields name, Save stores them.
    void runtimeCardTestsAndSaves()
    {
        SettingsDaemon daemon;
        const QString url = daemon.start();
        QVERIFY(!url.isEmpty());
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, u"old-token"_qs);
        SnackBars snacks;
        SettingsPageController page(h.backend);
        QVERIFY(eventually([&] { return page.configLoaded(); }));
        page.unlockFields();

        // The fields still hold the stored address, where no daemon answers. After typing the new
        // URL and token the test succeeds before anything is saved, which shows that it uses the
        // fields and not the stored configuration.
        await(page.testConnectionNow());
        QCOMPARE(snacks.last(), u"Runtime connection failed"_qs);
        page.setUrl(url);
        page.setToken(kBootstrapToken);
        await(page.testConnectionNow());
        QCOMPARE(snacks.last(), u"Runtime reachable"_qs);

        await(page.saveNow());
        QCOMPARE(snacks.last(), u"Runtime settings saved"_qs);
        // Read back through the backend, so this checks what was stored and not what the page
        // still holds in its fields.
        const RuntimeConfig stored = await(h.backend.loadConfig());
        QCOMPARE(stored.url, url);
        QCOMPARE(stored.authToken, std::optional<QString>(kBootstrapToken));
    }

    // The connection-mode switch says which mode it switched to; a failure is covered with
    // the page's rules.
    void connectionModeSwitchSaysWhereItWent()
    {
        SettingsHarness h;
        // The recorded modes confirm that each switch reached the hook once and in order, not only
        // that the page's text changed.
        QList<ConnectionMode> switched;
        h.backend.setConnectionMode = [&switched](ConnectionMode mode) -> QCoro::Task<> {
            switched << mode;
            co_return;
        };
        SnackBars snacks;
        SettingsPageController page(h.backend);
        await(page.switchConnectionMode(ConnectionMode::standalone));
        QCOMPARE(snacks.last(), u"Switched to Standalone mode"_qs);
        await(page.switchConnectionMode(ConnectionMode::connected));
        QCOMPARE(snacks.last(), u"Switched to Connected mode"_qs);
        QCOMPARE(page.connectionMode(), u"connected"_qs);
        QVERIFY(!page.connectionModeBusy());
        QCOMPARE(switched.size(), 2);
        QVERIFY(switched.at(0) == ConnectionMode::standalone &&
                switched.at(1) == ConnectionMode::connected);
    }

    // The General tab: a passkey registration says how it went; a theme choice shows at once
    // and is the one a later visit shows.
    void generalTabPasskeyAndTheme()
    {
        SettingsHarness h;
        bool refuse = false;
        h.backend.registerPasskey = [&refuse]() -> QCoro::Task<> {
            if (refuse)
                throw PasskeyAuthException(u"The security key was removed"_qs);
            co_return;
        };
        SettingsPageController page(h.backend);
        QVERIFY(eventually([&] { return !page.themeLoading(); }));
        await(page.registerPasskeyNow());
        QVERIFY(!page.passkeyBusy());
        QCOMPARE(page.passkeyMessage(), u"Passkey registered for this account."_qs);
        refuse = true;
        await(page.registerPasskeyNow());
        QCOMPARE(page.passkeyMessage(), u"The security key was removed"_qs);
        QVERIFY(!page.passkeyBusy());

        // Picks a theme that differs from the current one, so the change is real whatever the
        // default is: dark becomes light, and any other mode becomes dark.
        const QString other = page.themeMode() == u"dark"_qs ? u"light"_qs : u"dark"_qs;
        page.chooseThemeMode(other);
        QVERIFY(eventually([&] { return page.themeMode() == other; }));
        // A second controller on the same backend stands for a later visit. It starts without the
        // first one's state, so it can only show the choice if that was stored.
        SettingsPageController later(h.backend);
        QVERIFY(eventually([&] { return !later.themeLoading(); }));
        QCOMPARE(later.themeMode(), other);
    }

    void syncNowChoosesConfig()
    {
        SettingsHarness h;
        h.configure(u"http://127.0.0.1:9"_qs, std::nullopt, false);
        QList<RuntimeConfig> synced;
        h.backend.sync = [&synced](RuntimeConfig config) -> QCoro::Task<> {
            synced << config;
            co_return;
        };
        SettingsPageController page(h.backend);
        // Before the first load ends: waits for it, then synchronises with the stored one.
        await(page.syncNow());
        QVERIFY(page.configLoaded());
        QCOMPARE(synced.size(), 1);
        // The stored configuration has no token and is disabled, yet it is passed on as it is:
        // syncNow() leaves it to the synchronisation to deal with an incomplete one.
        QVERIFY(!synced.first().isConfigured());
        // Complete fields win over an incomplete stored configuration.
        page.unlockFields();
        // The stored URL is already in its field, so turning the sync switch on and typing a token
        // completes the set. The token is trimmed, so " typed " is sent as "typed", although
        // nothing has been saved.
        page.setRuntimeSyncEnabled(true);
        page.setToken(u" typed "_qs);
        await(page.syncNow());
        QCOMPARE(synced.last().authToken, std::optional<QString>(u"typed"_qs));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc must be included here, after
// the class is complete; without it the meta-object code is not linked in and the slots cannot be
// found.
KESTRUNE_TEST(TestSettingsPanels)
#include "tst_settings_panels.moc"
