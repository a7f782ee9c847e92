#include "shared/formatters/kestrune_date_time_format.h"

namespace kestrune {

namespace {

// en_US clock time. Written by hand: QLocale puts a plain space before AM/PM, while the
// wording uses the narrow no-break space of current CLDR data.
QString clockText(const DateTime::Fields &f)
{
    const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    return QString::number(hour12) + QLatin1Char(':') +
           QStringLiteral("%1").arg(f.minute, 2, 10, QLatin1Char('0')) + QChar(0x202F) +
           (f.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString monthAbbreviation(int month)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QLatin1String(names[month - 1]);
}

bool sameDate(const DateTime::Fields &a, const DateTime::Fields &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

QString KestruneDateTimeFormat::formatDateTime(const DateTime &time)
{
    return formatDateTime(time, DateTime::now());
}

QString KestruneDateTimeFormat::formatDateTime(const DateTime &time, const DateTime &now)
{
    const DateTime::Fields f = time.toLocal().fields();
    const DateTime::Fields n = now.toLocal().fields();
    const QString clock = clockText(f);

    if (sameDate(f, n))
        return QStringLiteral("Today at ") + clock;
    // The previous calendar date, not 24 hours back: a day around a daylight-saving change
    // has 23 or 25 hours. Noon of it exists in every zone.
    const DateTime::Fields yesterday = DateTime::local(n.year, n.month, n.day - 1, 12).fields();
    if (sameDate(f, yesterday))
        return QStringLiteral("Yesterday at ") + clock;

    QString text = monthAbbreviation(f.month) + QLatin1Char(' ') + QString::number(f.day);
    if (f.year != n.year)
        text += QStringLiteral(", ") + QString::number(f.year);
    return text + QStringLiteral(" at ") + clock;
}

} // namespace kestrune
