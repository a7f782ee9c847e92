/*
 * Turns numbers and raw keys into display text and reads optional texts out of JSON. Both key
 * functions replace separators with spaces and leave the casing to capitalizeWords.
 */
#include "shared/formatters/wording_rules.h"

#include <QStringList>

#include <cmath>

namespace kestrune::wording {

namespace {

// Raises only the first letter of each word and keeps the rest, so "cpuMHz" gives "CpuMHz". Empty
// words are skipped: "cpu__percent" gives "Cpu Percent", with one space.
QString capitalizeWords(QString text)
{
    QStringList words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty())
            words << word.left(1).toUpper() + word.mid(1);
        word.clear();
    };
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace())
            flush();
        else
            word += c;
    }
    flush();
    return words.join(QLatin1Char(' '));
}

} // namespace

QString number(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Tested before rounding to one decimal: 20 gives "20", but 19.96 is not whole and gives
    // "20.0".
    if (value == std::round(value))
        return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 1);
}

QString humanizeKey(const QString &key)
{
    QString text = key;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalizeWords(text);
}

QString humanizeEventKey(const QString &key)
{
    QString text = key;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('.'), QLatin1Char(' '));
    return capitalizeWords(text);
}

std::optional<QString> textMember(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    // A null or a number under the key counts as no text.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return json::qs(it->get_ref<const std::string &>());
}

} // namespace kestrune::wording
