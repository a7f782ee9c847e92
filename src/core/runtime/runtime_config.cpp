/*
 * Judges whether a daemon configuration is usable, derives the REST base address from it, and maps
 * the connection mode to and from stored text. Trimming happens on copies, so the URL and token
 * keep the form they were entered in.
 */
#include "core/runtime/runtime_config.h"

#include <QRegularExpression>

namespace kestrune {

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

QString RuntimeConfig::loopbackDefaultUrl()
{
    return QStringLiteral("http://127.0.0.1:7420");
}

RuntimeConfig RuntimeConfig::builtInDefault()
{
    return RuntimeConfig{false, loopbackDefaultUrl(), std::nullopt};
}

bool RuntimeConfig::isConfigured() const
{
    return enabled && !url.trimmed().isEmpty() && !isBlank(authToken);
}

QString RuntimeConfig::notConfiguredReason() const
{
    // Only the first unmet condition is reported; the last text is reached when all three hold.
    if (!enabled)
        return QStringLiteral("Runtime sync is disabled. Enable it in Settings → Advanced.");
    if (isBlank(authToken))
        return QStringLiteral("Runtime auth token is missing. Sign out and sign in again.");
    if (url.trimmed().isEmpty())
        return QStringLiteral("Runtime URL is not set.");
    return QStringLiteral("Runtime is not configured");
}

QString RuntimeConfig::apiBase() const
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = url.trimmed();
    base.remove(trailingSlashes);
    return base + QStringLiteral("/api/v1");
}

RuntimeConfig RuntimeConfig::withAuthToken(std::optional<QString> token) const
{
    // The token is not checked here, so a blank one still leaves isConfigured() false.
    return RuntimeConfig{true, url, std::move(token)};
}

QString name(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::standalone:
        return QStringLiteral("standalone");
    case ConnectionMode::connected:
        break;
    }
    return QStringLiteral("connected");
}

ConnectionMode parseConnectionMode(const std::optional<QString> &text)
{
    // Returns before the dereference below, which needs a value.
    if (isBlank(text))
        return ConnectionMode::connected;
    const QString trimmed = text->trimmed();
    if (trimmed == QLatin1String("standalone"))
        return ConnectionMode::standalone;
    return ConnectionMode::connected;
}

} // namespace kestrune
