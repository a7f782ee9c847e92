/*
 * Turns unhandled exceptions, failed HTTP requests, page changes and saved native crash files into
 * envelopes and posts them to the configured tracker. An event passes the filter, gets its stack
 * named on a worker if one was captured, becomes scrubbed JSON and goes out through State::send,
 * which bounds how many run at once. State is shared: running tasks own a part of it, while the
 * hooks and the timer hold it weakly. Its fields have no lock, so hooks hand their work to the
 * thread of State's context object. Without a usable DSN breadcrumbs and the count of kept reports
 * still work, but nothing is sent.
 */
#include "app/crash_reporter.h"

#include "app/crash_report_envelope.h"
#include "app/native_crash_handler.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/unhandled_error_hook.h"
#include "core/database/app_database_provider.h"
#include "core/logging/kestrune_logger.h"
#include "core/common/url_credentials.h"
#include "core/platform/process_env.h"
#include "core/runtime/http_client.h"
#include "core/runtime/http_server_error_hook.h"
#include "core/runtime/installation_settings.h"
#include "core/storage/app_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <csignal>

#include <cxxabi.h>
#include <execinfo.h>

#ifndef KESTRUNE_CRASH_REPORT_DSN
#define KESTRUNE_CRASH_REPORT_DSN ""
#endif

namespace kestrune {

namespace {

constexpr const char *kDsnVariable = "KESTRUNE_CRASH_REPORT_DSN";
// A page transaction ends at the next page change, or after this long on one page.
constexpr int kTransactionIdleMs = 3000;
// Size of the buffer given to backtrace. Two frames are skipped afterwards, so a captured stack
// holds at most 46 addresses.
constexpr int kMaxCapturedFrames = 48;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double seconds(qint64 ms)
{
    // Divided as a double to keep the milliseconds: 1500 becomes 1.5, where an integer division
    // would give 1.
    return double(ms) / 1000.0;
}

// Makes a readable name from a mangled one, such as "std::runtime_error" from "St13runtime_error".
// A name that cannot be demangled is returned as it came. The buffer comes from malloc, so it is
// released with free, which also accepts the null of a failed call.
QString demangledTypeName(const char *name)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString text =
        status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(name);
    std::free(demangled);
    return text;
}

// An exception_ptr does not tell its type, so it is thrown again and caught. typeid on the caught
// reference gives the most derived type, and the ABI call covers things that are not a
// std::exception, such as a thrown int. The pointer must not be null, since rethrowing null is
// undefined.
QString exceptionTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangledTypeName(typeid(e).name());
    } catch (...) {
        if (std::type_info *type = abi::__cxa_current_exception_type())
            return demangledTypeName(type->name());
    }
    return QStringLiteral("unknown");
}

CrashReportEvent unhandledEvent(std::exception_ptr error, const QString &mechanism)
{
    CrashReportEvent event;
    event.thrown = errorText(error);
    event.exceptions = QList<CrashReportException>{{exceptionTypeName(error), *event.thrown}};
    // Thrown a second time only to pick out a PlatformException, whose code and message the send
    // filter looks at. For other types platformError stays empty.
    try {
        std::rethrow_exception(error);
    } catch (const PlatformException &platform) {
        event.platformError = PlatformChannelError{platform.code(), platform.platformMessage()};
    } catch (...) {
    }
    event.mechanism = mechanism;
    event.handled = false;
    return event;
}

/// Takes the reporter's hooks away when the last holder lets go.
struct HookGuard
{
    // Setting empty functions removes the hooks. The guard is what attachHooks returns, so the
    // hooks last as long as its caller keeps that pointer.
    ~HookGuard()
    {
        setUnhandledErrorHook({});
        setHttpServerErrorHook({});
    }
};

