/*
 * Words metric alerts and monitors, and rewrites raw alert titles into that same wording.
 * alertSummary, alertTitle and monitorLabel first ask isOfflineMonitor whether the rule is about a
 * device that went offline, and otherwise build their text from the humanised metric key.
 * normalizeTitle works backwards: it takes the resource name out of the title by pattern and the
 * metric out of a JSON summary, then feeds both to alertTitle. Whatever it cannot read leaves the
 * title as it was.
 */
#include "shared/formatters/metric_alert_messages.h"

#include "core/common/json.h"
#include "shared/formatters/wording_rules.h"

#include <QRegularExpression>

#include <optional>

namespace kestrune {

namespace {

bool isBelowComparison(const QString &comparison)
{
    return comparison == QLatin1String("lt") || comparison == QLatin1String("lte");
}

// With key "online", "lt" and threshold 1 this is true; with "gt", or with a threshold of 0.5, it
// is false and the general wording applies.
bool isOfflineMonitor(const QString &metricKey, const QString &comparison, double threshold)
{
    return metricKey == QLatin1String("online") && isBelowComparison(comparison) && threshold >= 1;
}

// The keys "online" and "on" read as words, split at 1: a value of 0.5 gives "offline" or "off".
// The same rule words both the measured value and the threshold.
QString formatValue(const QString &metricKey, double value)
{
    if (metricKey == QLatin1String("online"))
        return value >= 1 ? QStringLiteral("online") : QStringLiteral("offline");
    if (metricKey == QLatin1String("on"))
        return value >= 1 ? QStringLiteral("on") : QStringLiteral("off");
    return wording::number(value);
}

// Titles are matched as whole texts, and "." never crosses a line break (\n, \r, U+2028,
// U+2029), so a title with a line break never matches.
QRegularExpression wholeText(const char *pattern, bool ignoreCase)
{
    QString p = QString::fromLatin1(pattern);
    // Each dot of the pattern is replaced, even an escaped one, so a pattern passed here cannot
    // ask for a literal full stop.
    p.replace(QLatin1Char('.'), QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]"));
    return QRegularExpression(QRegularExpression::anchoredPattern(p),
                              ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                         : QRegularExpression::NoPatternOption);
}

// The pattern must have a capture group; no result means the text did not match at all.
std::optional<QString> firstGroup(const QRegularExpression &re, const QString &text)
{
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// Tries the finished wordings first, then the raw one, so an already rewritten title still yields
// its name. The first group is greedy: "NAS: Disk: Cpu Percent is too high" gives "NAS: Disk",
// which keeps a colon inside a resource name.
std::optional<QString> resourceNameFromTitle(const QString &title)
{
    static const QRegularExpression tooHighOrLow = wholeText("(.+): .+ is too (high|low)", false);
    static const QRegularExpression offline = wholeText("(.+) is offline", false);
    static const QRegularExpression exceeded = wholeText(".+ threshold exceeded on (.+)", true);
    const QString trimmed = title.trimmed();
    for (const QRegularExpression *re : {&tooHighOrLow, &offline, &exceeded}) {
        if (auto name = firstGroup(*re, trimmed))
            return name;
    }
    return std::nullopt;
}

} // namespace

QString MetricAlertMessages::alertSummary(const SummaryArgs &args)
{
    if (isOfflineMonitor(args.metricKey, args.comparison, args.threshold))
        return QStringLiteral("This device is not responding.");
    // Anything other than these two comparisons is worded as "below".
    const bool above =
        args.comparison == QLatin1String("gt") || args.comparison == QLatin1String("gte");
    const bool critical = args.severity == QLatin1String("critical");
    return wording::humanizeKey(args.metricKey) + QStringLiteral(" is ") +
           formatValue(args.metricKey, args.value) + QStringLiteral(", which is ") +
           (above ? QStringLiteral("above") : QStringLiteral("below")) + QStringLiteral(" the ") +
           (critical ? QStringLiteral("critical") : QStringLiteral("warning")) +
           QStringLiteral(" alert level of ") + formatValue(args.metricKey, args.threshold) +
           QLatin1Char('.');
}

QString MetricAlertMessages::alertTitle(const TitleArgs &args)
{
    if (isOfflineMonitor(args.metricKey, args.comparison, args.threshold))
        return args.resourceName + QStringLiteral(" is offline");
    return args.resourceName + QStringLiteral(": ") + wording::humanizeKey(args.metricKey) +
           QStringLiteral(" is too ") +
           (isBelowComparison(args.comparison) ? QStringLiteral("low") : QStringLiteral("high"));
}

QString MetricAlertMessages::normalizeTitle(const QString &title, const QString &summary)
{
    // Decided by the title alone, before the summary is looked at: "Online threshold exceeded on
    // NAS" becomes "NAS is offline" even when the summary is empty.
    static const QRegularExpression onlineExceeded =
        wholeText("online threshold exceeded on (.+)", true);
    if (auto name = firstGroup(onlineExceeded, title.trimmed()))
        return *name + QStringLiteral(" is offline");

    // A summary that is plain prose stops here and never reaches the parser.
    const QString trimmedSummary = summary.trimmed();
    if (!trimmedSummary.startsWith(QLatin1Char('{')))
        return title;
    const std::optional<Json> decoded = json::tryParse(trimmedSummary.toUtf8());
    if (!decoded || !decoded->is_object())
        return title;
    try {
        const std::optional<QString> metricKey = json::optionalString(*decoded, "metric_key");
        const std::optional<QString> comparison = json::optionalString(*decoded, "comparison");
        const Json threshold = json::member(*decoded, "threshold");
        // The key and a numeric threshold are required, while the comparison may be absent.
        if (!metricKey || !threshold.is_number())
            return title;
        const std::optional<QString> resourceName = resourceNameFromTitle(title);
        if (!resourceName)
            return title;
        // A missing comparison counts as "gte", so "cpu_percent threshold exceeded on NAS" with
        // key "cpu_percent" and threshold 90 becomes "NAS: Cpu Percent is too high".
        return alertTitle({.comparison = comparison.value_or(QStringLiteral("gte")),
                           .metricKey = *metricKey,
                           .resourceName = *resourceName,
                           .threshold = threshold.get<double>()});
    } catch (const std::exception &) {
        // A key of the wrong kind: the summary is not one of ours, keep the title.
        return title;
    }
}

QString MetricAlertMessages::monitorLabel(const QString &metricKey, const QString &comparison)
{
    // No threshold is known here; 1 is the lowest that isOfflineMonitor accepts, so the key and
    // comparison alone decide.
    if (isOfflineMonitor(metricKey, comparison, 1))
        return QStringLiteral("Offline alert");
    return wording::humanizeKey(metricKey);
}

} // namespace kestrune
