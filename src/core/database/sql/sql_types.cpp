/*
 * Converts field values to the form SQLite keeps and back, with most of the work spent on
 * timestamps, which are stored as text. Writing checks the zone offset first, then fills a buffer
 * digit by digit for years 0 to 9999 and leaves other years to the general ISO writer. The text
 * and the bind route share that writer, so both produce the same characters. Reading tries a
 * strict parser for the store's own UTC form before it falls back to a pattern and the general
 * parser. Input that cannot be converted to an integer or a timestamp ends in a FormatException.
 */
#include "core/database/sql/sql_types.h"

#include "core/common/errors.h"

#include <QRegularExpression>

namespace kestrune::sql {

// Timestamps share TEXT with strings because they are stored in their text form.
QString sqlTypeName(ColumnKind kind)
{
    return kind == ColumnKind::integer ? QStringLiteral("INTEGER") : QStringLiteral("TEXT");
}

namespace {

// The pair for n starts at index 2n, so 47 is read from positions 94 and 95. A value outside 0 to
// 99 would read outside the table.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                               "34353637383940414243444546474849505152535455565758596061626364656667"
                               "6869707172737475767778798081828384858687888990919293949596979899";

// Two digits of 0 to 99 at a time: a timestamp has eleven pairs.
template<typename Char> void putPair(Char *&out, int value)
{
    out[0] = Char(char16_t(kDigitPairs[2 * value]));
    out[1] = Char(char16_t(kDigitPairs[2 * value + 1]));
    out += 2;
}

// Handles widths 2, 3 and 4 only: any other width is written as four digits. With width 3, 7
// becomes '0' followed by the pair "07".
template<typename Char> void putDigits(Char *&out, qint64 value, int width)
{
    if (width == 2) {
        putPair(out, int(value));
        return;
    }
    if (width == 3) {
        *out++ = Char(char16_t(u'0' + value / 100));
        putPair(out, int(value % 100));
        return;
    }
    // A year of four digits.
    putPair(out, int(value / 100));
    putPair(out, int(value % 100));
}

template<typename Char> void put(Char *&out, char16_t c)
{
    *out++ = Char(c);
}

// The zone offset of a local value in seconds (0 for UTC); throws for one that is not a whole
// number of minutes.
int storableOffset(const DateTime &value)
{
    if (value.isUtc())
        return 0;
    const int offset = value.timeZoneOffsetSeconds();
    const int magnitude = std::abs(offset);
    // An offset of 19800 seconds passes as +05:30, while 1172 leaves a rest of 32 seconds and is
    // refused, since the stored form has no place for seconds.
    if (magnitude % 60 != 0) {
        throw ArgumentError(
            QStringLiteral("Cannot store a timestamp whose zone offset is not a whole number "
                           "of minutes: %1%2:%3:%4")
                .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(magnitude % 60, 2, 10, QLatin1Char('0')));
    }
    return offset;
}

// The usual timestamp (a year of four digits) written digit by digit: stores write many
// timestamps, and this is the hot path of a batch. Needs room for 33 characters; gives the end.
template<typename Char>
Char *writeTimestamp(Char *out, const DateTime::Fields &f, bool utc, int offset)
{
    putDigits(out, f.year, 4);
    put(out, u'-');
    putDigits(out, f.month, 2);
    put(out, u'-');
    putDigits(out, f.day, 2);
    put(out, u'T');
    putDigits(out, f.hour, 2);
    put(out, u':');
    putDigits(out, f.minute, 2);
    put(out, u':');
    putDigits(out, f.second, 2);
    put(out, u'.');
    putDigits(out, f.millisecond, 3);
    // The three digits follow the milliseconds directly, so 123 ms and 5 µs give ".123005".
    // Leaving out a zero keeps UTC texts at 24 or 27 characters, the two lengths readCanonicalUtc
    // accepts.
    if (f.microsecond != 0)
        putDigits(out, f.microsecond, 3);
    if (utc) {
        put(out, u'Z');
    } else {
        // The sign is written on its own, so the divisions work on the magnitude: -19800 gives
        // "-", 5 and 30.
        const int magnitude = std::abs(offset);
        put(out, u' ');
        put(out, offset < 0 ? u'-' : u'+');
        putDigits(out, magnitude / 3600, 2);
        put(out, u':');
        putDigits(out, magnitude / 60 % 60, 2);
    }
    return out;
}

// Date and time with milliseconds take 23 characters, the microseconds 3, and a blank with its
// offset (" +05:30") 7; the "Z" of a UTC value needs less.
constexpr qsizetype kTimestampRoom = 23 + 3 + 7;

} // namespace

QString storeTimestampText(const DateTime &value)
{
    // Checked before the year is looked at, so both writers refuse the same offsets.
    const int offset = storableOffset(value);
    const DateTime::Fields f = value.fields();
    // The digit writer must not see these years: 12345 / 100 is 123, beyond the last pair of the
    // table.
    if (f.year < 0 || f.year > 9999) {
        // Years of other widths are rare enough for the general writer.
        QString text = value.toIso8601String();
        if (!value.isUtc()) {
            text += QStringLiteral(" %1%2:%3")
                        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                        .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                        .arg(std::abs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
        }
        return text;
    }
    QString text(kTimestampRoom, Qt::Uninitialized);
    QChar *const begin = text.data();
    // The buffer starts uninitialized at its largest size; cutting it at the returned end drops
    // the characters that were never written.
    text.truncate(writeTimestamp(begin, f, value.isUtc(), offset) - begin);
    return text;
}

void FieldTraits<DateTime>::bind(const DateTime &value, BoundValues &out)
{
    const int offset = storableOffset(value);
    const DateTime::Fields f = value.fields();
    if (f.year < 0 || f.year > 9999) {
        out.appendText(storeTimestampText(value));
        return;
    }
    // Room is reserved for the longest form, and appendWritten then gets the count really filled,
    // such as 24 for a UTC value without microseconds.
    char *const begin = out.reserveBytes(kTimestampRoom);
    out.appendWritten(writeTimestamp(begin, f, value.isUtc(), offset) - begin);
}

namespace {

// The store's own UTC form, "2024-01-02T03:04:05.123Z" or with six fraction digits, read
// without the general parser: watch queries read every timestamp of their rows again after
// each write.
std::optional<DateTime> readCanonicalUtc(const QString &text)
{
    // An empty result means only that the text has another form; readStoredTimestamp then tries
    // the general parser.
    const qsizetype length = text.size();
    if ((length != 24 && length != 27) || text.at(length - 1) != u'Z')
        return std::nullopt;
    static constexpr char kPattern[] = "dddd-dd-ddTdd:dd:dd.dddddd";
    // Fourteen digits for date and time plus up to six of fraction. A 24-character text fills only
    // 17, so the last three may be read only when the length is 27.
    int digits[20];
    int count = 0;
    for (qsizetype i = 0; i < length - 1; ++i) {
        const char16_t c = text.at(i).unicode();
        if (kPattern[i] == 'd') {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            digits[count++] = c - u'0';
        } else if (c != char16_t(kPattern[i])) {
            return std::nullopt;
        }
    }
    // Joins digits by their position among the digits, separators not counted: number(4, 2) is the
    // month.
    auto number = [&digits](int from, int width) {
        int value = 0;
        for (int i = from; i < from + width; ++i)
            value = value * 10 + digits[i];
        return value;
    };
    return DateTime::utc(number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2),
                         number(12, 2), number(14, 3), length == 27 ? number(17, 3) : 0);
}

} // namespace

DateTime readStoredTimestamp(const QString &text)
{
    if (const std::optional<DateTime> utc = readCanonicalUtc(text))
        return *utc;
    // An offset counts only after a time of day, so that a bare date ("2024-01-02") does not
    // read its day as an offset.
    static const QRegularExpression offsetAtEnd(QStringLiteral(R"( ?[+-]\d\d(?::?\d\d)?$)"));
    std::optional<DateTime> parsed;
    const auto match = offsetAtEnd.match(text);
    // A date fills positions 0 to 9. In "2024-01-02" the pattern matches "-02" at 7, which is
    // rejected here, while the offset of "2024-01-02T03:04:05.123 +05:30" matches at 23.
    if (match.hasMatch() && match.capturedStart() > 10) {
        parsed = DateTime::tryParseAsUtc(text);
        if (parsed)
            return parsed->toLocal();
    } else {
        parsed = DateTime::tryParseAsUtc(text.endsWith(QLatin1Char('Z')) ? text : text + u'Z');
        if (parsed)
            return *parsed;
    }
    throw FormatException(QStringLiteral("Invalid stored timestamp\n") + text);
}

// Accepts every storage type; NULL gives a null QString. Seventeen significant digits are enough
// to read a real back unchanged.
QString FieldTraits<QString>::fromSql(const SqlValue &value)
{
    switch (value.type()) {
    case SqlValue::Type::text:
        return value.text();
    case SqlValue::Type::integer:
        return QString::number(value.integer());
    case SqlValue::Type::real:
        return QString::number(value.real(), 'g', 17);
    case SqlValue::Type::blob:
        return QString::fromUtf8(value.blob());
    case SqlValue::Type::null:
        break;
    }
    return {};
}

// A real loses its fraction (2.9 gives 2), and text may have blanks around it but must be a whole
// number: " 42 " is read, "4.5" throws. NULL and blobs throw too.
qint64 FieldTraits<qint64>::fromSql(const SqlValue &value)
{
    switch (value.type()) {
    case SqlValue::Type::integer:
        return value.integer();
    case SqlValue::Type::real:
        return qint64(value.real());
    case SqlValue::Type::text: {
        bool ok = false;
        const qint64 number = value.text().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        break;
    }
    default:
        break;
    }
    throw FormatException(QStringLiteral("Not an integer: ") + value.toDebugText());
}

DateTime FieldTraits<DateTime>::fromSql(const SqlValue &value)
{
    // NULL and numbers are refused here; no number is taken as an epoch time.
    if (!value.isText())
        throw FormatException(QStringLiteral("Invalid stored timestamp\n") + value.toDebugText());
    return readStoredTimestamp(value.text());
}

} // namespace kestrune::sql
