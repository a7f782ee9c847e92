/*
 * Converts between calendar fields, ISO text and a count of microseconds since 1970, using integer
 * arithmetic for the calendar. Parsing and the constructors that take fields first build a "wall"
 * count, the clock reading taken as if it were UTC, and then correct it by the zone to get the
 * instant. In the other direction fields() shifts the instant to wall time and splits it, and the
 * getters and text forms build on that. Qt is asked only for the rules of the local zone. The
 * current time comes from one replaceable clock shared by the process under a mutex.
 */
#include "core/common/date_time.h"

#include "core/common/errors.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kestrune {

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Rounds down where C++ division truncates towards zero: floorDiv(-1, 1000) is -1, not 0. For a
// positive b, a - q * b therefore lies in 0..b-1, which the splitting of times before 1970 relies
// on.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date; month may be out of 1..12.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Carries the month into the year: month 14 of 2024 gives floorDiv(13, 12) = 1, so y becomes
    // 2025 and m becomes 2.
    y += floorDiv(m - 1, 12);
    m = (m - 1) - floorDiv(m - 1, 12) * 12 + 1;
    // Years are counted from March here, which puts the leap day last; January and February belong
    // to the year before.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // The day is simply added, so an excess runs into the next month: 32 January gives 306 + 31 =
    // 337, the same as 1 February.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil(). For z = 0 it finds era 4, doe 135080, yoe 369, doy 306 and mp 10,
// which is 1 January 1970.
void civilFromDays(qint64 z, int &year, int &month, int &day)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365; otherwise the days late in an era would
    // count into a later year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2));
}

// Checks no ranges: an excess in one field carries into the next, so hour 24 is midnight of the
// following day. Parsed text and the field constructors share this behaviour.
qint64 wallMicros(qint64 y, qint64 mo, qint64 d, qint64 h, qint64 mi, qint64 s, qint64 ms,
                  qint64 us)
{
    return daysFromCivil(y, mo, d) * kMicrosPerDay + ((h * 60 + mi) * 60 + s) * kMicrosPerSecond +
           ms * 1000 + us;
}

int localOffsetSecondsAt(qint64 micros)
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::LocalTime).offsetFromUtc();
}

// The instant of a local wall-clock time (wall micros read as if UTC).
qint64 localWallToInstant(qint64 wall)
{
    const qint64 days = floorDiv(wall, kMicrosPerDay);
    const qint64 rest = wall - days * kMicrosPerDay;
    int y, m, d;
    civilFromDays(days, y, m, d);
    const qint64 secOfDay = rest / kMicrosPerSecond;
    const QDateTime dt(QDate(y, m, d),
                       QTime(int(secOfDay / 3600), int(secOfDay / 60 % 60), int(secOfDay % 60)),
                       Qt::LocalTime);
    // QDateTime holds milliseconds, so it was given whole seconds only; the microseconds within
    // the second are added back here.
    return dt.toMSecsSinceEpoch() * 1000 + rest % kMicrosPerSecond;
}

struct SystemClock : Clock
{
    qint64 nowMicros() const override
    {
        const auto d = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    }
};

std::mutex g_clockMutex;
// Null stands for the system clock. Read and replaced only while g_clockMutex is held.
std::shared_ptr<const Clock> g_clock;

