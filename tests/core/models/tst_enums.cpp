/*
 * Pins down the text names, list order and lookup rules of the model enums, and the lengths and
 * end times of the alert suppress choices. Small templates walk the arrays that list an enum's
 * values, joining the names for one comparison or sending each through `name` and back through
 * `fromName`. Two kinds of lookup are told apart: `fromName` answers unknown text with a default
 * value, while `fromApi` answers with none. The duration tests use fixed start times, so they do
 * not depend on the clock.
 */
#include "core/common/date_time.h"
#include "core/models/alert_suppress_duration.h"
#include "core/models/enums.h"
#include "core/models/share_models.h"
#include "test_main.h"

#include <QStringList>

using namespace kestrune;

namespace {

// Both the enum and the array length are deduced from the argument. The names are joined in array
// order, so a moved, added or renamed value changes the result.
template<class E, std::size_t N> QString joinedNames(const std::array<E, N> &values)
{
    QStringList names;
    for (const E value : values)
        names << name(value);
    return names.join(QLatin1Char(','));
}

// Since `fromName` falls back to a default, the default value itself would pass even with a broken
// lookup; the other values are what make this check count. For AlertStatus, `open` is such a
// default.
template<class E, std::size_t N> bool roundTrips(const std::array<E, N> &values)
{
    for (const E value : values) {
        if (fromName<E>(name(value)) != value)
            return false;
    }
    return true;
}

// The table rows carry the enum as text, because a test column cannot hold a type; this picks the
// matching template instance.
QString lookedUp(const QString &enumeration, const std::optional<QString> &text)
{
    if (enumeration == QLatin1String("ProviderStatus"))
        return name(fromName<ProviderStatus>(text));
    if (enumeration == QLatin1String("EventSeverity"))
        return name(fromName<EventSeverity>(text));
    if (enumeration == QLatin1String("ResourceCategory"))
        return name(fromName<ResourceCategory>(text));
    if (enumeration == QLatin1String("AlertSeverity"))
        return name(fromName<AlertSeverity>(text));
    if (enumeration == QLatin1String("AlertStatus"))
        return name(fromName<AlertStatus>(text));
    if (enumeration == QLatin1String("ResourceHealthStatus"))
        return name(fromName<ResourceHealthStatus>(text));
    // Equals none of the expected names, so a row with a mistyped enum name fails instead of
    // passing unnoticed.
    return QStringLiteral("?");
}

} // namespace

