#include "app/crash_report_envelope.h"
#include "app/crash_reporter.h"
#include "app/native_crash_handler.h"
#include "await.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"
#include "fake_http_server.h"
#include "test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <csignal>
#include <stdexcept>

using namespace kestrune;
using kestrune::test::FakeHttpServer;
using kestrune::test::FakeReply;
using kestrune::test::RecordedRequest;
using kestrune::test::Route;

Q_DECLARE_METATYPE(kestrune::CrashReportEvent)

namespace {

QString text(const Json &value)
{
    return value.is_string() ? json::qs(value.get<std::string>()) : json::qs(value.dump());
}

/// The items of one envelope: (item header, payload) after the envelope's header line.
struct Envelope
{
    Json header;
    QList<QPair<Json, Json>> items;
};

Envelope readEnvelope(const QByteArray &body)
{
    Envelope envelope;
    QList<QByteArray> lines = body.split('\n');
    envelope.header = json::parse(lines.value(0));
    for (int i = 1; i + 1 < lines.size(); i += 2) {
        if (lines[i].isEmpty())
            break;
        const Json itemHeader = json::parse(lines[i]);
        const QByteArray payload = lines[i + 1];
        if (itemHeader.value("length", -1) != payload.size())
            throw std::runtime_error("item length does not match its payload");
        envelope.items.append(qMakePair(itemHeader, json::parse(payload)));
    }
    return envelope;
}

/// The event payloads the server received so far.
QList<Json> receivedItems(const FakeHttpServer &server, const char *type)
{
    QList<Json> events;
    for (const RecordedRequest &request : server.requests()) {
        if (!request.path.endsWith(QLatin1String("/envelope/")))
            continue;
        for (const auto &[header, payload] : readEnvelope(request.body).items) {
            if (header.value("type", std::string()) == type)
                events << payload;
        }
    }
    return events;
}

CrashReportOptions optionsFor(const FakeHttpServer &server, const QString &reportsDirectory = {})
{
    CrashReportOptions options;
    options.endpoint = QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.port());
    options.release = QStringLiteral("kestrune@9.9.9");
    options.reportsDirectory = reportsDirectory;
    options.timeout = std::chrono::seconds(5);
    return options;
}

class EnvironmentValue
{
public:
    EnvironmentValue(const char *name, std::optional<QByteArray> value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentValue() { set(m_saved); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

QCoro::Task<> failLater(QString text)
{
    co_await nextTick();
    throw StateError(text);
}

} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_server = std::make_unique<FakeHttpServer>(); }
    void cleanup() { m_server.reset(); }

    void errorMessageJoinsTheExceptions()
    {
        CrashReportEvent event;
        event.thrown = "boom";
        event.exceptions = QList<CrashReportException>{{"StateError", "a"}, {"TypeError", "b"}};
        QCOMPARE(crashReportErrorMessage(event), QStringLiteral("boom StateError a TypeError b"));
        QCOMPARE(crashReportErrorMessage({}), QString());
    }

    void sendFilter_data()
    {
        QTest::addColumn<CrashReportEvent>("event");
        QTest::addColumn<bool>("sent");

        const auto platform = [](QString code, std::optional<QString> message) {
            CrashReportEvent e;
            e.thrown = "PlatformException(" + code + ")";
            e.platformError = PlatformChannelError{code, message};
            return e;
        };
        const auto thrown = [](QString text) {
            CrashReportEvent e;
            e.thrown = text;
            return e;
        };
        const QString ws = kWebSocketChannelExceptionType;
        QTest::newRow("code -128") << platform("-128", std::nullopt) << false;
        QTest::newRow("code containing -128") << platform("ERR-1280", std::nullopt) << false;
        QTest::newRow("user canceled message") << platform("1", "The User Canceled it") << false;
        QTest::newRow("other platform error") << platform("42", "Denied") << true;
        QTest::newRow("loopback refused")
            << thrown(ws + ": Connection refused 127.0.0.1:7420") << false;
        QTest::newRow("other address refused")
            << thrown(ws + ": Connection refused 192.168.1.2:7420") << true;
        QTest::newRow("refused without the type") << thrown("Connection refused 127.0.0.1") << true;
        QTest::newRow("cancel text") << thrown("User canceled the operation.") << false;
        QTest::newRow("cancel text other case") << thrown("user canceled the operation") << true;
        CrashReportEvent listed;
        listed.exceptions = QList<CrashReportException>{{ws, "Connection refused"},
                                                        {"SocketException", "address 127.0.0.1"}};
        QTest::newRow("refused across listed exceptions") << listed << false;
        QTest::newRow("plain") << thrown("Null check operator") << true;
    }
    void sendFilter()
    {
        QFETCH(CrashReportEvent, event);
        QFETCH(bool, sent);
        QCOMPARE(crashReportSendFilter(event).has_value(), sent);
        // What the filter drops never reaches the wire.
        CrashReporter reporter(optionsFor(*m_server));
        QCOMPARE(reporter.capture(event), sent);
        QCOMPARE(reporter.keptReports(), sent ? 1 : 0);
        if (sent) {
            QVERIFY(m_server->waitForRequests(1));
        } else {
            // A send is counted from the moment it starts.
            QCOMPARE(reporter.sendsInFlight(), 0);
            QCOMPARE(m_server->requests().size(), 0);
        }
    }

