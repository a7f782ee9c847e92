/*
 * Checks the plain functions behind the alert suppress controls: the badge count text, the turning
 * of a picked local time into a UTC instant, and the wording of a suppression's end. No window is
 * needed; fixed inputs go in and the returned text or optional value is compared.
 */
#include "shared/widgets/alert_suppress.h"

#include "test_main.h"

using namespace kestrune;

class AlertSuppressTest : public QObject
{
    Q_OBJECT

private slots:
    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("negative") << -3 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1");
        QTest::newRow("99") << 99 << QStringLiteral("99");
        // The cap starts at 100: 99 is still written out, while 100 and 250 both read 99+.
        QTest::newRow("100") << 100 << QStringLiteral("99+");
        QTest::newRow("250") << 250 << QStringLiteral("99+");
    }
    void badge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(alertBadgeText(count), text);
    }

    void resolver_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("expected"); // empty: refused
        // now = 2026-03-10 08:30 UTC = 14:00 in Kolkata, 09:30 in Berlin
        QTest::newRow("kolkata earlier today")
            << QByteArray("Asia/Kolkata") << 13 << 59 << QString();
        // An equal instant is refused too, so the time must be strictly after now. 14:00 minus
        // 05:30 is 08:30Z, the same as now.
        QTest::newRow("kolkata exactly now") << QByteArray("Asia/Kolkata") << 14 << 0 << QString();
        QTest::newRow("kolkata later today")
            << QByteArray("Asia/Kolkata") << 15 << 45 << QStringLiteral("2026-03-10T10:15:00.000Z");
        // One minute past now is enough: Berlin is at UTC+1 on this date, so 09:31 gives 08:31Z.
        QTest::newRow("berlin later today")
            << QByteArray("Europe/Berlin") << 9 << 31 << QStringLiteral("2026-03-10T08:31:00.000Z");
        QTest::newRow("berlin earlier today") << QByteArray("Europe/Berlin") << 9 << 0 << QString();
    }
    void resolver()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, expected);
        const DateTime now = DateTime::utc(2026, 3, 10, 8, 30);
        const auto until =
            resolveSuppressUntil(now, QDate(2026, 3, 10), hour, minute, QTimeZone(zone));
        if (expected.isEmpty()) {
            QVERIFY(!until);
        } else {
            QVERIFY(until);
            QVERIFY(until->isUtc());
            QCOMPARE(until->toIso8601String(), expected);
        }
    }

    void describe()
    {
        const DateTime end = DateTime::utc(2026, 3, 10, 8, 30);
        // The indefinite flag wins over an end time, and with neither of them the text is "now".
        QCOMPARE(describeSuppressUntil(true, end), QStringLiteral("indefinitely"));
        QCOMPARE(describeSuppressUntil(true, std::nullopt), QStringLiteral("indefinitely"));
        QCOMPARE(describeSuppressUntil(false, std::nullopt), QStringLiteral("now"));
        QVERIFY(describeSuppressUntil(false, end).startsWith(QStringLiteral("until ")));
        // 08:30Z is 2:00 PM at UTC+05:30, so this relies on the process's local zone. U+202F is
        // the narrow no-break space before PM; an ordinary space would not match.
        QVERIFY(describeSuppressUntil(false, end)
                    .endsWith(QStringLiteral("at 2:00") + QChar(0x202F) + QStringLiteral("PM")));
    }
};

KESTRUNE_TEST(AlertSuppressTest)
#include "tst_alert_suppress.moc"