class TestEnums : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The names are the stored and wire form, and the order is the lookup and priority order.
    void namesInListedOrder()
    {
        QCOMPARE(joinedNames(allProviderStatuses()),
                 QStringLiteral("unconfigured,configured,connecting,connected,syncing,degraded,"
                                "disconnected,error"));
        QCOMPARE(joinedNames(allEventSeverities()),
                 QStringLiteral("debug,info,warning,error,critical"));
        QCOMPARE(joinedNames(allResourceCategories()),
                 QStringLiteral("device,service,information,workflow"));
        QCOMPARE(joinedNames(allAlertSeverities()),
                 QStringLiteral("critical,high,medium,low,informational"));
        QCOMPARE(joinedNames(allAlertStatuses()),
                 QStringLiteral("open,acknowledged,suppressed,resolved"));
        QCOMPARE(joinedNames(allResourceHealthStatuses()),
                 QStringLiteral("healthy,degraded,unhealthy,unknown"));
        // Scopes and permissions are checked for names and order only. They are looked up with
        // `fromApi`, which has its own test below, so they are not in the round trips.
        QCOMPARE(joinedNames(allShareScopes()),
                 QStringLiteral("resource,provider,context,dashboard"));
        QCOMPARE(joinedNames(allSharePermissions()), QStringLiteral("read,write,admin"));
        QCOMPARE(joinedNames(allAlertSuppressDurations()),
                 QStringLiteral("fiveMinutes,fifteenMinutes,thirtyMinutes,oneHour,indefinitely,"
                                "custom"));

        QVERIFY(roundTrips(allProviderStatuses()));
        QVERIFY(roundTrips(allEventSeverities()));
        QVERIFY(roundTrips(allResourceCategories()));
        QVERIFY(roundTrips(allAlertSeverities()));
        QVERIFY(roundTrips(allAlertStatuses()));
        QVERIFY(roundTrips(allResourceHealthStatuses()));
    }

    void fromNameFallbacks_data()
    {
        QTest::addColumn<QString>("enumeration");
        // Tells absent text from empty text, which the QString column alone would not make plain.
        // When false, `text` is ignored.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The lookup respects case, so "Critical" is unknown and gives the default, not
        // `critical`.
        QTest::newRow("capital letter") << "AlertSeverity" << true << "Critical"
                                        << "informational";
        QTest::newRow("exact") << "AlertSeverity" << true << "critical"
                               << "critical";
        // The leading blank makes the text unknown, and an unknown alert status counts as `open`.
        QTest::newRow("blanks not trimmed") << "AlertStatus" << true << " resolved"
                                            << "open";
        QTest::newRow("absent severity") << "EventSeverity" << false << ""
                                         << "info";
        // Empty text is treated like an unknown name, not as an error.
        QTest::newRow("empty status") << "ProviderStatus" << true << ""
                                      << "unconfigured";
        // The default is a choice made for each enum: `device` is first in its list, but `info`
        // and `informational` are not first in theirs.
        QTest::newRow("unknown category") << "ResourceCategory" << true << "gadget"
                                          << "device";
        QTest::newRow("absent health") << "ResourceHealthStatus" << false << ""
                                       << "unknown";
        // ProviderStatus and ResourceHealthStatus both have a `degraded`; the type asked for
        // decides which one is meant.
        QTest::newRow("shared name") << "ProviderStatus" << true << "degraded"
                                     << "degraded";
        // Shows that the search reaches the end of the list.
        QTest::newRow("last value") << "ProviderStatus" << true << "error"
                                    << "error";
    }
    void fromNameFallbacks()
    {
        QFETCH(QString, enumeration);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(lookedUp(enumeration, present ? std::optional(text) : std::nullopt), expected);
    }

    void shareFromApiGivesNoneWithoutMatch()
    {
        QCOMPARE(fromApi<ShareScope>(QStringLiteral("dashboard")),
                 std::optional(ShareScope::dashboard));
        QVERIFY(!fromApi<ShareScope>(QStringLiteral("group")).has_value());
        // Case matters here too, but the answer is none, so the caller has to decide what to do
        // with an unknown scope.
        QVERIFY(!fromApi<ShareScope>(QStringLiteral("Resource")).has_value());
        QCOMPARE(fromApi<SharePermission>(QStringLiteral("admin")),
                 std::optional(SharePermission::admin));
        // A null string gives none as well.
        QVERIFY(!fromApi<SharePermission>(QString()).has_value());
    }

    void suppressDurations_data()
    {
        // The choice travels through the table as an int and is cast back in the test, so the enum
        // needs no registration as a column type.
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("seconds"); // -1: no fixed duration
        using enum AlertSuppressDuration;
        QTest::newRow("fiveMinutes") << int(fiveMinutes) << "5 minutes" << 300;
        QTest::newRow("fifteenMinutes") << int(fifteenMinutes) << "15 minutes" << 900;
        QTest::newRow("thirtyMinutes") << int(thirtyMinutes) << "30 minutes" << 1800;
        QTest::newRow("oneHour") << int(oneHour) << "1 hour" << 3600;
        // "indefinitely" has no end and "custom" has no length of its own, so both are marked -1
        // and expected to give neither a duration nor an end time.
        QTest::newRow("indefinitely") << int(indefinitely) << "Indefinitely" << -1;
        QTest::newRow("custom") << int(custom) << "Custom" << -1;
    }
    void suppressDurations()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QFETCH(int, seconds);
        const auto choice = AlertSuppressDuration(value);
        // Written with its namespace because the local `label` fetched above hides the function.
        QCOMPARE(kestrune::label(choice), label);

        // One start in UTC and one in local time, to check that the end time keeps the kind of its
        // start.
        const DateTime utcFrom = DateTime::utc(2024, 12, 31, 23, 30);
        const DateTime localFrom = DateTime::local(2024, 3, 1, 8);
        // -1 is a marker and not a length, so the comparisons below must not run for it.
        if (seconds < 0) {
            QVERIFY(!duration(choice).has_value());
            QVERIFY(!resolveUntil(choice, utcFrom).has_value());
            return;
        }
        // The length is converted from seconds to `Micros` for the comparison: 300 seconds are
        // 300000000 microseconds.
        QCOMPARE(duration(choice), std::optional<Micros>(std::chrono::seconds(seconds)));
        const std::optional<DateTime> untilUtc = resolveUntil(choice, utcFrom);
        QVERIFY(untilUtc.has_value());
        QVERIFY(untilUtc->isUtc());
        // Measured from the start time, so the check holds across the end of the year: 23:30 plus
        // 3600 seconds falls in 2025.
        QCOMPARE(untilUtc->difference(utcFrom), Micros(std::chrono::seconds(seconds)));
        const std::optional<DateTime> untilLocal = resolveUntil(choice, localFrom);
        QVERIFY(untilLocal.has_value());
        QVERIFY(!untilLocal->isUtc());
        QCOMPARE(untilLocal->difference(localFrom), Micros(std::chrono::seconds(seconds)));
    }

    // Checks the written date as well as the distance: 23:30 on 31 December plus one hour has to
    // carry through hour, day, month and year.
    void oneHourCrossesTheYear()
    {
        const auto until =
            resolveUntil(AlertSuppressDuration::oneHour, DateTime::utc(2024, 12, 31, 23, 30));
        QCOMPARE(until->toIso8601String(), QStringLiteral("2025-01-01T00:30:00.000Z"));
    }
};

KESTRUNE_TEST(TestEnums)
#include "tst_enums.moc"
