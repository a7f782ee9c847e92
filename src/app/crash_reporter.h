#pragma once

#include <QList>
#include <QString>

#include <deque>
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

/// What a report carries that the send filter looks at.
struct CrashReportEvent
{
    /// The text of the thrown object, when there is one.
    std::optional<QString> thrown;
    /// Set when the thrown object is a platform-channel error.
    std::optional<PlatformChannelError> platformError;
    std::optional<QList<CrashReportException>> exceptions;
};

/// The text the send filter searches: the thrown object's text, then " type value" for each
/// listed exception.
QString crashReportErrorMessage(const CrashReportEvent &event);

/// The event to send, or none when it is dropped: user cancellations and refused WebSocket
/// connections to the daemon on the loopback address.
std::optional<CrashReportEvent> crashReportSendFilter(const CrashReportEvent &event);

struct CrashReportOptions
{
    /// Empty: nothing is ever sent.
    QString endpoint;
    QString environment = QStringLiteral("production");
    double traceSampleRate = 0.2;
    bool debug = false;
};

/// The crash-report client: keeps the latest navigation breadcrumbs and runs the send filter.
/// There is no transport: a report that passes the filter is counted, never sent.
class CrashReporter
{
public:
    explicit CrashReporter(CrashReportOptions options);

    const CrashReportOptions &options() const { return m_options; }

    /// Records a page change (the router's observer).
    void addNavigationBreadcrumb(const QString &from, const QString &to);
    const std::deque<QString> &breadcrumbs() const { return m_breadcrumbs; }

    /// Runs the filter; true when the report would be sent.
    bool capture(const CrashReportEvent &event);
    int keptReports() const { return m_kept; }

    static constexpr std::size_t kMaxBreadcrumbs = 100;

private:
    CrashReportOptions m_options;
    std::deque<QString> m_breadcrumbs;
    int m_kept = 0;
};

/// The options main installs: the endpoint from the build's setting (empty by default).
CrashReportOptions defaultCrashReportOptions();

} // namespace kestrune
