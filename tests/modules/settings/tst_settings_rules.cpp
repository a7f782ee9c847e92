/*
 * Pins the rules behind the settings page: which tab a name opens, how connection state, server
 * mode, shares and audit entries are worded, and how typed or received values are parsed, rounded
 * and limited. The rules are called directly with fixed inputs, without a window or daemon. Where
 * a slot has a twin ending in _data, QTest runs the twin first and then the slot once per row,
 * fetching columns by name. Moments are fixed UTC values, yet some expected texts are local time,
 * so those checks depend on the zone the tests run in.
 */
#include "modules/settings/settings_rules.h"

#include "core/runtime/metrics_config_service.h"

#include "test_main.h"

#include <QTest>

using namespace kestrune;
using namespace kestrune::settings;

namespace {

// Fields not set here keep their defaults, so two configs built this way can differ only in these
// three values when syncConfigChoice() compares them.
RuntimeConfig config(bool enabled, const QString &url, std::optional<QString> token)
{
    RuntimeConfig c;
    c.enabled = enabled;
    c.url = url;
    c.authToken = std::move(token);
    return c;
}

RuntimeUserSummary user(const QString &id, const QString &name, const QString &display)
{
    return RuntimeUserSummary{id, name, display};
}

} // namespace

class TestSettingsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Indices are positions in the tab bar, so inserting or moving a tab shifts the numbers here.
    // An unknown name gives 0, the same as "general", so a caller cannot tell a bad name from the
    // first tab by the result.
    void tabs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("general") << u"general"_qs << 0;
        QTest::newRow("providers") << u"providers"_qs << 2;
        QTest::newRow("plugins") << u"plugins"_qs << 3;
        QTest::newRow("events") << u"events"_qs << 4;
        QTest::newRow("advanced") << u"advanced"_qs << 7;
        QTest::newRow("unknown") << u"nope"_qs << 0;
    }
    void tabs()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(tabIndexForName(name), index);
    }

    // The valid range is 0 to 7, both ends included, where 7 is the index "advanced" has in
    // tabs_data(). Out-of-range input moves to the nearest end: -3 becomes 0 and 8 becomes 7.
    void clamp()
    {
        QCOMPARE(clampTabIndex(-3), 0);
        QCOMPARE(clampTabIndex(0), 0);
        QCOMPARE(clampTabIndex(7), 7);
        QCOMPARE(clampTabIndex(8), 7);
    }

    // The status enum travels as an int column, and banner() casts it back. A null version means
    // the daemon has not told one; the headline must then end right after the name, without the
    // blank that would precede a version.
    void banner_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("headline");
        QTest::newRow("no version, no trailing blank")
            << int(RuntimeConnectionStatus::disconnected) << QString()
            << u"Disconnected · kestruned"_qs;
        QTest::newRow("connected") << int(RuntimeConnectionStatus::connected) << u"1.4.2"_qs
                                   << u"Connected · kestruned 1.4.2"_qs;
        QTest::newRow("error") << int(RuntimeConnectionStatus::error) << QString()
                               << u"Error · kestruned"_qs;
    }
    void banner()
    {
        QFETCH(int, status);
        QFETCH(QString, version);
        QFETCH(QString, headline);
        RuntimeConnectionState state;
        state.status = RuntimeConnectionStatus(status);
        // Tests for null, not for empty, so that the rows without a version leave the state's
        // field untouched instead of storing an empty text in it.
        if (!version.isNull())
            state.version = version;
        QCOMPARE(connectionHeadline(state), headline);
    }

    // Checks the shift to local time and the length of the fraction: 08:37:09 UTC plus 5:30 gives
    // 14:07:09. With whole milliseconds three digits are shown (.042); the extra 7 microseconds
    // make it six (.042007).
    void lastSync()
    {
        // The tests run in Asia/Kolkata (UTC+05:30).
        QCOMPARE(lastSyncText(DateTime::utc(2026, 3, 5, 8, 37, 9, 42)),
                 u"2026-03-05 14:07:09.042"_qs);
        QCOMPARE(lastSyncText(DateTime::fromMicrosecondsSinceEpoch(
                     DateTime::utc(2026, 3, 5, 8, 37, 9, 42).microsecondsSinceEpoch() + 7, true)),
                 u"2026-03-05 14:07:09.042007"_qs);
        RuntimeConnectionState state;
        state.status = RuntimeConnectionStatus::connected;
        state.message = u"Synced"_qs;
        state.lastSync = DateTime::utc(2026, 3, 5, 8, 37, 9, 42);
        // Order matters here: headline, then message, then the sync time. No version was set
        // above, so the headline has none.
        QCOMPARE(connectionBannerLines(state),
                 QStringList({u"Connected · kestruned"_qs, u"Synced"_qs,
                              u"Last sync: 2026-03-05 14:07:09.042"_qs}));
    }

    // The stored config wins whenever it can be used, even if the fields could be used too. Each
    // config has its own URL, so a wrong pick shows up in the comparison. The brokenFields config
    // is enabled and has a URL, and only its token, a single blank, makes it unusable.
    void syncConfigChoice()
    {
        const RuntimeConfig stored = config(true, u"http://a"_qs, u"t1"_qs);
        const RuntimeConfig fields = config(true, u"http://b"_qs, u"t2"_qs);
        const RuntimeConfig broken = config(false, u"http://c"_qs, std::nullopt);
        const RuntimeConfig brokenFields = config(true, u"http://d"_qs, u" "_qs);
        QCOMPARE(pickSyncConfig(stored, fields), stored);
        QCOMPARE(pickSyncConfig(broken, fields), fields);
        // Neither usable: the stored one, which then says why.
        QCOMPARE(pickSyncConfig(broken, brokenFields), broken);
    }

    // Accepts whole minutes from 1 to 60, with blanks allowed around the number. The value -1
    // stands for "not accepted", which works because no valid result is negative.
    void cacheMinutes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        QTest::newRow("zero") << u"0"_qs << -1;
        QTest::newRow("61") << u"61"_qs << -1;
        QTest::newRow("not a number") << u"abc"_qs << -1;
        QTest::newRow("empty") << u""_qs << -1;
        QTest::newRow("fraction") << u"1.5"_qs << -1;
        // Only the outer blanks may be dropped: if inner ones were removed as well, this text
        // would pass as 15.
        QTest::newRow("blank inside") << u"1 5"_qs << -1;
        QTest::newRow("spaces around") << u"  15 "_qs << 15;
        QTest::newRow("one") << u"1"_qs << 1;
        QTest::newRow("sixty") << u"60"_qs << 60;
    }
    void cacheMinutes()
    {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        const std::optional<int> parsed = parseCacheMinutes(text);
        QCOMPARE(parsed.value_or(-1), minutes);
        // The conversion to seconds is checked only for accepted texts, since there is nothing to
        // convert otherwise: 15 minutes must give 900.
        if (parsed)
            QCOMPARE(MetricsConfig::minutesToSeconds(*parsed), qint64(minutes) * 60);
    }

    // Seconds from the daemon become whole minutes, rounded to the nearest and then kept within 1
    // to 60. So 89 s is 1.48 and gives 1, 90 s is 1.5 and gives 2, 7200 s is 120 and is cut to 60,
    // and 0 s is lifted to 1. A reply without the key gives 5.
    void metricsReadBack_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("minutes");
        QTest::newRow("absent") << QByteArray("{}") << 5;
        QTest::newRow("30 s") << QByteArray(R"({"metrics_cache_ttl_seconds":30})") << 1;
        QTest::newRow("89 s") << QByteArray(R"({"metrics_cache_ttl_seconds":89})") << 1;
        QTest::newRow("90 s rounds up") << QByteArray(R"({"metrics_cache_ttl_seconds":90})") << 2;
        QTest::newRow("7200 s") << QByteArray(R"({"metrics_cache_ttl_seconds":7200})") << 60;
        QTest::newRow("0 s") << QByteArray(R"({"metrics_cache_ttl_seconds":0})") << 1;
    }
    void metricsReadBack()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, minutes);
        QCOMPARE(MetricsConfig::fromJson(json::parse(reply)).metricsCacheTtlMinutes(), minutes);
    }

    // The null cidr in a row stands for a subnet that could not be found. That matters only for
    // the localSubnet scope, where the message must say that just loopback is allowed; with the
    // anywhere scope a missing subnet changes nothing.
    void serverModeMessages_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("cidr");
        QTest::addColumn<QString>("message");
        QTest::newRow("anywhere")
            << true << int(ServerModeAllowScope::anywhere) << QString()
            << u"Server mode on — kestruned listens on all interfaces (0.0.0.0/0)."_qs;
        QTest::newRow("subnet")
            << true << int(ServerModeAllowScope::localSubnet) << u"10.1.2.0/24"_qs
            << u"Server mode on — kestruned listens on all interfaces (10.1.2.0/24)."_qs;
        QTest::newRow("no subnet")
            << true << int(ServerModeAllowScope::localSubnet) << QString()
            << u"Server mode on — LAN subnet could not be detected; only loopback is allowed until a CIDR is available."_qs;
        // A subnet is given on purpose: once the mode is off, neither scope nor subnet may show in
        // the message.
        QTest::newRow("off") << false << int(ServerModeAllowScope::anywhere) << u"10.1.2.0/24"_qs
                             << u"Server mode off — kestruned is loopback-only (127.0.0.1)."_qs;
    }
    void serverModeMessages()
    {
        QFETCH(bool, enabled);
        QFETCH(int, scope);
        QFETCH(QString, cidr);
        QFETCH(QString, message);
        // Turns the null text of the table into an absent subnet, because the function under test
        // takes an optional.
        const std::optional<QString> subnet = cidr.isNull() ? std::nullopt : std::optional(cidr);
        QCOMPARE(serverModeAppliedMessage(enabled, ServerModeAllowScope(scope), subnet), message);
    }

    void subnetSubtitle()
    {
        QCOMPARE(localSubnetSubtitle(u"192.168.4.0/24"_qs), u"Allow 192.168.4.0/24"_qs);
        QCOMPARE(localSubnetSubtitle(std::nullopt),
                 u"Allow clients on this machine’s LAN subnet"_qs);
    }

    // Both values are percent-encoded as UTF-8 bytes, so é becomes %C3%A9. The plus sign of a
    // token must be encoded, since many query readers turn a bare one into a blank, which would
    // break the token. A blank is written as %20, and an empty token still leaves "token=" in the
    // link.
    void pairingLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("link");
        QTest::newRow("url and token")
            << u"http://192.168.1.20:7420"_qs << u"ab+c/d=="_qs
            << u"kestrune://pair?url=http%3A%2F%2F192.168.1.20%3A7420&token=ab%2Bc%2Fd%3D%3D"_qs;
        QTest::newRow("kept characters")
            << u"A-z_0.9!~*'()"_qs << u""_qs << u"kestrune://pair?url=A-z_0.9!~*'()&token="_qs;
        QTest::newRow("space, ampersand, non-ASCII")
            << u"a b&c"_qs << u"é€"_qs << u"kestrune://pair?url=a%20b%26c&token=%C3%A9%E2%82%AC"_qs;
    }
    void pairingLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, link);
        QCOMPARE(pairingLink(url, token), link);
    }

    // The time is written with dashes in place of colons, which Windows does not allow in file
    // names. The fraction has three digits for whole milliseconds and six otherwise: 123 ms plus
    // 456 µs gives .123456.
    void exportFileNames()
    {
        const DateTime ms = DateTime::utc(2026, 3, 14, 9, 5, 7, 123);
        QCOMPARE(auditExportFileName(ms), u"audit-export-2026-03-14T09-05-07.123Z.json"_qs);
        const DateTime us =
            DateTime::fromMicrosecondsSinceEpoch(ms.microsecondsSinceEpoch() + 456, true);
        QCOMPARE(auditExportFileName(us), u"audit-export-2026-03-14T09-05-07.123456Z.json"_qs);
        // A local moment is named by its UTC time.
        QCOMPARE(auditExportFileName(ms.toLocal()), auditExportFileName(ms));
    }

    // Entries with gaps must still give a view: no action reads "unknown", no entity type leaves
    // the bare id as subject, and an empty actor or unreadable time gives an empty text. The
    // present moment is an argument, so "Today" does not depend on the real clock.
    void auditEntries()
    {
        const DateTime now = DateTime::utc(2026, 3, 14, 9, 0);
        const AuditEntryView bare = auditEntryView(
            json::parse(
                QByteArray(R"({"entity_id":"alert-1","actor_id":"","created_at":"not a time"})")),
            now);
        QCOMPARE(bare.title, u"unknown"_qs);
        QCOMPARE(bare.subject, u"alert-1"_qs);
        QVERIFY(bare.actor.isEmpty());
        QVERIFY(bare.time.isEmpty());
        const AuditEntryView full = auditEntryView(
            json::parse(QByteArray(R"({"action":"alert.suppressed","entity_type":"alert",)"
                                   R"("entity_id":"a1","actor_id":"u1",)"
                                   R"("created_at":"2026-03-14T08:00:00Z"})")),
            now);
        QCOMPARE(full.title, u"alert.suppressed"_qs);
        QCOMPARE(full.subject, u"alert · a1"_qs);
        QCOMPARE(full.actor, u"Actor: u1"_qs);
        // Only the start is compared, which leaves the exact clock format out of this check.
        QVERIFY(full.time.startsWith(u"Today at "_qs));
        // A value of another kind counts as absent.
        QCOMPARE(auditEntryView(json::parse(QByteArray(R"({"action":3})")), now).title,
                 u"unknown"_qs);
    }

    // The incoming wording takes the display name first and the user name second. Both are plain
    // texts, so swapped arguments would still compile; the capital S is what tells them apart
    // here.
    void shareWording()
    {
        ShareGrantModel grant;
        grant.scope = ShareScope::provider;
        grant.permission = SharePermission::write;
        QCOMPARE(outgoingShareSubtitle(grant, u"sam"_qs), u"Provider · @sam · Write"_qs);
        QCOMPARE(incomingShareSubtitle(grant, u"Sam"_qs, u"sam"_qs),
                 u"Provider · from Sam (@sam) · Write"_qs);
    }

    // The names differ in case to pin the order: B is 66, a is 97 and b is 98, so "Bob" precedes
    // "alice". A sort that ignores case would put "alice" first.
    void grantees()
    {
        const QList<RuntimeUserSummary> users = {
            user(u"me"_qs, u"me"_qs, u"Me"_qs), user(u"2"_qs, u"b"_qs, u"bob"_qs),
            user(u"3"_qs, u"B"_qs, u"Bob"_qs), user(u"4"_qs, u"a"_qs, u"alice"_qs)};
        QStringList names;
        for (const RuntimeUserSummary &u : granteeOptions(users, u"me"_qs))
            names << u.displayName;
        // Code-unit order: upper case first; the current user is not offered.
        QCOMPARE(names, QStringList({u"Bob"_qs, u"alice"_qs, u"bob"_qs}));
        // Without a known current user nobody can be left out, so the list keeps all four.
        QCOMPARE(granteeOptions(users, std::nullopt).size(), 4);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file; without
// it the meta-object code would be missing at link time.
KESTRUNE_TEST(TestSettingsRules)
#include "tst_settings_rules.moc"
