/*
 * Formats a message as a box-drawn block and writes it to standard error with a single call. The
 * text is built before the mutex is taken, so threads wait on each other only for the write and
 * flush, and their blocks do not interleave.
 */
#include "core/logging/kestrune_logger.h"

#include "core/common/url_credentials.h"

#include <QMutexLocker>
#include <QStringList>

#include <cstdio>

namespace kestrune {

namespace {
// Counts only the repeated rule characters: with its corner a rule is 101 wide, and longer message
// lines are neither cut nor wrapped.
constexpr int frameWidth = 100;
}

bool KestruneLogger::printsEntries()
{
#ifdef KESTRUNE_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

QString KestruneLogger::levelName(Level level)
{
    switch (level) {
    case Level::debug:
        return QStringLiteral("DEBUG");
    case Level::info:
        return QStringLiteral("INFO");
    case Level::warning:
        return QStringLiteral("WARNING");
    // Leaves the switch for the final return, which also covers a value outside the enum.
    case Level::error:
        break;
    }
    return QStringLiteral("ERROR");
}

QString KestruneLogger::format(Level level, const QString &message, const QDateTime &time)
{
    const QString rule = QString(frameWidth, QChar(0x2500));
    const QString dots = QString(frameWidth, QChar(0x2504));
    QString block;
    block += QChar(0x250C) + rule + QLatin1Char('\n');
    block += QChar(0x2502) + QLatin1Char(' ') + levelName(level) + QLatin1Char(' ') +
             time.toString(Qt::ISODateWithMs) + QLatin1Char('\n');
    block += QChar(0x251C) + dots + QLatin1Char('\n');
    // Empty parts are kept: an empty message still gives one framed line, and "a\n" gives two.
    const QStringList lines = message.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        block += QChar(0x2502) + QLatin1Char(' ') + line + QLatin1Char('\n');
    block += QChar(0x2514) + rule + QLatin1Char('\n');
    return block;
}

void KestruneLogger::log(Level level, const QString &message) noexcept
{
    if (!printsEntries())
        return;
    try {
        // The last line of defence: no stream or runtime address prints with its password.
        const QByteArray text =
            format(level, withoutUrlCredentials(message), QDateTime::currentDateTime()).toUtf8();
        QMutexLocker lock(&m_mutex);
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Logging must never fail its caller.
    }
}

KestruneLogger &kestruneLogger()
{
    // Initialised once, even when several threads arrive here first.
    static KestruneLogger logger;
    return logger;
}

} // namespace kestrune
