#include "app/crash_reporter.h"

#ifndef KESTRUNE_CRASH_REPORT_ENDPOINT
#define KESTRUNE_CRASH_REPORT_ENDPOINT ""
#endif

namespace kestrune {

QString crashReportErrorMessage(const CrashReportEvent &event)
{
    QString text = event.thrown.value_or(QString());
    if (event.exceptions) {
        for (const CrashReportException &entry : *event.exceptions)
            text += QLatin1Char(' ') + entry.type + QLatin1Char(' ') + entry.value;
    }
    return text;
}

std::optional<CrashReportEvent> crashReportSendFilter(const CrashReportEvent &event)
{
    const QString text = crashReportErrorMessage(event);
    if (event.platformError) {
        const PlatformChannelError &error = *event.platformError;
        if (error.code.contains(QLatin1String("-128")))
            return std::nullopt;
        if (error.message && error.message->toLower().contains(QLatin1String("user canceled")))
            return std::nullopt;
    }
    if (text.contains(QLatin1String(kWebSocketChannelExceptionType)) &&
        text.contains(QLatin1String("Connection refused")) &&
        text.contains(QLatin1String("127.0.0.1")))
        return std::nullopt;
    if (text.contains(QLatin1String("User canceled the operation")))
        return std::nullopt;
    return event;
}

CrashReporter::CrashReporter(CrashReportOptions options)
    : m_options(std::move(options))
{}

void CrashReporter::addNavigationBreadcrumb(const QString &from, const QString &to)
{
    m_breadcrumbs.push_back(from.isEmpty() ? to : from + QStringLiteral(" -> ") + to);
    while (m_breadcrumbs.size() > kMaxBreadcrumbs)
        m_breadcrumbs.pop_front();
}

bool CrashReporter::capture(const CrashReportEvent &event)
{
    if (!crashReportSendFilter(event))
        return false;
    ++m_kept;
    return true;
}

CrashReportOptions defaultCrashReportOptions()
{
    CrashReportOptions options;
    options.endpoint = QStringLiteral(KESTRUNE_CRASH_REPORT_ENDPOINT);
    return options;
}

} // namespace kestrune
