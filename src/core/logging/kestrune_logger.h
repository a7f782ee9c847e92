#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

namespace kestrune {

/// The application logger: each entry is printed to standard error as a framed block, and
/// only in a development build; a release build prints nothing. Never throws.
class KestruneLogger
{
public:
    enum class Level { debug, info, warning, error };

    void debug(const QString &message) noexcept { log(Level::debug, message); }
    void info(const QString &message) noexcept { log(Level::info, message); }
    void warning(const QString &message) noexcept { log(Level::warning, message); }
    void error(const QString &message) noexcept { log(Level::error, message); }

    void log(Level level, const QString &message) noexcept;

    /// Whether entries are printed at all (true in a development build).
    static bool printsEntries();
    /// The framed block printed for one entry: a header line with level and time, the
    /// message's lines, and a closing line.
    static QString format(Level level, const QString &message, const QDateTime &time);
    static QString levelName(Level level);

private:
    QMutex m_mutex;
};

/// The process-wide logger, made on first use.
KestruneLogger &kestruneLogger();

} // namespace kestrune