QString pad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// Years outside 0..9999 get a sign and six digits, a form parseImpl() can read: 12024 becomes
// "+012024", -5 becomes "-000005".
QString yearText(int y)
{
    if (y >= 0 && y <= 9999)
        return pad(y, 4);
    return (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(std::abs(y), 6);
}

// The wall time of "2025-05-02T10:00:00.123Z" (any number of fraction digits, or none), the
// form the daemon and the store write, read without the expression below at a fraction of its
// cost; the same fields as the expression takes from it. None for any other form.
std::optional<qint64> parseCommonUtcForm(const QString &text)
{
    const qsizetype size = text.size();
    // 20 is the length without a fraction, so the fixed positions read below all lie inside the
    // text.
    if (size < 20 || text.at(size - 1) != u'Z')
        return std::nullopt;
    const QChar *c = text.constData();
    bool ok = true;
    // At most six digits at a time: no overflow.
    const auto digits = [&](qsizetype at, qsizetype count) {
        qint64 value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t u = c[i].unicode();
            // A wrong character only clears ok and the reading goes on; the value is dropped at
            // the check before the return.
            ok = ok && u >= u'0' && u <= u'9';
            value = value * 10 + (u - u'0');
        }
        return value;
    };
    const qint64 year = digits(0, 4);
    const qint64 month = digits(5, 2);
    const qint64 day = digits(8, 2);
    const qint64 hour = digits(11, 2);
    const qint64 minute = digits(14, 2);
    const qint64 second = digits(17, 2);
    ok = ok && c[4] == u'-' && c[7] == u'-' && c[10] == u'T' && c[13] == u':' && c[16] == u':';
    qint64 fraction = 0;
    if (size > 20) {
        // At least one digit after the point; the first six count.
        const qsizetype count = size - 21;
        ok = ok && c[19] == u'.' && count > 0;
        fraction = digits(20, std::min<qsizetype>(count, 6));
        // Scales to microseconds: ".123" has count 3, so 123 is multiplied by ten three times to
        // 123000.
        for (qsizetype i = count; i < 6; ++i)
            fraction *= 10;
        for (qsizetype i = 26; i < size - 1; ++i)
            ok = ok && c[i] >= u'0' && c[i] <= u'9';
    }
    if (!ok)
        return std::nullopt;
    return wallMicros(year, month, day, hour, minute, second, 0, fraction);
}

// Tries the fast form first, then the expression, whose groups are 1 to 3 date, 4 to 6 time, 7
// fraction, 8 zone, 9 to 11 offset sign, hours and minutes. A zone can only follow a time, so a
// bare date is midnight, local or UTC as noZoneIsUtc says.
std::optional<DateTime> parseImpl(const QString &text, bool noZoneIsUtc)
{
    if (const std::optional<qint64> wall = parseCommonUtcForm(text))
        return DateTime::fromMicrosecondsSinceEpoch(*wall, true);
    // Anchored as a whole: a bare "$" would also accept a final line feed.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)")));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toLongLong(); };
    qint64 fraction = 0;
    const QString frac = m.captured(7);
    // Pads or cuts to six digits: "5" gives 500000, "1234567" gives 123456.
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < frac.size() ? frac.at(i).digitValue() : 0);
    const qint64 wall = wallMicros(num(1), num(2), num(3), num(4), num(5), num(6), 0, fraction);
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        if (noZoneIsUtc)
            return DateTime::fromMicrosecondsSinceEpoch(wall, true);
        return DateTime::fromMicrosecondsSinceEpoch(localWallToInstant(wall), false);
    }
    qint64 offsetMinutes = 0;
    if (!m.captured(9).isEmpty()) {
        offsetMinutes = num(10) * 60 + num(11);
        if (m.captured(9) == QLatin1String("-"))
            offsetMinutes = -offsetMinutes;
    }
    // Wall time runs ahead of UTC by the offset, so it is subtracted: 10:00+02:00 becomes 08:00
    // UTC. With "Z" the offset stayed 0.
    return DateTime::fromMicrosecondsSinceEpoch(wall - offsetMinutes * 60 * kMicrosPerSecond, true);
}

} // namespace

const Clock &Clock::current()
{
    static const SystemClock system;
    std::lock_guard lock(g_clockMutex);
    return g_clock ? *g_clock : system;
}

void Clock::setCurrent(std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc)
{
    return {micros, isUtc};
}

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 millis, bool isUtc)
{
    return {millis * 1000, isUtc};
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond)
{
    return {wallMicros(year, month, day, hour, minute, second, millisecond, microsecond), true};
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond)
{
    return {localWallToInstant(
                wallMicros(year, month, day, hour, minute, second, millisecond, microsecond)),
            false};
}

