#pragma once

#include "app/crash_reporter.h"
#include "app/native_crash_handler.h"
#include "core/common/json.h"

#include <QByteArray>
#include <QUrl>

#include <deque>
#include <optional>

namespace kestrune {

/// Where and how to send, read from a DSN "scheme://publicKey@host[:port][/path]/projectId".
struct CrashReportDsn
{
    /// ".../api/<projectId>/envelope/".
    QUrl envelopeUrl;
    QString publicKey;
};

/// None when the text is not a usable DSN (no key, no project, not http or https).
std::optional<CrashReportDsn> parseCrashReportDsn(const QString &dsn);

/// The X-Sentry-Auth header's value.
QByteArray crashReportAuthHeader(const CrashReportDsn &dsn, const QString &clientVersion);

/// Takes secrets out of text: every URL's user information, bearer and basic credentials,
/// values of fields named like a token, password, secret or key, and the console's own
/// daemon tokens.
QString scrubCrashReportText(const QString &text);

/// A URL as a report may show it: scrubbed, without user information, query or fragment.
QString crashReportUrl(const QString &url);

/// 32 lower-case hex digits.
QString newCrashReportId();

/// What every item is stamped with.
struct CrashReportContext
{
    QString environment;
    QString release;
    std::deque<CrashReportBreadcrumb> breadcrumbs;
};

/// The event item's JSON; every text in it scrubbed.
Json crashReportEventJson(const CrashReportEvent &event, const CrashReportContext &context,
                          const QString &eventId);

/// A finished page transaction.
struct CrashReportTransaction
{
    QString name;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString traceId;
    QString spanId;
};

Json crashReportTransactionJson(const CrashReportTransaction &transaction,
                                const CrashReportContext &context, const QString &eventId);

/// The envelope of one item: header line, item header line, payload.
QByteArray crashReportEnvelope(const Json &item, const QString &itemType, const QString &eventId);

/// A native crash report read back as an event; `functions` from symboliseNativeFrames and
/// `buildIds` from nativeCrashBuildIds (either may be empty).
CrashReportEvent nativeCrashEvent(const NativeCrashReport &report, const QStringList &functions,
                                  const QHash<QString, QString> &buildIds = {});

/// A loaded file's path as a report names it: under the user's home folder only the file's
/// name, which with its build id is all a tracker needs.
QString crashReportModulePath(const QString &path);

} // namespace kestrune
