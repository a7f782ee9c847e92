#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// The error class name of the event WebSocket's channel failures, as reports carry it.
inline constexpr const char *kWebSocketChannelExceptionType = "WebSocketChannelException";

/// One exception entry that a report lists.
struct CrashReportException
{
    QString type;
    QString value;
};

/// An error of a platform channel: a code and an optional message.
struct PlatformChannelError
{
    QString code;
    std::optional<QString> message;
};

/// One stack frame of a report: its address and, where known, the function and the file.
struct CrashReportFrame
{
    quint64 address = 0;
    QString function;
    QString module;
};

/// A file that was loaded in the process: where it started and ended.
struct CrashReportModule
{
    QString path;
    /// The GNU build id in hex, where the file has one.
    QString buildId;
    quint64 start = 0;
    quint64 size = 0;
};

/// What a report carries: what the send filter looks at, and what the tracker is told.
struct CrashReportEvent
{
    /// The text of the thrown object, when there is one.
    std::optional<QString> thrown;
    /// Set when the thrown object is a platform-channel error.
    std::optional<PlatformChannelError> platformError;
    std::optional<QList<CrashReportException>> exceptions;

    /// "error", or "fatal" for a crash.
    QString level = QStringLiteral("error");
    /// Where it was caught ("background task", "event loop", "http", "signal").
    QString mechanism = QStringLiteral("generic");
    bool handled = true;
    /// Innermost first.
    QList<CrashReportFrame> frames;
    QList<CrashReportModule> modules;
    std::optional<qint64> threadId;
    QString threadName;
    /// Milliseconds since the epoch; now when unset.
    std::optional<qint64> timestampMs;
    /// The release that failed, when it may differ from the running one (an earlier crash).
    QString release;
    /// The request of an HTTP failure.
    QString requestMethod;
    QString requestUrl;
};

/// The text the send filter searches: the thrown object's text, then " type value" for each
/// listed exception.
QString crashReportErrorMessage(const CrashReportEvent &event);

/// The event to send, or none when it is dropped: user cancellations and refused WebSocket
/// connections to the daemon on the loopback address.
std::optional<CrashReportEvent> crashReportSendFilter(const CrashReportEvent &event);

struct CrashReportOptions
{
    /// The tracker's DSN ("https://key@host/project"). Empty: nothing is ever sent.
    QString endpoint;
    QString environment = QStringLiteral("production");
    double traceSampleRate = 0.2;
    bool debug = false;
    /// "kestrune@<version>".
    QString release;
    /// Where native crash reports wait for the next start.
    QString reportsDirectory;
    /// The one limit of a send, from start to the tracker's answer.
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    /// A number in [0, 1) for trace sampling; a random one when unset.
    std::function<double()> random;
};

/// One page change.
struct CrashReportBreadcrumb
{
    qint64 timestampMs = 0;
    QString from;
    QString to;

    /// "from -> to", or just "to" for the first page.
    QString message() const;
};

/// The crash-report client: navigation breadcrumbs and page transactions, the send filter,
/// and envelopes to a Sentry-compatible tracker (self-hosted Sentry, GlitchTip) over the
/// console's HTTP client. Everything is sent in the background and never blocks the caller;
/// with an empty or unusable endpoint nothing leaves the machine.
class CrashReporter
{
public:
    explicit CrashReporter(CrashReportOptions options);
    ~CrashReporter();
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    const CrashReportOptions &options() const;
    /// Whether the endpoint is a usable DSN, so reports are sent.
    bool enabled() const;

    /// Records a page change (the router's observer); starts a sampled page transaction.
    void addNavigationBreadcrumb(const QString &from, const QString &to);
    const std::deque<CrashReportBreadcrumb> &breadcrumbs() const;

    /// Runs the filter; when the event passes and the client is enabled, sends it scrubbed.
    /// True when the event passed the filter.
    bool capture(const CrashReportEvent &event);
    /// Reports a failure that nothing handled.
    void captureException(std::exception_ptr error, const QString &mechanism);
    int keptReports() const;

    /// While the returned guard lives, unhandled failures (detached tasks, event handlers) and
    /// HTTP server errors of the watched clients come to this client. Nothing when disabled.
    std::shared_ptr<void> attachHooks();
    /// Installs the native crash handler writing into the reports directory. Nothing (false)
    /// when disabled.
    bool installCrashHandler();
    /// Sends the reports that earlier runs left, in the background, deleting each once the
    /// tracker accepted it; keeps at most kMaxPendingReports. Nothing when disabled.
    void sendPendingReports();

    /// Envelopes sent and accepted so far, and sends still running.
    int acceptedEnvelopes() const;
    int sendsInFlight() const;

    static constexpr std::size_t kMaxBreadcrumbs = 100;
    static constexpr int kMaxPendingReports = 5;
    /// Sends beyond this many at once are dropped: a burst of errors must not flood the
    /// tracker or the network.
    static constexpr int kMaxSendsInFlight = 8;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// The options main installs: the endpoint from the environment variable
/// KESTRUNE_CRASH_REPORT_DSN when it is set (empty turns reporting off), else from the
/// installation setting of the same name (empty by default).
CrashReportOptions defaultCrashReportOptions();

} // namespace kestrune