QString hexAddress(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

/// The tracker's debug id of an ELF file: the build id's first 16 bytes as a GUID, its first
/// three fields read little-endian.
QString elfDebugId(const QString &buildId)
{
    // An id starting 0102030405060708090a0b0c0d0e0f10 becomes
    // 04030201-0605-0807-090a-0b0c0d0e0f10. A shorter id is filled up with zero bytes first, so
    // the reversals below stay inside the array.
    QByteArray bytes = QByteArray::fromHex(buildId.toLatin1()).left(16);
    bytes.append(QByteArray(16 - bytes.size(), '\0'));
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

Json scrubbed(const QString &text)
{
    return json::ss(scrubCrashReportText(text));
}

/// The stack of the caller as a report's frames, with the files then loaded.
struct CapturedStack
{
    QList<quint64> addresses;
};

// Takes bare addresses only, which is quick enough for the thread that failed; giving them names
// is left to symbolise. It has to run on that thread, since a worker would see its own stack.
CapturedStack captureStack()
{
    void *frames[kMaxCapturedFrames];
    const int count = ::backtrace(frames, kMaxCapturedFrames);
    CapturedStack stack;
    // The first frames are this function and the reporter's own.
    for (int i = 2; i < count; ++i)
        stack.addresses << quint64(reinterpret_cast<quintptr>(frames[i]));
    return stack;
}

/// Names the captured frames from this process's own mappings; reads files, so off the UI
/// thread.
void symbolise(CrashReportEvent &event, const CapturedStack &stack)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // With no frames or no readable mappings the event stays as it is and is sent without a stack.
    if (stack.addresses.isEmpty() || !maps.open(QIODevice::ReadOnly))
        return;
    QByteArray text = "kestrune-crash 1\nsignal 0\n";
    for (quint64 address : stack.addresses)
        text += "frame " + QByteArray::number(address) + '\n';
    // Same shape as a crash report, so the same reader names both.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // Mappings of files carry a path and so a slash. Anonymous memory, the heap and the stack
        // have none and could not name a frame.
        if (line.contains('/'))
            text += "map " + line + '\n';
    }
    text += "end\n";
    const std::optional<NativeCrashReport> report = parseNativeCrashReport(text);
    if (!report)
        return;
    const QStringList functions = symboliseNativeFrames(*report);
    const CrashReportEvent named =
        nativeCrashEvent(*report, functions, nativeCrashBuildIds(*report));
    // Only frames and modules are taken over. The parsed event also claims to be a fatal signal,
    // and copying it whole would replace the real exception, level and mechanism.
    event.frames = named.frames;
    event.modules = named.modules;
}

} // namespace

// --- the filter ------------------------------------------------------------------------------

QString crashReportErrorMessage(const CrashReportEvent &event)
{
    // Joins everything the filter searches into one line: a thrown text "x" with an exception of
    // type T and value "x" gives "x T x".
    QString text = event.thrown.value_or(QString());
    if (event.exceptions) {
        for (const CrashReportException &entry : *event.exceptions)
            text += QLatin1Char(' ') + entry.type + QLatin1Char(' ') + entry.value;
    }
    return text;
}

std::optional<CrashReportEvent> crashReportSendFilter(const CrashReportEvent &event)
{
    // An empty result means the event is dropped. Events that are a user's cancellation, or a
    // refused local connection, are filtered out here before they are counted or sent.
    const QString text = crashReportErrorMessage(event);
    if (event.platformError) {
        const PlatformChannelError &error = *event.platformError;
        if (error.code.contains(QLatin1String("-128")))
            return std::nullopt;
        if (error.message && error.message->toLower().contains(QLatin1String("user canceled")))
            return std::nullopt;
    }
    // All three parts must be present, so a refused web socket connection to another host is still
    // reported.
    if (text.contains(QLatin1String(kWebSocketChannelExceptionType)) &&
        text.contains(QLatin1String("Connection refused")) &&
        text.contains(QLatin1String("127.0.0.1")))
        return std::nullopt;
    if (text.contains(QLatin1String("User canceled the operation")))
        return std::nullopt;
    return event;
}

// --- the wire format -------------------------------------------------------------------------

std::optional<CrashReportDsn> parseCrashReportDsn(const QString &dsn)
{
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    // The last path segment is the project and whatever precedes it is kept as a prefix:
    // "/base/42" leads to "/base/api/42/envelope/", and "/42" to "/api/42/envelope/". Trailing
    // slashes are cut first, or the project would come out empty.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    static const QRegularExpression projectId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The project goes into the endpoint's path, so it is held to characters that cannot add a
    // segment or a query.
    if (slash < 0 || !projectId.match(project).hasMatch())
        return std::nullopt;
    CrashReportDsn result;
    result.publicKey = url.userName();
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    // port() is -1 when the DSN names none, and setPort takes -1 as "no port", so the scheme's
    // default stays in force.
    endpoint.setPort(url.port());
    endpoint.setPath(path.left(slash) + QStringLiteral("/api/") + project +
                     QStringLiteral("/envelope/"));
    result.envelopeUrl = endpoint;
    return result;
}

QByteArray crashReportAuthHeader(const CrashReportDsn &dsn, const QString &clientVersion)
{
    return QStringLiteral("Sentry sentry_version=7, sentry_client=kestrune/%1, sentry_key=%2")
        .arg(clientVersion, dsn.publicKey)
        .toUtf8();
}

