/*
 * Pins down how DateTime parses, prints, compares and shifts instants that are counted in
 * microseconds since the epoch and carry a UTC or local flag. The tables give texts with the
 * expected count and flag, and the printing test parses its own output again to prove that nothing
 * is lost. Expected local values rest on the fixed +05:30 offset, which is checked before anything
 * else. The last test replaces the clock to make the current time predictable.
 */
#include "core/common/date_time.h"
#include "core/common/errors.h"
#include "test_main.h"

using namespace kestrune;

// The tests run with TZ=Asia/Kolkata (+05:30) so local-time handling is not hidden by UTC.
class TestDateTime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 5.5 hours are 19800 seconds. When initTestCase fails, Qt Test skips the remaining tests, so
    // a wrong zone shows up once here instead of as many odd mismatches.
    void initTestCase() { QCOMPARE(DateTime::local(2024, 1, 1).timeZoneOffsetSeconds(), 19800); }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        const qint64 base = DateTime::utc(2024, 3, 5, 10, 20, 30).microsecondsSinceEpoch();
        // 10:20:30 on a +05:30 clock is 04:50:30 UTC. The LL suffix is needed because
        // 19,800,000,000 does not fit a 32-bit int.
        const qint64 local = base - 19800LL * 1000000;
        QTest::newRow("utc Z") << "2024-03-05T10:20:30Z" << base << true;
        QTest::newRow("blank separator") << "2024-03-05 10:20:30Z" << base << true;
        QTest::newRow("one fraction digit") << "2024-03-05T10:20:30.5Z" << base + 500000 << true;
        QTest::newRow("six fraction digits")
            << "2024-03-05T10:20:30.123456Z" << base + 123456 << true;
        // Digits after the sixth are cut off, not rounded: rounding .123456789 would give 123457.
        QTest::newRow("nine digits cut")
            << "2024-03-05T10:20:30.123456789Z" << base + 123456 << true;
        QTest::newRow("lower-case z") << "2024-03-05T10:20:30.5z" << base + 500000 << true;
        // Month 15 of 2023 runs over into the next year: 15 - 12 = 3, so March 2024.
        QTest::newRow("month past December") << "2023-15-05T10:20:30Z" << base << true;
        // An offset is subtracted to reach UTC, 12:20:30 - 2 h = 10:20:30, and the result is
        // flagged as UTC; the offset itself is not kept.
        QTest::newRow("offset") << "2024-03-05T12:20:30+02:00" << base << true;
        QTest::newRow("offset no colon") << "2024-03-05T08:20:30-0200" << base << true;
        // Text without a zone is the only kind that gives a local value.
        QTest::newRow("no zone is local") << "2024-03-05T10:20:30" << local << false;
        QTest::newRow("date only is local midnight")
            << "2024-03-05"
            << DateTime::utc(2024, 3, 5).microsecondsSinceEpoch() - 19800LL * 1000000 << false;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        const auto parsed = DateTime::tryParse(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->microsecondsSinceEpoch(), micros);
        QCOMPARE(parsed->isUtc(), utc);
    }

    void parseAsUtcReadsZonelessTextAsUtc()
    {
        // tryParse would read this text as local time and give 04:50:30.250 UTC.
        const auto v = DateTime::tryParseAsUtc(QStringLiteral("2024-03-05T10:20:30.250"));
        QVERIFY(v && v->isUtc());
        QCOMPARE(*v, DateTime::utc(2024, 3, 5, 10, 20, 30, 250));
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("bad separator") << "2024-03-05X10:20";
        QTest::newRow("trailing") << "2024-03-05T10:20:30Zjunk";
        QTest::newRow("point without digits") << "2024-03-05T10:20:30.Z";
        QTest::newRow("letter in the fraction") << "2024-03-05T10:20:30.12a4Z";
        QTest::newRow("letter in the minutes") << "2024-03-05T10:2x:30Z";
        // A $ in a regular expression also matches before a final line feed, so a pattern that
        // relies on it would let this text through.
        QTest::newRow("final line feed") << "2024-03-05\n";
    }
    void malformed()
    {
        QFETCH(QString, text);
        QVERIFY(!DateTime::tryParse(text).has_value());
        QVERIFY_THROWS_EXCEPTION(FormatException, DateTime::parse(text));
    }

    void iso8601_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("expected");
        const qint64 base = DateTime::utc(2024, 3, 5, 10, 20, 30).microsecondsSinceEpoch();
        QTest::newRow("utc millis") << base << true << "2024-03-05T10:20:30.000Z";
        // 1001 microseconds are 1 ms and 1 µs, hence .001001. Three digits are printed only when
        // no microseconds are left over, as in the row above.
        QTest::newRow("utc micros") << base + 1001 << true << "2024-03-05T10:20:30.001001Z";
        QTest::newRow("local") << base << false << "2024-03-05T15:50:30.000";
        // One microsecond before the epoch belongs to the previous day, so the split into fields
        // must round down; rounding towards zero would land in 1970.
        QTest::newRow("before epoch") << qint64(-1) << true << "1969-12-31T23:59:59.999999Z";
    }
    void iso8601()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        QFETCH(QString, expected);
        const auto value = DateTime::fromMicrosecondsSinceEpoch(micros, utc);
        QCOMPARE(value.toIso8601String(), expected);
        // What is written reads back to the same instant and zone.
        QCOMPARE(DateTime::parse(expected), value);
    }

    void fieldsAndArithmetic()
    {
        // The last microsecond of a leap day: adding one must carry through every field and reach
        // 1 March.
        const auto t = DateTime::utc(2024, 2, 29, 23, 59, 59, 999, 999);
        QCOMPARE(t.weekday(), 4); // a Thursday
        const auto next = t.add(Micros(1));
        QCOMPARE(next.month(), 3);
        QCOMPARE(next.day(), 1);
        QCOMPARE(next.difference(t), Micros(1));
        QVERIFY(next.isAfter(t));
        // Equality also compares the UTC flag, so the two values differ although they name the
        // same instant.
        QVERIFY(t.toLocal() != t);
        QVERIFY(t.toLocal().isAtSameMomentAs(t));
        // 23:59 + 5:30 is 05:29 on the next day.
        QCOMPARE(t.toLocal().hour(), 5);
        QCOMPARE(t.toString(), QStringLiteral("2024-02-29 23:59:59.999999Z"));
    }

    void injectableClock()
    {
        // The test keeps its own pointer to the clock, so it can move the time while the clock is
        // installed.
        auto clock = std::make_shared<FixedClock>(DateTime::utc(2030, 1, 1));
        ScopedClock scope(clock);
        QCOMPARE(DateTime::nowUtc(), DateTime::utc(2030, 1, 1));
        clock->advance(std::chrono::seconds(5));
        QCOMPARE(DateTime::nowUtc(), DateTime::utc(2030, 1, 1, 0, 0, 5));
        // now() answers in local time even though the installed clock was given a UTC value.
        QVERIFY(!DateTime::now().isUtc());
    }
};

KESTRUNE_TEST(TestDateTime)
#include "tst_date_time.moc"