// Keeps the instant but not the zone: a value whose spec is a fixed offset or a named zone becomes
// a local one.
DateTime DateTime::fromQDateTime(const QDateTime &value)
{
    return {value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC};
}

DateTime DateTime::now()
{
    return {Clock::current().nowMicros(), false};
}

DateTime DateTime::nowUtc()
{
    return {Clock::current().nowMicros(), true};
}

std::optional<DateTime> DateTime::tryParse(const QString &text)
{
    return parseImpl(text, false);
}

std::optional<DateTime> DateTime::tryParseAsUtc(const QString &text)
{
    return parseImpl(text, true);
}

DateTime DateTime::parse(const QString &text)
{
    if (auto v = tryParse(text))
        return *v;
    throw FormatException(QStringLiteral("Invalid date format\n") + text);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, 1000);
}

int DateTime::timeZoneOffsetSeconds() const
{
    return m_utc ? 0 : localOffsetSecondsAt(m_micros);
}

// Adds the zone's offset at this very instant, then splits off days by rounding down, so the rest
// of the day is never negative. The weekday formula gives (0 + 3) % 7 + 1 = 4 for day 0; the extra
// + 7 keeps days before 1970 in range.
DateTime::Fields DateTime::fields() const
{
    const qint64 wall = m_micros + qint64(timeZoneOffsetSeconds()) * kMicrosPerSecond;
    const qint64 days = floorDiv(wall, kMicrosPerDay);
    const qint64 rest = wall - days * kMicrosPerDay;
    Fields f{};
    civilFromDays(days, f.year, f.month, f.day);
    const qint64 sec = rest / kMicrosPerSecond;
    f.hour = int(sec / 3600);
    f.minute = int(sec / 60 % 60);
    f.second = int(sec % 60);
    f.millisecond = int(rest % kMicrosPerSecond / 1000);
    f.microsecond = int(rest % 1000);
    // 1970-01-01 was a Thursday.
    f.weekday = int(((days + 3) % 7 + 7) % 7) + 1;
    return f;
}

// Each of these getters computes all the fields again; call fields() once when several are needed.
int DateTime::year() const
{
    return fields().year;
}
int DateTime::month() const
{
    return fields().month;
}
int DateTime::day() const
{
    return fields().day;
}
int DateTime::hour() const
{
    return fields().hour;
}
int DateTime::minute() const
{
    return fields().minute;
}
int DateTime::second() const
{
    return fields().second;
}
int DateTime::millisecond() const
{
    return fields().millisecond;
}
int DateTime::microsecond() const
{
    return fields().microsecond;
}
int DateTime::weekday() const
{
    return fields().weekday;
}

// A local value carries no zone mark, which tryParse() reads as local again; "Z" brings a UTC
// value back as UTC.
QString DateTime::toIso8601String() const
{
    const Fields f = fields();
    QString s = yearText(f.year) + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') +
                pad(f.day, 2) + QLatin1Char('T') + pad(f.hour, 2) + QLatin1Char(':') +
                pad(f.minute, 2) + QLatin1Char(':') + pad(f.second, 2) + QLatin1Char('.') +
                pad(f.millisecond, 3);
    if (f.microsecond != 0)
        s += pad(f.microsecond, 3);
    if (m_utc)
        s += QLatin1Char('Z');
    return s;
}

QString DateTime::toString() const
{
    QString s = toIso8601String();
    const int t = s.indexOf(QLatin1Char('T'));
    s[t] = QLatin1Char(' ');
    return s;
}

// Drops the microseconds below the millisecond, rounding down, so a trip through QDateTime can
// lose up to 999 of them.
QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(),
                                          m_utc ? Qt::UTC : Qt::LocalTime);
}

} // namespace kestrune
