/*
 * Checks the wording rules the formatters share: how numbers are rounded, how raw keys become
 * labels, and how a moment is described relative to now. The table-driven tests come in pairs,
 * where the _data method fills the rows and the method of the same name runs once per row,
 * fetching the columns by name. Moments stay text in the rows and are parsed in the test body,
 * after the time zone has been set. The last test passes no second argument, so there the
 * formatter takes now from the installed clock.
 */
#include "core/common/date_time.h"
#include "scoped_time_zone.h"
#include "shared/formatters/kestrune_date_time_format.h"
#include "shared/formatters/wording_rules.h"
#include "test_main.h"

#include <memory>

using namespace kestrune;

namespace {

using test::ScopedTimeZone;

// U+202F, the narrow no-break space, stands between the minutes and AM or PM. It looks like a
// plain space in a failure message but does not compare equal to one.
const QString nnbsp = QString(QChar(0x202F));

} // namespace

class TestDateNumberWording : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberRule_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("int") << 5.0 << "5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative whole") << -12.0 << "-12";
        QTest::newRow("large whole") << 1234567.0 << "1234567";
        QTest::newRow("rounds to tenth") << 72.46 << "72.5";
        // The decimal is dropped for whole inputs, not for whole results: 5.0 gives "5", while
        // 20.04 rounds to 20.0 and keeps its zero.
        QTest::newRow("keeps the decimal") << 20.04 << "20.0";
        // 0.25 is exact in binary, so this is a true tie. It goes away from zero to 0.3, where
        // half-to-even rounding would give 0.2.
        QTest::newRow("exact half away from zero") << 0.25 << "0.3";
        QTest::newRow("negative half") << -0.25 << "-0.3";
        // The double nearest to 0.35 lies slightly below it, hence 0.3. Multiplying by ten before
        // rounding would hide that, because the product is exactly 3.5 and would go up to 0.4.
        QTest::newRow("binary below half") << 0.35 << "0.3";
        QTest::newRow("one decimal") << 41.5 << "41.5";
        QTest::newRow("rounds up to whole") << 99.96 << "100.0";
    }
    void numberRule()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(wording::number(value), text);
    }

    void humanizeKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("alertForm");
        QTest::addColumn<QString>("eventForm");
        QTest::newRow("underscores") << "cpu_percent"
                                     << "Cpu Percent"
                                     << "Cpu Percent";
        // The two forms differ only in dots. The alert form keeps the dot and sees "disk.used" as
        // one word, so "used" stays lower case; the event form splits there and capitalizes both.
        QTest::newRow("dots") << "disk.used_pct"
                              << "Disk.used Pct"
                              << "Disk Used Pct";
        // Only the first letter of a word is raised and nothing is lowered, so the inner capital
        // of "ioWait" and all of "MS" survive.
        QTest::newRow("rest of word unchanged") << "ioWait_MS"
                                                << "IoWait MS"
                                                << "IoWait MS";
        // Underscores, tabs and spaces collapse into one separator and vanish at both ends. The
        // lone dot is a word of its own in the alert form and one more separator in the event
        // form.
        QTest::newRow("runs of blanks") << "_a\t. b_ "
                                        << "A . B"
                                        << "A B";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("non-ascii") << "état_öl"
                                   << "État Öl"
                                   << "État Öl";
    }
    void humanizeKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, alertForm);
        QFETCH(QString, eventForm);
        QCOMPARE(wording::humanizeKey(key), alertForm);
        QCOMPARE(wording::humanizeEventKey(key), eventForm);
    }

    // America/New_York moved from EST to EDT at 2024-03-10 02:00 (a 23-hour day) and back at
    // 2024-11-03 02:00 (a 25-hour day).
    void dateTime_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("today morning") << "2024-03-12T09:05:00"
                                       << "2024-03-12T18:00:00"
                                       << "Today at 9:05" + nnbsp + "AM";
        QTest::newRow("midnight") << "2024-03-12T00:00:00"
                                  << "2024-03-12T18:00:00"
                                  << "Today at 12:00" + nnbsp + "AM";
        // Seconds are cut, not rounded: 12:00:59 still reads 12:00.
        QTest::newRow("noon") << "2024-03-12T12:00:59"
                              << "2024-03-12T18:00:00"
                              << "Today at 12:00" + nnbsp + "PM";
        // The date decides, not the direction, so a time nearly 24 hours ahead is still Today.
        QTest::newRow("later today") << "2024-03-12T23:59:00"
                                     << "2024-03-12T00:01:00"
                                     << "Today at 11:59" + nnbsp + "PM";
        QTest::newRow("yesterday late") << "2024-03-11T23:59:00"
                                        << "2024-03-12T00:01:00"
                                        << "Yesterday at 11:59" + nnbsp + "PM";
        // Less than 24 hours back but across the short day: still the previous date.
        QTest::newRow("start of the short day") << "2024-03-10T00:15:00"
                                                << "2024-03-11T00:30:00"
                                                << "Yesterday at 12:15" + nnbsp + "AM";
        // Only 23 hours and 31 minutes back, yet on the previous date.
        QTest::newRow("end of the short day") << "2024-03-10T23:59:00"
                                              << "2024-03-11T23:30:00"
                                              << "Yesterday at 11:59" + nnbsp + "PM";
        // The span is 1 minute, the 23-hour day and 5 minutes, 23:06 in all. A rule of "under 24
        // hours" would wrongly say Yesterday for a date two days back.
        QTest::newRow("two days back over the short day") << "2024-03-09T23:59:00"
                                                          << "2024-03-11T00:05:00"
                                                          << "Mar 9 at 11:59" + nnbsp + "PM";
        // The opposite case: 48 hours and 40 minutes have passed because of the 25-hour day, but
        // the date is still the previous one.
        QTest::newRow("start of the long day") << "2024-11-03T00:10:00"
                                               << "2024-11-04T23:50:00"
                                               << "Yesterday at 12:10" + nnbsp + "AM";
        QTest::newRow("two days back over the long day") << "2024-11-02T23:50:00"
                                                         << "2024-11-04T00:10:00"
                                                         << "Nov 2 at 11:50" + nnbsp + "PM";
        QTest::newRow("this year") << "2024-03-05T15:07:00"
                                   << "2024-03-12T10:00:00"
                                   << "Mar 5 at 3:07" + nnbsp + "PM";
        // Yesterday is tested before the year, so the change of year adds no year here.
        QTest::newRow("yesterday across the new year") << "2023-12-31T23:00:00"
                                                       << "2024-01-01T10:00:00"
                                                       << "Yesterday at 11:00" + nnbsp + "PM";
        QTest::newRow("earlier year") << "2023-12-31T23:00:00"
                                      << "2024-01-05T10:00:00"
                                      << "Dec 31, 2023 at 11:00" + nnbsp + "PM";
        // Future dates have no word of their own; tomorrow gets the plain date form.
        QTest::newRow("tomorrow") << "2024-03-13T08:00:00"
                                  << "2024-03-12T10:00:00"
                                  << "Mar 13 at 8:00" + nnbsp + "AM";
        // Two days ahead, but the year differs from that of now, so it is written out.
        QTest::newRow("next year") << "2025-01-02T08:00:00"
                                   << "2024-12-31T10:00:00"
                                   << "Jan 2, 2025 at 8:00" + nnbsp + "AM";
        // 03:30 UTC on the 12th is 23:30 EDT on the 11th.
        QTest::newRow("utc shown in local time") << "2024-03-12T03:30:00Z"
                                                 << "2024-03-12T10:00:00"
                                                 << "Yesterday at 11:30" + nnbsp + "PM";
        QTest::newRow("today judged on the local date") << "2024-03-12T13:00:00Z"
                                                        << "2024-03-12T00:30:00-04:00"
                                                        << "Today at 9:00" + nnbsp + "AM";
    }
    void dateTime()
    {
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(QString, text);
        // Must be set before the parse calls below: times without an offset are read in this zone,
        // and the result is worded in it.
        const ScopedTimeZone zone("America/New_York");
        QCOMPARE(
            KestruneDateTimeFormat::formatDateTime(DateTime::parse(time), DateTime::parse(now)),
            text);
    }

    void dateTimeReadsProcessClock()
    {
        // The suite's own zone, Asia/Kolkata (+05:30): 20:00 UTC is 01:30 the next day.
        const auto clock = std::make_shared<FixedClock>(DateTime::utc(2024, 6, 1, 20, 0));
        const ScopedClock scoped(clock);
        // 19:00 UTC is 00:30 on June 2 in Kolkata, the same local date as now.
        QCOMPARE(KestruneDateTimeFormat::formatDateTime(DateTime::utc(2024, 6, 1, 19, 0)),
                 "Today at 12:30" + nnbsp + "AM");
        // 18:00 UTC is 23:30 on June 1 in Kolkata. In UTC both times would fall on the date of
        // now, so this pair shows that local dates are compared.
        QCOMPARE(KestruneDateTimeFormat::formatDateTime(DateTime::utc(2024, 6, 1, 18, 0)),
                 "Yesterday at 11:30" + nnbsp + "PM");
    }
};

KESTRUNE_TEST(TestDateNumberWording)
#include "tst_date_number_wording.moc"
