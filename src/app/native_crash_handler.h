#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

/// One mapping of a loaded file, as the crashed process listed it.
struct NativeCrashMapping
{
    quint64 start = 0;
    quint64 end = 0;
    quint64 offset = 0;
    bool executable = false;
    QString path;
};

/// What the crash handler wrote: the signal, the thread, the stack's return addresses
/// (innermost first) and the loaded modules.
struct NativeCrashReport
{
    int signal = 0;
    int code = 0;
    quint64 faultAddress = 0;
    /// The instruction that faulted, where the handler could read it.
    quint64 instruction = 0;
    qint64 threadId = 0;
    QString threadName;
    qint64 time = 0;
    QString release;
    /// Set when an uncaught C++ exception ended the process (mangled type name).
    QString exceptionType;
    QString exceptionWhat;
    QList<quint64> frames;
    QList<NativeCrashMapping> mappings;
};

/// The file name suffix of a finished report; the handler writes to a temporary name first.
inline constexpr const char *kNativeCrashReportSuffix = ".crash";

/// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (and a terminate handler
/// that notes an uncaught exception) that write one report into `directory` with
/// async-signal-safe calls only and then let the process die of the signal. Creates the
/// directory; false when it cannot be made or is a link. `scrub`, when given, cleans an
/// uncaught exception's text before it is written.
bool installNativeCrashHandler(const QString &directory, const QString &release,
                               QString (*scrub)(const QString &) = nullptr);

/// Deletes the oldest finished reports (and stale temporary files) so that at most `keep`
/// remain; a crash loop cannot fill the disk. Only the handler's own files are touched, and
/// nothing in a folder that is a link.
void prunePendingCrashReports(const QString &directory, int keep);

/// Finished reports in `directory`, oldest first: regular files named as the handler names
/// them; none when the folder is a link.
QStringList pendingCrashReports(const QString &directory);

/// Reads a report file's text; none when it is not one.
std::optional<NativeCrashReport> parseNativeCrashReport(const QByteArray &text);

/// The signal's name ("SIGSEGV"), or "signal N".
QString signalName(int signal);

/// The function around each frame, read from the symbol tables of the files that were
/// mapped; empty where the file carries no symbols or changed since the crash. Reads files:
/// call it off the UI thread.
QStringList symboliseNativeFrames(const NativeCrashReport &report);

/// The GNU build id of each file the report lists (lower-case hex), where the file is still
/// the one that was loaded. Reads files: call it off the UI thread.
QHash<QString, QString> nativeCrashBuildIds(const NativeCrashReport &report);

} // namespace kestrune
