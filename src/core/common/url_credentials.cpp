#include "core/common/url_credentials.h"

#include <QRegularExpression>

namespace kestrune {

QString withoutUrlCredentials(const QString &text, const QString &mask)
{
    // A scheme, "//" (or "\/\/" as JSON may escape it), then everything up to the authority's
    // last "@": a password may hold an unencoded "@" or ":". The authority ends at a path,
    // query, fragment, blank or quote.
    static const QRegularExpression userInfo(QStringLiteral(
        "([A-Za-z][A-Za-z0-9+.-]*:(?://|\\\\/\\\\/))[^\\s/?#\"'<>@]*(?:@[^\\s/?#\"'<>@]*)*@"));
    // "user:password@host" without a scheme, as a word of its own: the colon tells it from a
    // mail address.
    static const QRegularExpression bareUserInfo(QStringLiteral(
        "(^|[\\s\"'<>(\\[{,;=])[^\\s/\\\\?#\"'<>@:]+:[^\\s/?#\"'<>@]*(?:@[^\\s/?#\"'<>@]*)*@"
        "(?=[^\\s@])"));
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString scrubbed = text;
    scrubbed.replace(userInfo, QStringLiteral("\\1") + mask + QLatin1Char('@'));
    scrubbed.replace(bareUserInfo, QStringLiteral("\\1") + mask + QLatin1Char('@'));
    return scrubbed;
}

} // namespace kestrune