QString scrubCrashReportText(const QString &text)
{
    static const QString filtered = QStringLiteral("[Filtered]");
    static const QRegularExpression credentials(
        QStringLiteral(R"(\b(?:Bearer|Basic|Token)\s+[A-Za-z0-9._~+/=\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // name=value, name: value, "name": "value" for names that hold secrets.
    static const QRegularExpression namedSecret(
        QString::fromLatin1(
            R"re(((?:[A-Za-z0-9_\-]*(?:token|password|passwd|passphrase|secret|api[_\-]?key|apikey|access[_\-]?key|private[_\-]?key|credential|authorization|cookie)[A-Za-z0-9_\-]*)"?\s*[:=]\s*"?)[^\s"&,;}\[\]]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    // user:password@ in any URL (also a bare user@, which can be a token).
    QString result = withoutUrlCredentials(text, filtered);
    // This has to run before the named fields. "Authorization: Bearer abc" becomes "Authorization:
    // [Filtered]" here; the other way round, the named rule would replace only the word Bearer and
    // leave abc standing.
    result.replace(credentials, filtered);
    // The first group keeps the name and its separator, so "password=abc" becomes
    // "password=[Filtered]". The value may not begin with a bracket, which leaves already filtered
    // values alone.
    result.replace(namedSecret, QStringLiteral("\\1") + filtered);
    static const QRegularExpression strongToken(
        QRegularExpression::escape(installation::strongTokenPrefix()) +
        QStringLiteral(R"([A-Za-z0-9_\-]+)"));
    result.replace(strongToken, filtered);
    const QString developmentToken = installation::developmentToken();
    // Replacing an empty string would make Qt insert the mark around every character of the text.
    if (!developmentToken.isEmpty())
        result.replace(developmentToken, filtered);
    return result;
}

QString crashReportUrl(const QString &url)
{
    QUrl parsed(url);
    // A page path has no scheme and takes this branch: "/alerts?id=7" is cut to "/alerts".
    // Transactions pass their page names through here too.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return scrubCrashReportText(url.section(QLatin1Char('?'), 0, 0));
    parsed.setUserInfo({});
    parsed.setQuery(QString());
    parsed.setFragment(QString());
    return scrubCrashReportText(parsed.toString());
}

QString newCrashReportId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

namespace {

Json breadcrumbsJson(const std::deque<CrashReportBreadcrumb> &breadcrumbs)
{
    Json values = Json::array();
    for (const CrashReportBreadcrumb &crumb : breadcrumbs) {
        Json data = Json::object();
        // The key is left out when there was no page before this one.
        if (!crumb.from.isEmpty())
            data["from"] = scrubbed(crumb.from);
        data["to"] = scrubbed(crumb.to);
        values.push_back(Json{{"timestamp", seconds(crumb.timestampMs)},
                              {"type", "navigation"},
                              {"category", "navigation"},
                              {"data", std::move(data)}});
    }
    return Json{{"values", std::move(values)}};
}

// The fields that events and transactions have in common. A report of an earlier run brings its
// own release; an empty one falls back to the release of the running program.
Json commonJson(const CrashReportContext &context, const QString &eventId, const QString &release)
{
    return Json{{"event_id", json::ss(eventId)},
                {"platform", "native"},
                {"logger", "kestrune"},
                {"environment", json::ss(context.environment)},
                {"release", json::ss(release.isEmpty() ? context.release : release)},
                {"contexts",
                 {{"os",
                   {{"name", json::ss(QSysInfo::productType())},
                    {"version", json::ss(QSysInfo::productVersion())},
                    {"kernel_version", json::ss(QSysInfo::kernelVersion())}}}}}};
}

} // namespace

Json crashReportEventJson(const CrashReportEvent &event, const CrashReportContext &context,
                          const QString &eventId)
{
    Json result = commonJson(context, eventId, event.release);
    result["timestamp"] = seconds(event.timestampMs.value_or(nowMs()));
    result["level"] = json::ss(event.level);

    QList<CrashReportException> entries = event.exceptions.value_or(QList<CrashReportException>{});
    // The list must not be empty: an event that has only a thrown text, or nothing, gets one entry
    // made up for it, so there is a last entry to carry the stack.
    if (entries.isEmpty())
        entries << CrashReportException{QStringLiteral("Error"), event.thrown.value_or(QString())};
    Json values = Json::array();
    for (int i = 0; i < entries.size(); ++i) {
        Json entry{
            {"type", scrubbed(entries[i].type)},
            {"value", scrubbed(entries[i].value)},
            {"mechanism", {{"type", json::ss(event.mechanism)}, {"handled", event.handled}}}};
        if (event.threadId)
            entry["thread_id"] = *event.threadId;
        // The stack goes with the last entry, the one the tracker shows first.
        if (i == entries.size() - 1 && !event.frames.isEmpty()) {
            Json frames = Json::array();
            // The tracker wants the outermost frame first.
            for (auto it = event.frames.crbegin(); it != event.frames.crend(); ++it) {
                Json frame{{"instruction_addr", json::ss(hexAddress(it->address))}};
                if (!it->function.isEmpty())
                    frame["function"] = json::ss(it->function);
                if (!it->module.isEmpty())
                    frame["package"] = scrubbed(crashReportModulePath(it->module));
                frames.push_back(std::move(frame));
            }
            entry["stacktrace"] = Json{{"frames", std::move(frames)}};
        }
        values.push_back(std::move(entry));
    }
    result["exception"] = Json{{"values", std::move(values)}};
    // Only events with a thread id get a thread list. The same id stands in each exception entry,
    // which ties the two together.
    if (event.threadId) {
        Json thread = Json::object();
        thread["id"] = *event.threadId;
        thread["crashed"] = event.level == QLatin1String("fatal");
        thread["current"] = true;
        if (!event.threadName.isEmpty())
            thread["name"] = scrubbed(event.threadName);
        result["threads"] = Json{{"values", Json::array({std::move(thread)})}};
    }
    result["breadcrumbs"] = breadcrumbsJson(context.breadcrumbs);
    if (!event.requestUrl.isEmpty()) {
        // The address goes through crashReportUrl, so the query and the user information do not
        // leave the machine.
        result["request"] = Json{{"method", json::ss(event.requestMethod)},
                                 {"url", json::ss(crashReportUrl(event.requestUrl))}};
    }
    if (!event.modules.isEmpty()) {
        Json images = Json::array();
        for (const CrashReportModule &module : event.modules) {
            Json image{{"type", "elf"},
                       {"code_file", scrubbed(crashReportModulePath(module.path))},
                       {"image_addr", json::ss(hexAddress(module.start))},
                       {"image_size", module.size}};
            // Both ids are left out when the build id is unknown; elfDebugId would otherwise turn
            // the empty text into an id of zeros.
            if (!module.buildId.isEmpty()) {
                image["code_id"] = json::ss(module.buildId);
                image["debug_id"] = json::ss(elfDebugId(module.buildId));
            }
            images.push_back(std::move(image));
        }
        result["debug_meta"] = Json{{"images", std::move(images)}};
    }
    return result;
}

Json crashReportTransactionJson(const CrashReportTransaction &transaction,
                                const CrashReportContext &context, const QString &eventId)
{
    Json result = commonJson(context, eventId, QString());
    result["type"] = "transaction";
    result["transaction"] = json::ss(crashReportUrl(transaction.name));
    result["start_timestamp"] = seconds(transaction.startMs);
    result["timestamp"] = seconds(transaction.endMs);
    // Added to the contexts object that commonJson made, so the operating system's entry beside it
    // is kept.
    result["contexts"]["trace"] = Json{{"trace_id", json::ss(transaction.traceId)},
                                       {"span_id", json::ss(transaction.spanId)},
                                       {"op", "navigation"},
                                       {"status", "ok"}};
    result["spans"] = Json::array();
    return result;
}

QByteArray crashReportEnvelope(const Json &item, const QString &itemType, const QString &eventId)
{
    // Serialised first because the item header states its length in bytes. The payload must then
    // be appended unchanged, or the length would no longer fit.
    const QByteArray payload = json::compactBytes(item);
    const Json header{
        {"event_id", json::ss(eventId)},
        {"sent_at", json::ss(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))}};
    const Json itemHeader{{"type", json::ss(itemType)}, {"length", payload.size()}};
    return json::compactBytes(header) + '\n' + json::compactBytes(itemHeader) + '\n' + payload +
           '\n';
}

QString crashReportModulePath(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash after the home folder matters: with a home of "/home/u", "/home/u/app/lib.so"
    // becomes "lib.so", while "/home/u2/lib.so" does not match and stays whole.
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return path;
}

CrashReportEvent nativeCrashEvent(const NativeCrashReport &report, const QStringList &functions,
                                  const QHash<QString, QString> &buildIds)
{
    static const QHash<QString, QString> descriptions{
        {QStringLiteral("SIGSEGV"), QStringLiteral("Segmentation fault")},
        {QStringLiteral("SIGBUS"), QStringLiteral("Bus error")},
        {QStringLiteral("SIGILL"), QStringLiteral("Illegal instruction")},
        {QStringLiteral("SIGFPE"), QStringLiteral("Arithmetic exception")},
        {QStringLiteral("SIGABRT"), QStringLiteral("Aborted")},
    };
    CrashReportEvent event;
    event.level = QStringLiteral("fatal");
    event.mechanism = QStringLiteral("signal");
    event.handled = false;
    event.threadId = report.threadId;
    event.threadName = report.threadName;
    // The report's time is in seconds, the event's in milliseconds. With no time in the report the
    // field stays empty, and the event is stamped with the time its JSON is made.
    if (report.time > 0)
        event.timestampMs = report.time * 1000;
    event.release = report.release;

    QList<CrashReportException> entries;
    // A C++ exception behind the crash comes first and the signal last, because
    // crashReportEventJson attaches the stack to the last entry.
    if (!report.exceptionType.isEmpty()) {
        entries << CrashReportException{
            demangledTypeName(report.exceptionType.toUtf8().constData()), report.exceptionWhat};
    }
    const QString name = signalName(report.signal);
    // A signal without a description is shown by its name. With the address added, a SIGSEGV of
    // positive code at 16 reads "Segmentation fault at 0x10".
    QString value = descriptions.value(name, name);
    // Only a fault has an address; a sent signal (kill, abort) carries the sender there.
    if (report.signal != SIGABRT && report.code > 0)
        value += QStringLiteral(" at ") + hexAddress(report.faultAddress);
    entries << CrashReportException{name, value};
    event.exceptions = entries;
    event.thrown = name;

    // A file is usually mapped in several pieces, which are merged into one module per path. The
    // hash keeps positions, not pointers, because the list may move its elements as it grows.
    QHash<QString, int> modules;
    for (const NativeCrashMapping &mapping : report.mappings) {
        auto it = modules.find(mapping.path);
        if (it == modules.end()) {
            modules.insert(mapping.path, event.modules.size());
            event.modules << CrashReportModule{mapping.path, buildIds.value(mapping.path),
                                               mapping.start, mapping.end - mapping.start};
            continue;
        }
        CrashReportModule &module = event.modules[*it];
        // The end is worked out before start changes, since size is relative to start. Pieces
        // 0x1000-0x2000 and 0x3000-0x5000 give start 0x1000 and size 0x4000, the gap included.
        const quint64 end = std::max(module.start + module.size, mapping.end);
        module.start = std::min(module.start, mapping.start);
        module.size = end - module.start;
    }
    for (int i = 0; i < report.frames.size(); ++i) {
        CrashReportFrame frame;
        frame.address = report.frames[i];
        // value() gives an empty string past the end, so the list of names may be shorter than the
        // frames.
        frame.function = functions.value(i);
        // Searched in the single mappings, not in the merged modules, so an address in a gap
        // between two pieces gets no module. The end of a mapping is exclusive.
        for (const NativeCrashMapping &mapping : report.mappings) {
            if (frame.address >= mapping.start && frame.address < mapping.end) {
                frame.module = mapping.path;
                break;
            }
        }
        event.frames << frame;
    }
    return event;
}

// --- the client ------------------------------------------------------------------------------

QString CrashReportBreadcrumb::message() const
{
    return from.isEmpty() ? to : from + QStringLiteral(" -> ") + to;
}

// What the reporter shares with its background tasks. It must be owned by a shared_ptr, because
// send and sendEvent call shared_from_this to keep it alive until their task ends.
struct CrashReporter::State : std::enable_shared_from_this<CrashReporter::State>
{
    CrashReportOptions options;
    std::optional<CrashReportDsn> dsn;
    std::shared_ptr<HttpClient> http;
    std::deque<CrashReportBreadcrumb> breadcrumbs;
    // Reports that passed the filter, counted even if they are never sent.
    int kept = 0;
    // Slots in use, both by posts and by the naming of frames. Each task that takes one has to
    // give it back.
    int inFlight = 0;
    int accepted = 0;
    // The page now being timed, if it was sampled; there is at most one.
    std::optional<CrashReportTransaction> transaction;
    // Owns the idle timer and receives work queued from other threads.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QTimer *transactionTimer = nullptr;

    CrashReportContext reportContext() const
    {
        return CrashReportContext{options.environment, options.release, breadcrumbs};
    }

    // Closes and sends the open page transaction. Called on a page change and by the idle timer,
    // and harmless when nothing is open. A page left idle ends about 3000 ms after its start.
    void finishTransaction()
    {
        if (transactionTimer)
            transactionTimer->stop();
        if (!transaction)
            return;
        CrashReportTransaction done = *transaction;
        transaction.reset();
        done.endMs = nowMs();
        const QString id = newCrashReportId();
        send(crashReportEnvelope(crashReportTransactionJson(done, reportContext(), id),
                                 QStringLiteral("transaction"), id),
             {});
    }

    /// Sends one envelope in the background; `onAccepted` runs when the tracker took it.
    void send(QByteArray envelope, std::function<void()> onAccepted)
    {
        // When off or full, the envelope is dropped, not queued, and onAccepted does not run. For
        // a saved crash report that means its file stays for a later try.
        if (!dsn || inFlight >= kMaxSendsInFlight)
            return;
        ++inFlight;
        HttpRequest request;
        request.method = "POST";
        request.url = dsn->envelopeUrl.toString(QUrl::FullyEncoded);
        request.headers = {
            {"Content-Type", "application/x-sentry-envelope"},
            {"X-Sentry-Auth", crashReportAuthHeader(*dsn, clientVersion())},
        };
        request.body = std::move(envelope);
        request.decodeJson = false;
        request.timeouts.total = options.timeout;
        request.timeouts.connect = options.timeout;
        request.timeouts.send = options.timeout;
        request.timeouts.receive = options.timeout;
        auto self = shared_from_this();
        // The lambda captures nothing and takes what it needs as arguments, which live in the
        // coroutine's frame; the shared State among them outlasts the reporter if need be.
        auto task = [](std::shared_ptr<State> state, std::shared_ptr<HttpClient> client,
                       HttpRequest req, std::function<void()> accepted) -> QCoro::Task<> {
            bool ok = false;
            try {
                auto sending = client->send(std::move(req));
                co_await std::move(sending);
                ok = true;
            } catch (...) {
                // The tracker is unreachable or refused: a report is never worth more
                // than a line in the log.
                kestruneLogger().debug(QStringLiteral("Crash report not sent: ") +
                                       scrubCrashReportText(errorText(std::current_exception())));
            }
            // Reached after success and failure alike, as the catch above takes every exception. A
            // path that missed it would lose the slot for good.
            --state->inFlight;
            if (ok) {
                ++state->accepted;
                if (accepted)
                    accepted();
            }
        }(self, http, std::move(request), std::move(onAccepted));
        detach(std::move(task));
    }

    void sendEvent(CrashReportEvent event, std::optional<CapturedStack> stack)
    {
        if (!dsn)
            return;
        // Copied now, so pages opened while the frames are being named do not show up among the
        // breadcrumbs of this error.
        const CrashReportContext reportContext = this->reportContext();
        if (!stack) {
            const QString id = newCrashReportId();
            send(crashReportEnvelope(crashReportEventJson(event, reportContext, id),
                                     QStringLiteral("event"), id),
                 {});
            return;
        }
        // Naming the frames reads files: a worker does it. It counts as a send, so a burst
        // of errors cannot queue up work without end.
        if (inFlight >= kMaxSendsInFlight)
            return;
        ++inFlight;
        auto self = shared_from_this();
        auto task = [](std::shared_ptr<State> state, CrashReportEvent ev, CapturedStack frames,
                       CrashReportContext ctx) -> QCoro::Task<> {
            // The worker gets copies and does not touch State. After the co_await the coroutine is
            // back on the thread that started it.
            auto naming = QtConcurrent::run([ev, frames] {
                CrashReportEvent named = ev;
                symbolise(named, frames);
                return named;
            });
            CrashReportEvent named = co_await naming;
            // Given back before send, which takes a slot of its own; when full, it would otherwise
            // refuse the report because of the slot held here. Nothing suspends in between, so no
            // other task can take the place.
            --state->inFlight;
            const QString id = newCrashReportId();
            state->send(crashReportEnvelope(crashReportEventJson(named, ctx, id),
                                            QStringLiteral("event"), id),
                        {});
        }(self, std::move(event), std::move(*stack), reportContext);
        detach(std::move(task));
    }
};

CrashReporter::CrashReporter(CrashReportOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
    // Replaceable so that sampling can be made predictable; the default draws from 0 up to, but
    // not including, 1.
    if (!m_state->options.random)
        m_state->options.random = [] { return QRandomGenerator::global()->generateDouble(); };
    // A blank endpoint turns reports off silently. One that cannot be parsed is logged, without
    // its text, since it contains a key.
    if (!m_state->options.endpoint.trimmed().isEmpty()) {
        m_state->dsn = parseCrashReportDsn(m_state->options.endpoint);
        if (!m_state->dsn) {
            kestruneLogger().warning(
                QStringLiteral("Crash reports are off: the endpoint is not a usable DSN."));
        }
    }
    // The client exists exactly when there is a DSN, which is why send checks only the DSN before
    // using it.
    if (m_state->dsn) {
        HttpClientOptions http;
        // Its own failures must not become reports.
        http.serverErrorHook = false;
        http.maxReplyBytes = 64 * 1024;
        m_state->http = createHttpClient(http);
    }
}

// Gives up only this object's share of State. Tasks still running hold their own share, while
// hooks and timer find their weak pointer expired.
CrashReporter::~CrashReporter() = default;

const CrashReportOptions &CrashReporter::options() const
{
    return m_state->options;
}

bool CrashReporter::enabled() const
{
    return m_state->dsn.has_value();
}

const std::deque<CrashReportBreadcrumb> &CrashReporter::breadcrumbs() const
{
    return m_state->breadcrumbs;
}

void CrashReporter::addNavigationBreadcrumb(const QString &from, const QString &to)
{
    State &state = *m_state;
    state.breadcrumbs.push_back({nowMs(), from, to});
    // The oldest go first, so the list holds the latest page changes. They are kept without a DSN
    // too.
    while (state.breadcrumbs.size() > kMaxBreadcrumbs)
        state.breadcrumbs.pop_front();
    if (!state.dsn)
        return;
    // The previous page ends before the draw below; otherwise a page that is not sampled would add
    // its time to the one before it.
    state.finishTransaction();
    // With a rate of 0.2 a draw of 0.15 is timed and one of 0.35 is not. A rate of 0 never
    // samples, and 1 samples each page, as the default draw stays below 1.
    if (state.options.random() >= state.options.traceSampleRate)
        return;
    CrashReportTransaction transaction;
    transaction.name = to;
    transaction.startMs = nowMs();
    transaction.traceId = newCrashReportId();
    transaction.spanId = newCrashReportId().left(16);
    state.transaction = transaction;
    if (!state.transactionTimer) {
        state.transactionTimer = new QTimer(state.context.get());
        state.transactionTimer->setSingleShot(true);
        // State owns the timer through its context, so a shared pointer in this connection would
        // form a cycle and State would never be freed.
        std::weak_ptr<State> weak = m_state;
        QObject::connect(state.transactionTimer, &QTimer::timeout, state.context.get(), [weak] {
            if (auto s = weak.lock())
                s->finishTransaction();
        });
    }
    state.transactionTimer->start(kTransactionIdleMs);
}

// False means the filter dropped the event. True means only that it was kept: with reports off, or
// with all slots taken, nothing goes out.
bool CrashReporter::capture(const CrashReportEvent &event)
{
    const std::optional<CrashReportEvent> passed = crashReportSendFilter(event);
    if (!passed)
        return false;
    ++m_state->kept;
    std::optional<CapturedStack> stack;
    // An event that brings its own frames keeps them. The stack is taken here, on the caller's
    // thread, before the work moves to a worker.
    if (m_state->dsn && passed->frames.isEmpty())
        stack = captureStack();
    m_state->sendEvent(*passed, std::move(stack));
    return true;
}

void CrashReporter::captureException(std::exception_ptr error, const QString &mechanism)
{
    if (error)
        capture(unhandledEvent(error, mechanism));
}

int CrashReporter::keptReports() const
{
    return m_state->kept;
}

int CrashReporter::acceptedEnvelopes() const
{
    return m_state->accepted;
}

int CrashReporter::sendsInFlight() const
{
    return m_state->inFlight;
}

std::shared_ptr<void> CrashReporter::attachHooks()
{
    if (!m_state->dsn)
        return {};
    // The hooks hold State weakly, so one that fires late does not prolong its life; the queued
    // work finds it gone and does nothing.
    std::weak_ptr<State> weak = m_state;
    QPointer<QObject> context = m_state->context.get();
    // Hooks may fire on any thread: the work is queued to the reporter's own.
    setUnhandledErrorHook([weak, context](std::exception_ptr error, const char *origin) {
        // Copied into a string now, because the work may run after the text behind the pointer is
        // gone.
        const QString mechanism = QString::fromLatin1(origin);
        // The thrower's stack is gone by now; this one shows what ran the failed work.
        const CapturedStack stack = captureStack();
        // Runs at once on the reporter's own thread and is queued from another one. The filter,
        // the counter and the send thus stay on a single thread, which State's unlocked fields
        // need.
        QMetaObject::invokeMethod(context.data(), [weak, error, mechanism, stack] {
            if (auto state = weak.lock()) {
                if (const auto passed = crashReportSendFilter(unhandledEvent(error, mechanism))) {
                    ++state->kept;
                    state->sendEvent(*passed, stack);
                }
            }
        });
    });
    setHttpServerErrorHook([weak, context](const HttpServerError &failure) {
        CrashReportEvent event;
        event.exceptions = QList<CrashReportException>{
            {QStringLiteral("HttpServerError"),
             QStringLiteral("HTTP request failed with status code: %1").arg(failure.status)}};
        event.mechanism = QStringLiteral("http");
        event.requestMethod = QString::fromLatin1(failure.method);
        event.requestUrl = failure.url.toString();
        QMetaObject::invokeMethod(context.data(), [weak, event] {
            if (auto state = weak.lock()) {
                if (const auto passed = crashReportSendFilter(event)) {
                    ++state->kept;
                    // No stack is passed, so the report skips the worker and is sent directly.
                    state->sendEvent(*passed, std::nullopt);
                }
            }
        });
    });
    return std::make_shared<HookGuard>();
}

bool CrashReporter::installCrashHandler()
{
    if (!m_state->dsn || m_state->options.reportsDirectory.isEmpty())
        return false;
    // One place is kept free for the crash that may come.
    prunePendingCrashReports(m_state->options.reportsDirectory, kMaxPendingReports - 1);
    // The release is handed over now so that the report can name the program that crashed, which
    // may differ from the one that later sends it.
    return installNativeCrashHandler(m_state->options.reportsDirectory, m_state->options.release,
                                     &scrubCrashReportText);
}

void CrashReporter::sendPendingReports()
{
    if (!m_state->dsn || m_state->options.reportsDirectory.isEmpty())
        return;
    // Files are read on a worker and sent from the calling thread. As in send, the lambda takes
    // arguments instead of captures so that they survive the suspension.
    auto task = [](std::shared_ptr<State> state, QString directory) -> QCoro::Task<> {
        struct Pending
        {
            QString path;
            std::optional<CrashReportEvent> event;
        };
        // Reading and naming frames touch the disk: a worker does it.
        auto reading = QtConcurrent::run([directory] {
            prunePendingCrashReports(directory, kMaxPendingReports);
            QList<Pending> found;
            for (const QString &path : pendingCrashReports(directory)) {
                QFile file(path);
                Pending pending{path, std::nullopt};
                std::optional<NativeCrashReport> report;
                // A file that cannot be opened, has 4194304 bytes or more, or does not parse
                // leaves the event empty, and the loop below then removes it.
                if (file.open(QIODevice::ReadOnly) && file.size() < 4 * 1024 * 1024)
                    report = parseNativeCrashReport(file.readAll());
                if (report) {
                    pending.event = nativeCrashEvent(*report, symboliseNativeFrames(*report),
                                                     nativeCrashBuildIds(*report));
                }
                found << pending;
            }
            return found;
        });
        const QList<Pending> found = co_await reading;
        for (const Pending &pending : found) {
            if (!pending.event) {
                // Not a report (damaged, or not ours): it would never send.
                QFile::remove(pending.path);
                continue;
            }
            const QString id = newCrashReportId();
            CrashReportContext context = state->reportContext();
            // The breadcrumbs of this run say nothing about the one that crashed.
            context.breadcrumbs.clear();
            // The file is deleted only once the tracker has accepted the report. A failed or
            // dropped send leaves it in place, to be read again by the next call.
            const QString path = pending.path;
            state->send(crashReportEnvelope(crashReportEventJson(*pending.event, context, id),
                                            QStringLiteral("event"), id),
                        [path] { QFile::remove(path); });
        }
    }(m_state, m_state->options.reportsDirectory);
    detach(std::move(task));
}

CrashReportOptions defaultCrashReportOptions()
{
    CrashReportOptions options;
    const std::optional<QString> fromEnvironment =
        ProcessEnv::get(QString::fromLatin1(kDsnVariable));
    // A value from the environment wins over the built-in one even when it is blank, and a blank
    // endpoint makes the constructor leave reports off.
    options.endpoint =
        fromEnvironment ? fromEnvironment->trimmed() : QStringLiteral(KESTRUNE_CRASH_REPORT_DSN);
    options.release = QStringLiteral("kestrune@") + clientVersion();
    const QString data = AppFiles::dataDirectory();
    // Without a data folder no reports directory is set here; installCrashHandler and
    // sendPendingReports do nothing while it is empty.
    if (!data.isEmpty())
        options.reportsDirectory = QDir(data).filePath(QStringLiteral("crash-reports"));
    return options;
}

} // namespace kestrune
