#include "core/common/url_credentials.h"

#include <QRegularExpression>

namespace kestrune {

QString withoutUrlCredentials(const QString &text, const QString &mask)
{
    // "user:password@host" whose password holds an unencoded "/", "?", "#" or blank, which cut
    // the authority short below: up to the first "@" that a host follows. Digits after the
    // colon are a port, not a password.
    static const QRegularExpression looseUserInfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*:(?://|\\/\\/))[^\s/\\?#"'<>@:]*:)"
                       R"((?!\d{1,5}(?:[/\\?#\s"'<>]|$))[^\r\n\t"'<>]{0,256}?@)"
                       R"((?=(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._~%\-]+)(?::\d{1,5})?)"
                       R"((?:[/\\?#\s"'<>,;)\]}]|$)))"));
    // A scheme, "//" (or "\/\/" as JSON may escape it), then everything up to the authority's
    // last "@": a password may hold an unencoded "@" or ":". The authority ends at a path,
    // query, fragment, blank or quote.
    static const QRegularExpression userInfo(QStringLiteral(
        "([A-Za-z][A-Za-z0-9+.-]*:(?://|\\\\/\\\\/))[^\\s/?#\"'<>@]*(?:@[^\\s/?#\"'<>@]*)*@"));
    // "user:password@host" without a scheme, as a word of its own: the colon tells it from a
    // mail address. The user may be "DOMAIN\user" (its backslash doubled in JSON).
    static const QRegularExpression bareUserInfo(QStringLiteral(
        "(^|[\\s\"'<>(\\[{,;=])[^\\s/\\\\?#\"'<>@:]+(?:\\\\{1,2}[^\\s/\\\\?#\"'<>@:]+)?:"
        "[^\\s/?#\"'<>@]*(?:@[^\\s/?#\"'<>@]*)*@(?=[^\\s@])"));
    // A whole URL percent-encoded as a query's value ("?src=rtsp%3A%2F%2Fu%3Apw%40cam").
    static const QRegularExpression encodedUserInfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*%3A%2F%2F)(?:(?!%2F|%3F|%23)[^\s&"'<>/?#])*%40)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression passwordParameter(
        QStringLiteral(R"(([?&;](?:password|passwd|pwd|pass)=)[^&#\s"'<>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression authorization(
        QStringLiteral(R"((\bAuthorization"?\s*[:=]\s*"?)(?:Basic|Bearer)\s+[A-Za-z0-9._~+/=\-]+)"),
        QRegularExpression::CaseInsensitiveOption);

    QString scrubbed = text;
    if (scrubbed.contains(QLatin1Char('@'))) {
        scrubbed.replace(looseUserInfo, QStringLiteral("\\1") + mask + QLatin1Char('@'));
        scrubbed.replace(userInfo, QStringLiteral("\\1") + mask + QLatin1Char('@'));
        scrubbed.replace(bareUserInfo, QStringLiteral("\\1") + mask + QLatin1Char('@'));
    }
    if (scrubbed.contains(QLatin1String("%40"), Qt::CaseInsensitive))
        scrubbed.replace(encodedUserInfo, QStringLiteral("\\1") + mask + QStringLiteral("%40"));
    if (scrubbed.contains(QLatin1Char('=')))
        scrubbed.replace(passwordParameter, QStringLiteral("\\1") + mask);
    if (scrubbed.contains(QLatin1String("authorization"), Qt::CaseInsensitive))
        scrubbed.replace(authorization, QStringLiteral("\\1") + mask);
    return scrubbed;
}

} // namespace kestrune