    void thrownPlatformErrorsAreFiltered_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");
        QTest::newRow("cancelled by code") << "-128" << QString() << false;
        QTest::newRow("cancelled by message") << "7" << "User canceled the sign-in" << false;
        QTest::newRow("another failure") << "7" << "Denied" << true;
    }
    void thrownPlatformErrorsAreFiltered()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        CrashReporter reporter(CrashReportOptions{});
        try {
            throw PlatformException(code, message.isNull() ? std::nullopt
                                                           : std::optional<QString>(message));
        } catch (...) {
            reporter.captureException(std::current_exception(), QStringLiteral("event loop"));
        }
        QCOMPARE(reporter.keptReports(), sent ? 1 : 0);
    }

    void defaultOptions()
    {
        {
            const EnvironmentValue unset("KESTRUNE_CRASH_REPORT_DSN", std::nullopt);
            const CrashReportOptions options = defaultCrashReportOptions();
            QVERIFY(options.endpoint.isEmpty());
            QCOMPARE(options.environment, QStringLiteral("production"));
            QCOMPARE(options.traceSampleRate, 0.2);
            QVERIFY(!options.debug);
            QVERIFY(options.release.startsWith(QStringLiteral("kestrune@")));
            QVERIFY(options.reportsDirectory.endsWith(QStringLiteral("/crash-reports")));
        }
        {
            const EnvironmentValue set("KESTRUNE_CRASH_REPORT_DSN",
                                       QByteArray(" https://k@errors.example/7 "));
            QCOMPARE(defaultCrashReportOptions().endpoint,
                     QStringLiteral("https://k@errors.example/7"));
        }
        {
            const EnvironmentValue empty("KESTRUNE_CRASH_REPORT_DSN", QByteArray());
            QVERIFY(defaultCrashReportOptions().endpoint.isEmpty());
        }
    }

    void dsn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelopeUrl");
        QTest::addColumn<QString>("key");
        QTest::newRow("sentry") << "https://abc123@o1.ingest.example.com/456"
                                << "https://o1.ingest.example.com/api/456/envelope/"
                                << "abc123";
        QTest::newRow("self-hosted with port and path")
            << "http://k@127.0.0.1:9000/sentry/12/"
            << "http://127.0.0.1:9000/sentry/api/12/envelope/"
            << "k";
        QTest::newRow("legacy key and secret") << "https://pub:sec@glitch.example/3"
                                               << "https://glitch.example/api/3/envelope/"
                                               << "pub";
        QTest::newRow("no key") << "https://errors.example/3"
                                << ""
                                << "";
        QTest::newRow("no project") << "https://k@errors.example/"
                                    << ""
                                    << "";
        QTest::newRow("not the web") << "file://k@host/3"
                                     << ""
                                     << "";
        QTest::newRow("not a URL") << "on"
                                   << ""
                                   << "";
    }
    void dsn()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, envelopeUrl);
        QFETCH(QString, key);
        const std::optional<CrashReportDsn> parsed = parseCrashReportDsn(dsn);
        QCOMPARE(parsed.has_value(), !envelopeUrl.isEmpty());
        if (!parsed)
            return;
        QCOMPARE(parsed->envelopeUrl.toString(), envelopeUrl);
        QCOMPARE(parsed->publicKey, key);
        // The legacy secret never goes into the header.
        QVERIFY(!crashReportAuthHeader(*parsed, "1.0").contains("sec"));
    }

    void scrub_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrubbed");
        QTest::newRow("url user and password")
            << "Failed to open rtsp://admin:hunter2@10.0.0.5:554/live"
            << "Failed to open rtsp://[Filtered]@10.0.0.5:554/live";
        QTest::newRow("url user only") << "http://tok3n@host/x"
                                       << "http://[Filtered]@host/x";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def-ghi"
                                << "Authorization: [Filtered]";
        QTest::newRow("query token") << "GET /api?token=s3cret&x=1"
                                     << "GET /api?token=[Filtered]&x=1";
        QTest::newRow("json password") << R"({"password": "pw1", "name": "a"})"
                                       << R"({"password": "[Filtered]", "name": "a"})";
        QTest::newRow("api key") << "api_key=XYZ done"
                                 << "api_key=[Filtered] done";
        QTest::newRow("strong token") << "with kstr_abcDEF123 used"
                                      << "with [Filtered] used";
        QTest::newRow("development token") << "sent local-dev-token"
                                           << "sent [Filtered]";
        QTest::newRow("token scheme") << "Token abc123 sent"
                                      << "[Filtered] sent";
        QTest::newRow("plain text kept") << "Null check operator used on /events?tab=2"
                                         << "Null check operator used on /events?tab=2";
        QTest::newRow("email kept") << "mail a@b.example"
                                    << "mail a@b.example";
    }
    void scrub()
    {
        QFETCH(QString, text);
        QFETCH(QString, scrubbed);
        QCOMPARE(scrubCrashReportText(text), scrubbed);
    }

    void errorReachesTheTrackerWithBreadcrumbsAndNoSecret()
    {
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::json({{"id", "x"}}));
        CrashReportOptions options = optionsFor(*m_server);
        options.traceSampleRate = 0;
        CrashReporter reporter(options);
        QVERIFY(reporter.enabled());
        reporter.addNavigationBreadcrumb({}, "/");
        reporter.addNavigationBreadcrumb("/", "/resources/cam-1?token=abc123");

        CrashReportEvent event;
        event.thrown = "Stream failed: http://admin:hunter2@127.0.0.1:8554/cam";
        event.exceptions = QList<CrashReportException>{
            {"CameraException", "open http://admin:hunter2@127.0.0.1:8554/cam with Bearer sekrit"}};
        QVERIFY(reporter.capture(event));
        QVERIFY(m_server->waitForRequests(1));

        const RecordedRequest request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-sentry-envelope"));
        QVERIFY(request.header("X-Sentry-Auth").contains("sentry_key=publickey"));
        for (const char *secret : {"hunter2", "sekrit", "abc123", "admin"})
            QVERIFY2(!request.body.contains(secret), secret);

        const Envelope envelope = readEnvelope(request.body);
        QCOMPARE(envelope.items.size(), 1);
        const Json &item = envelope.items[0].first;
        const Json &sent = envelope.items[0].second;
        QCOMPARE(text(item["type"]), QStringLiteral("event"));
        QCOMPARE(text(envelope.header["event_id"]), text(sent["event_id"]));
        QCOMPARE(text(sent["environment"]), QStringLiteral("production"));
        QCOMPARE(text(sent["release"]), QStringLiteral("kestrune@9.9.9"));
        QCOMPARE(text(sent["level"]), QStringLiteral("error"));
        const Json &exception = sent["exception"]["values"][0];
        QCOMPARE(text(exception["type"]), QStringLiteral("CameraException"));
        QVERIFY(exception["value"].get<std::string>().find("127.0.0.1:8554") != std::string::npos);
        // Where it was reported from, with names where the binary has them.
        QVERIFY(!exception["stacktrace"]["frames"].empty());
        bool named = false;
        for (const Json &frame : exception["stacktrace"]["frames"])
            named = named || frame.value("function", std::string()).find("TestCrashReporter") !=
                                 std::string::npos;
        QVERIFY(named);
        const Json &crumbs = sent["breadcrumbs"]["values"];
        QCOMPARE(crumbs.size(), std::size_t(2));
        QCOMPARE(text(crumbs[1]["category"]), QStringLiteral("navigation"));
        QCOMPARE(text(crumbs[1]["data"]["from"]), QStringLiteral("/"));
        QCOMPARE(text(crumbs[1]["data"]["to"]),
                 QStringLiteral("/resources/cam-1?token=[Filtered]"));
        QTRY_COMPARE(reporter.acceptedEnvelopes(), 1);
    }

    void emptyEndpointSendsNothing_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("  ");
        QTest::newRow("not a DSN") << QStringLiteral("http://127.0.0.1:1/no-key");
    }
    void emptyEndpointSendsNothing()
    {
        QFETCH(QString, endpoint);
        QTemporaryDir dir;
        QFile pending(dir.filePath("crash-1-2.crash"));
        QVERIFY(pending.open(QIODevice::WriteOnly));
        pending.write("kestrune-crash 1\nsignal 11\nend\n");
        pending.close();

        CrashReportOptions options = optionsFor(*m_server, dir.path());
        options.endpoint = endpoint;
        options.traceSampleRate = 1;
        CrashReporter reporter(options);
        QVERIFY(!reporter.enabled());
        QVERIFY(!reporter.attachHooks());
        QVERIFY(!reporter.installCrashHandler());
        reporter.addNavigationBreadcrumb({}, "/");
        reporter.addNavigationBreadcrumb("/", "/events");
        CrashReportEvent event;
        event.thrown = "boom";
        QVERIFY(reporter.capture(event));
        reporter.sendPendingReports();
        // Had it read the pending report on a worker, it would be sending it now.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(reporter.sendsInFlight(), 0);
        QCOMPARE(reporter.acceptedEnvelopes(), 0);
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(pending.exists());
    }

    void unhandledFailuresAndServerErrorsAreReported()
    {
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(200));
        m_server->setDefault("GET", "/api/v1/broken", FakeReply::json({{"error", "db down"}}, 503));
        m_server->setDefault("GET", "/api/v1/missing", FakeReply::withStatus(404));
        CrashReporter reporter(optionsFor(*m_server));
        const std::shared_ptr<void> hooks = reporter.attachHooks();
        QVERIFY(hooks);

        detach(failLater(QStringLiteral("lost in the background")));
        QTRY_COMPARE(receivedItems(*m_server, "event").size(), 1);
        Json event = receivedItems(*m_server, "event").last();
        QCOMPARE(text(event["exception"]["values"][0]["value"]),
                 QStringLiteral("Bad state: lost in the background"));
        QCOMPARE(text(event["exception"]["values"][0]["mechanism"]["type"]),
                 QStringLiteral("background task"));
        QVERIFY(event["exception"]["values"][0]["mechanism"]["handled"] == false);

        // The caller gets the server's failure untouched; the tracker gets the request.
        const auto http = createDaemonHttpClient();
        HttpRequest broken;
        broken.url = QStringLiteral("http://user:pw@127.0.0.1:%1/api/v1/broken?token=t0k")
                         .arg(m_server->port());
        try {
            test::await(http->send(broken));
            QFAIL("a 503 must fail");
        } catch (const HttpClientException &error) {
            QCOMPARE(error.statusCode(), 503);
            QCOMPARE(text(error.body()["error"]), QStringLiteral("db down"));
        }
        QTRY_COMPARE(receivedItems(*m_server, "event").size(), 2);
        event = receivedItems(*m_server, "event").last();
        QCOMPARE(text(event["exception"]["values"][0]["type"]), QStringLiteral("HttpServerError"));
        QCOMPARE(text(event["request"]["method"]), QStringLiteral("GET"));
        QCOMPARE(text(event["request"]["url"]),
                 QStringLiteral("http://127.0.0.1:%1/api/v1/broken").arg(m_server->port()));

        // Not a server error, or a client that is not the daemon's: nothing. A watched
        // failure after them shows that their turn has passed.
        m_server->setDefault("GET", "/api/v1/other", FakeReply::withStatus(502));
        HttpRequest missing;
        missing.url = m_server->url("/api/v1/missing").toString();
        QVERIFY_THROWS_EXCEPTION(HttpClientException, test::await(http->send(missing)));
        HttpRequest unwatched;
        unwatched.url = m_server->url("/api/v1/other").toString();
        QVERIFY_THROWS_EXCEPTION(HttpClientException,
                                 test::await(createHttpClient()->send(unwatched)));
        QVERIFY_THROWS_EXCEPTION(HttpClientException, test::await(http->send(broken)));
        QTRY_COMPARE(receivedItems(*m_server, "event").size(), 3);
        QTRY_COMPARE(reporter.sendsInFlight(), 0);
        QCOMPARE(receivedItems(*m_server, "event").size(), 3);
        for (const Json &item : receivedItems(*m_server, "event")) {
            const QString url = text(item.value("request", Json::object()).value("url", Json("")));
            QVERIFY2(!url.contains(QLatin1String("missing")) && !url.contains(QLatin1String("other")),
                     qPrintable(url));
        }
    }

    void hooksGoWithTheirGuard()
    {
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(200));
        CrashReporter reporter(optionsFor(*m_server));
        reporter.attachHooks().reset();
        bool failed = false;
        detach([](bool *done) -> QCoro::Task<> {
            co_await nextTick();
            *done = true;
            throw StateError(QStringLiteral("nobody listens"));
        }(&failed));
        QTRY_VERIFY(failed);
        // A hook still attached would have queued the failure to the reporter by now.
        QCoreApplication::processEvents();
        QCOMPARE(reporter.keptReports(), 0);
        QCOMPARE(reporter.sendsInFlight(), 0);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void pageTransactions_data()
    {
        QTest::addColumn<double>("draw");
        QTest::addColumn<bool>("sampled");
        QTest::newRow("drawn under the rate") << 0.19 << true;
        QTest::newRow("drawn at the rate") << 0.2 << false;
        QTest::newRow("drawn over the rate") << 0.7 << false;
    }
    void pageTransactions()
    {
        QFETCH(double, draw);
        QFETCH(bool, sampled);
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(200));
        CrashReportOptions options = optionsFor(*m_server);
        QCOMPARE(options.traceSampleRate, 0.2);
        options.random = [draw] { return draw; };
        CrashReporter reporter(options);
        reporter.addNavigationBreadcrumb({}, "/");
        // The next page change ends the first page's transaction.
        reporter.addNavigationBreadcrumb("/", "/events?type=motion");
        if (!sampled) {
            // A send is counted from the moment it starts.
            QCOMPARE(reporter.sendsInFlight(), 0);
            QCOMPARE(m_server->requests().size(), 0);
            return;
        }
        QTRY_COMPARE(receivedItems(*m_server, "transaction").size(), 1);
        const Json transaction = receivedItems(*m_server, "transaction").first();
        QCOMPARE(text(transaction["transaction"]), QStringLiteral("/"));
        QCOMPARE(text(transaction["contexts"]["trace"]["op"]), QStringLiteral("navigation"));
        QCOMPARE(text(transaction["contexts"]["trace"]["trace_id"]).size(), 32);
        QVERIFY(transaction["timestamp"].get<double>() >=
                transaction["start_timestamp"].get<double>());
        // The second page's ends when it has been idle for a while; its query is left out.
        QTRY_COMPARE_WITH_TIMEOUT(receivedItems(*m_server, "transaction").size(), 2, 6000);
        QCOMPARE(text(receivedItems(*m_server, "transaction").last()["transaction"]),
                 QStringLiteral("/events"));
    }

    void nativeCrashIsSentAtNextStart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("function");
        QTest::newRow("SIGSEGV") << "segv" << SIGSEGV << "crashChildSegfault";
        QTest::newRow("SIGBUS") << "bus" << SIGBUS << "crashChildBusError";
        QTest::newRow("SIGILL") << "ill" << SIGILL << "crashChildIllegalInstruction";
        QTest::newRow("SIGFPE") << "fpe" << SIGFPE << "crashChildDivision";
        QTest::newRow("SIGABRT") << "abort" << SIGABRT << "crashChildAbort";
        QTest::newRow("uncaught exception") << "throw" << SIGABRT << "crashChildThrow";
    }
    void nativeCrashIsSentAtNextStart()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, function);
        QTemporaryDir dir;
        const QString reports = dir.filePath("crash-reports");

        QProcess child;
        child.start(QStringLiteral(KESTRUNE_CRASH_CHILD), {mode, reports});
        QVERIFY(child.waitForFinished(20000));
        // It died of the signal, as it would have without the handler.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);
        const QStringList left = pendingCrashReports(reports);
        QCOMPARE(left.size(), 1);
        {
            // Secrets are out before the report reaches the disk, not only when it is sent.
            QFile written(left.first());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(!written.readAll().contains("hunter2"));
        }
        QCOMPARE(QFile(reports).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(200));
        CrashReporter reporter(optionsFor(*m_server, reports));
        reporter.sendPendingReports();
        QVERIFY(m_server->waitForRequests(1));
        const QByteArray body = m_server->lastRequest().body;
        QVERIFY(!body.contains("hunter2"));
        const Json event = readEnvelope(body).items.value(0).second;
        QCOMPARE(text(event["level"]), QStringLiteral("fatal"));
        QCOMPARE(text(event["release"]), QStringLiteral("kestrune@crash-test"));
        const Json &values = event["exception"]["values"];
        const Json &crash = values.back();
        QCOMPARE(text(crash["type"]), signalName(signal));
        // A fault names its address; abort() does not have one.
        QCOMPARE(text(crash["value"]).contains(QLatin1String(" at 0x")), signal != SIGABRT);
        QVERIFY(crash["mechanism"]["handled"] == false);
        QVERIFY(event["threads"]["values"][0]["id"].get<qint64>() > 0);
        QVERIFY(!event["debug_meta"]["images"].empty());
        QStringList functions;
        for (const Json &frame : crash["stacktrace"]["frames"])
            functions << json::qs(frame.value("function", std::string()));
        QVERIFY2(functions.filter(function).size() == 1, qPrintable(functions.join(", ")));
        if (mode == QLatin1String("throw")) {
            QCOMPARE(values.size(), std::size_t(2));
            QCOMPARE(text(values[0]["type"]), QStringLiteral("std::runtime_error"));
            QCOMPARE(text(values[0]["value"]), QStringLiteral("boom with password=[Filtered]"));
        }
        // Deleted once the tracker took it.
        QTRY_VERIFY(pendingCrashReports(reports).isEmpty());
    }

    void pendingReportStaysUntilAccepted()
    {
        QTemporaryDir dir;
        QProcess child;
        child.start(QStringLiteral(KESTRUNE_CRASH_CHILD), {"segv", dir.path()});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(pendingCrashReports(dir.path()).size(), 1);

        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(500));
        {
            CrashReporter reporter(optionsFor(*m_server, dir.path()));
            reporter.sendPendingReports();
            QVERIFY(m_server->waitForRequests(1));
            QTRY_COMPARE(reporter.sendsInFlight(), 0);
        }
        QCOMPARE(pendingCrashReports(dir.path()).size(), 1);

        // A tracker that does not answer in time: the send gives up, the report stays.
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::hanging());
        CrashReportOptions options = optionsFor(*m_server, dir.path());
        options.timeout = std::chrono::milliseconds(300);
        CrashReporter reporter(options);
        reporter.sendPendingReports();
        QVERIFY(m_server->waitForRequests(2));
        QTRY_COMPARE(reporter.sendsInFlight(), 0);
        QCOMPARE(pendingCrashReports(dir.path()).size(), 1);
    }

    void pendingReportsAreCapped()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 9; ++i) {
            QFile file(dir.filePath(QStringLiteral("crash-%1-1.crash").arg(1000 + i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kestrune-crash 1\nsignal 11\nend\n");
            QVERIFY(file.flush());
            // Oldest by time, whatever the name says.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(i - 20),
                                     QFileDevice::FileModificationTime));
            file.close();
        }
        QFile half(dir.filePath("crash-1-1.tmp"));
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.close();
        prunePendingCrashReports(dir.path(), CrashReporter::kMaxPendingReports);
        const QStringList left = pendingCrashReports(dir.path());
        QCOMPARE(left.size(), CrashReporter::kMaxPendingReports);
        QVERIFY(left.first().endsWith("crash-1004-1.crash"));
        QVERIFY(!half.exists());

        // Installing keeps a place free for the next crash.
        CrashReporter reporter(optionsFor(*m_server, dir.path()));
        QVERIFY(reporter.installCrashHandler());
        QCOMPARE(pendingCrashReports(dir.path()).size(), CrashReporter::kMaxPendingReports - 1);
        // What is not a report is deleted rather than kept for ever.
        QFile junk(dir.filePath("crash-2000-1.crash"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a report");
        junk.close();
        m_server->setDefault("POST", "/api/42/envelope/", FakeReply::withStatus(200));
        reporter.sendPendingReports();
        QTRY_VERIFY(pendingCrashReports(dir.path()).isEmpty());
        QCOMPARE(m_server->requests().size(), CrashReporter::kMaxPendingReports - 1);
    }

    void linksInTheReportsFolderAreNeverFollowed()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("elsewhere"));
        const QString elsewhere = root.filePath("elsewhere");
        const QStringList strangers{"crash-1-1.tmp", "notes.tmp", "crash-2-2.crash", "keep.crash"};
        for (const QString &name : strangers) {
            QFile file(QDir(elsewhere).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not the reporter's");
        }
        QVERIFY(QFile::setPermissions(elsewhere, QFile::Permissions(0755)));

        // The folder is a link: refused, nothing in the target read, changed or deleted.
        const QString linked = root.filePath("linked-reports");
        QVERIFY(QFile::link(elsewhere, linked));
        QVERIFY(!installNativeCrashHandler(linked, "kestrune@test"));
        QVERIFY(pendingCrashReports(linked).isEmpty());
        prunePendingCrashReports(linked, 0);
        CrashReporter reporter(optionsFor(*m_server, linked));
        QVERIFY(!reporter.installCrashHandler());
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files).size(), strangers.size());
        QCOMPARE(int(QFile::permissions(elsewhere) & QFile::ReadOther), int(QFile::ReadOther));

        // In the real folder only the reporter's own regular files go: not a file of another
        // name, and not a link of the reporter's name (nor what it points to).
        const QString reports = root.filePath("reports");
        QVERIFY(root.mkpath("reports"));
        QVERIFY(QFile::link(QDir(elsewhere).filePath("notes.tmp"),
                            QDir(reports).filePath("crash-3-3.tmp")));
        QVERIFY(QFile::link(QDir(elsewhere).filePath("keep.crash"),
                            QDir(reports).filePath("crash-4-4.crash")));
        QFile own(QDir(reports).filePath("crash-5-5.tmp"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        QFile other(QDir(reports).filePath("draft.tmp"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        prunePendingCrashReports(reports, 0);
        QVERIFY(!own.exists());
        QVERIFY(other.exists());
        QVERIFY(QFileInfo(QDir(reports).filePath("crash-3-3.tmp")).isSymLink());
        QVERIFY(pendingCrashReports(reports).isEmpty());
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files).size(), strangers.size());
    }

    void aPlantedLinkIsNotWrittenThrough()
    {
        QTemporaryDir dir;
        const QString reports = dir.filePath("reports");
        QVERIFY(QDir().mkpath(reports));
        const QString victim = dir.filePath("victim.txt");
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        QProcess child;
        child.start(QStringLiteral(KESTRUNE_CRASH_CHILD), {"segv-on-input", reports});
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        // Links under every name the report may take in the next minute.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (qint64 t = now - 2; t < now + 60; ++t) {
            for (const char *suffix : {".tmp", ".crash"}) {
                const QString name = QStringLiteral("crash-%1-%2%3")
                                         .arg(t)
                                         .arg(child.processId())
                                         .arg(QLatin1String(suffix));
                QVERIFY(QFile::link(victim, QDir(reports).filePath(name)));
            }
        }
        child.write("go\n");
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QFile file(victim);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
        // The report is a file of its own in place of the link.
        const QStringList written = pendingCrashReports(reports);
        QCOMPARE(written.size(), 1);
        QVERIFY(!QFileInfo(written.first()).isSymLink());
    }

    void reportFileIsCheckedBeforeUse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << QByteArray("kestrune-crash 1\nsignal 7\nframe 0x10\nend\n")
                                  << true;
        QTest::newRow("cut short")
            << QByteArray("kestrune-crash 1\nsignal 7\nframe 0x10\n") << false;
        QTest::newRow("no signal") << QByteArray("kestrune-crash 1\nend\n") << false;
        QTest::newRow("other file") << QByteArray("hello\nsignal 7\nend\n") << false;
        QTest::newRow("bad lines kept out")
            << QByteArray("kestrune-crash 1\nsignal 7\nframe zz\nmap garbage\nend\n") << true;
    }
    void reportFileIsCheckedBeforeUse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto report = parseNativeCrashReport(text);
        QCOMPARE(report.has_value(), valid);
        if (report) {
            QCOMPARE(report->signal, 7);
            QVERIFY(report->frames.size() <= 1);
            QVERIFY(report->mappings.isEmpty());
        }
    }

    void eventHandlerExceptionIsReportedAndTheProcessGoesOn()
    {
        QProcess child;
        child.start(QStringLiteral(KESTRUNE_CRASH_CHILD), {"event-loop", "-"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 7);
        QVERIFY2(child.readAllStandardOutput().contains("event loop: Bad state: thrown in a timer"),
                 child.readAllStandardError().constData());
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
};

KESTRUNE_TEST(TestCrashReporter)
#include "tst_crash_reporter.moc"
