/*
 * Drives RuntimeApiClient against a local fake HTTP server and checks both directions: the method,
 * target, headers and body that go out, and the results or errors that come back. A typical test
 * builds a Fixture, queues one-off replies with answer(), awaits a client call and then reads what
 * the server recorded; a route with nothing queued gets an empty JSON object. Replies must be
 * queued before the call that consumes them. Failed requests are mostly compared by their
 * user-facing text through apiFailure(), while bad arguments and wrongly typed reply members are
 * expected as ArgumentError and TypeError.
 */
#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_api_client.h"

#include <QHostAddress>
#include <QTcpServer>

#include <functional>

using namespace kestrune;
using namespace kestrune::test;

/// Json values compared by their compact text, which keeps member order and number kinds.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))
using namespace std::chrono_literals;
using Kind = HttpClientException::Kind;

namespace {

// Expected when no usable daemon answers: a refused or dropped connection, a connect time-out, or
// a 200 whose body has the wrong shape. These texts are compared whole, so a change of wording in
// the client must be repeated here.
const QString notRunningText =
    QStringLiteral("Kestrune runtime is not running. Wait a moment and try again.");
// Wins over the server's own words for a 401 and for a 403 that says "Unauthorized".
const QString sessionText = QStringLiteral(
    "Kestrune runtime rejected this session. Sign out and sign in again, or quit the app and "
    "run \"npm run reset:db -- --force\".");
// Expected for a 404 only when the reply brings no error text of its own.
const QString endpointText = QStringLiteral(
    "API endpoint not found. Rebuild the embedded runtime (client/tool/bundle_runtime.sh) and "
    "restart the app.");
// Expected for a 5xx reply without a usable error text; a 500 that says "Disk full" shows that
// instead.
const QString internalText = QStringLiteral(
    "Kestrune runtime encountered an internal error. Check kestruned logs, rebundle the "
    "embedded runtime if needed, and try again.");

// Awaits the task and returns the text of its RuntimeApiException. Other exception types pass
// through and fail the test, so a TypeError cannot be mistaken for a mapped request error. A task
// that succeeds gives "(no failure)", which equals none of the expected messages and so makes the
// comparison fail visibly.
template<typename T> QString apiFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const RuntimeApiException &error) {
        QString text = error.textForm();
        return text;
    }
    return QStringLiteral("(no failure)");
}

// One server, one client and a configuration that joins them, built afresh by each test that needs
// them so that recorded requests and queued replies do not leak into the next.
struct Fixture
{
    // Must stay declared before config, whose initializer asks it for the base URL; members are
    // initialized in the order of declaration.
    FakeHttpServer server;
    RuntimeApiClient client{createHttpClient()};
    // The added slash makes the fixture's requests also prove that the client strips it. If it
    // were kept, targets would start with "//api/v1" and miss the expected paths.
    RuntimeConfig config{true, server.baseUrl().toString() + QStringLiteral("/"),
                         QStringLiteral("tok")};

    Fixture()
    {
        // The empty method and the "/" prefix cover GET, POST and DELETE on any path, so a test
        // that only looks at the request need not script a reply.
        server.setDefault(Route::prefix("", QStringLiteral("/")), FakeReply::json(Json::object()));
    }
    // Queues a reply for one request to the given path, which is written without the /api/v1
    // prefix. Replies queued for the same method and path are handed out in order, and once they
    // are used up the default answers again.
    void answer(const QByteArray &method, const QString &path, FakeReply reply)
    {
        server.enqueue(method, QStringLiteral("/api/v1") + path, std::move(reply));
    }
};

} // namespace

// Qt Test runs a slot once for each row of the matching _data slot, and once if there is none. No
// slot depends on what another left behind, so they can be run singly.
class TestRuntimeApiClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Empty authorization bytes mean that the header must be absent, not sent with an empty value.
    // A token is trimmed first: "  abc \n" becomes "Bearer abc", and three spaces count as no
    // token at all.
    void headers_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("token") << std::optional<QString>(QStringLiteral("abc"))
                               << QByteArray("Bearer abc");
        QTest::newRow("token with blanks")
            << std::optional<QString>(QStringLiteral("  abc \n")) << QByteArray("Bearer abc");
        QTest::newRow("blank token")
            << std::optional<QString>(QStringLiteral("   ")) << QByteArray();
        QTest::newRow("no token") << std::optional<QString>() << QByteArray();
    }

    // Checks the header builder alone, then the same headers as they arrive at the server.
    void headers()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QByteArray, authorization);

        HttpHeaders expected{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
        if (!authorization.isEmpty())
            expected.append({"Authorization", authorization});
        QCOMPARE(RuntimeHttpHeaders::json(token), expected);

        // All three on every authenticated request, GET and DELETE included; health sends
        // only Accept.
        Fixture f;
        // Replaces the fixture's "tok" before any call, since each call is handed the
        // configuration anew.
        f.config.authToken = token;
        // The order of these three calls fixes the indexes used below: 0 is the GET, 1 the DELETE
        // and 2 the health check.
        await(f.client.getAlerts(f.config));
        await(f.client.deleteRule(f.config, QStringLiteral("r1")));
        await(f.client.getHealth(f.config));
        const auto &requests = f.server.requests();
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(requests[i].header("Accept"), QByteArray("application/json"));
            QCOMPARE(requests[i].header("Content-Type"), QByteArray("application/json"));
            // Presence is checked apart from the value, because an absent header and an empty one
            // would both compare equal to empty bytes.
            QCOMPARE(requests[i].hasHeader("Authorization"), !authorization.isEmpty());
            QCOMPARE(requests[i].header("Authorization"), authorization);
        }
        QCOMPARE(requests[2].header("Accept"), QByteArray("application/json"));
        // Health must work without a session, so even the rows with a valid token expect no
        // Authorization here.
        QVERIFY(!requests[2].hasHeader("Content-Type"));
        QVERIFY(!requests[2].hasHeader("Authorization"));
    }

    // The rows pin the order of precedence between status, error text and fixed messages. In the
    // refused row status and body are unused, as no reply ever arrives.
    void errorMapping_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused port") << true << 0 << QByteArray() << notRunningText;
        // The error member may be an object holding a message or a plain string; both forms yield
        // the server's text. That text is preferred even for a 500.
        QTest::newRow("500 with an object message")
            << false << 500 << QByteArray(R"({"error":{"message":"Disk full"}})")
            << QStringLiteral("Disk full");
        QTest::newRow("403 Unauthorized")
            << false << 403 << QByteArray(R"({"error":"Unauthorized"})") << sessionText;
        // For a 401 the status decides: "token expired" is dropped in favour of the advice to sign
        // in again.
        QTest::newRow("401 with a text error")
            << false << 401 << QByteArray(R"({"error":"token expired"})") << sessionText;
        // Both members are strings here, so the row shows that error outranks the top-level
        // message "x".
        QTest::newRow("400 with a text error")
            << false << 400 << QByteArray(R"({"error":"name is required","message":"x"})")
            << QStringLiteral("name is required");
        // An empty error string counts as none, so the 404 falls back to the endpoint text instead
        // of showing a blank message.
        QTest::newRow("404 with empty error")
            << false << 404 << QByteArray(R"({"error":""})") << endpointText;
        QTest::newRow("bare 401") << false << 401 << QByteArray() << sessionText;
        QTest::newRow("bare 500") << false << 500 << QByteArray() << internalText;
        // The number 7 is not turned into text, and the top-level "top" is not used as a
        // substitute, which leaves the fixed text for server errors.
        QTest::newRow("503 with an unusable error")
            << false << 503 << QByteArray(R"({"error":{"message":7},"message":"top"})")
            << internalText;
        // The array is valid JSON with a good status, yet the client needs an object at the top
        // level. Whatever answered is then treated as not being the runtime.
        QTest::newRow("200 with an array body")
            << false << 200 << QByteArray("[1,2]") << notRunningText;
        QTest::newRow("200 with a text body")
            << false << 200 << QByteArray("\"ok\"") << notRunningText;
    }

    void errorMapping()
    {
        QFETCH(bool, refused);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);

        Fixture f;
        if (refused) {
            // Listening on port 0 lets the system pick a free port. The number has to be read
            // before close(), because a closed QTcpServer reports port 0; after the close nothing
            // listens there and the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            f.config.url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        } else {
            f.answer("GET", QStringLiteral("/alerts"), FakeReply::jsonText(body, status));
        }
        QCOMPARE(apiFailure(f.client.getAlerts(f.config)), message);
    }

    // A daemon that drops the connection after reading an action: the action reached it
    // once, and the caller is told the daemon is not running.
    void droppedActionIsNotRepeated()
    {
        // An action such as a toggle is not repeatable: sent twice, it would undo itself. The
        // client therefore has to report the failure instead of trying again.
        Fixture f;
        // Only the first delivery is dropped: a resent action would get the default answer.
        f.answer("POST", QStringLiteral("/actions"), FakeReply::closing());
        QCOMPARE(apiFailure(f.client.executeAction(f.config, QStringLiteral("switch.toggle"),
                                                   Json::object(), QStringLiteral("r1"))),
                 notRunningText);
        // A resend would come before the failure, and before a request sent after it.
        await(f.client.getHealth(f.config));
        // The count is what exposes a resend: with POST, POST, GET the first and last methods
        // would still match, but there would be three requests.
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.server.requests().first().method, QByteArray("POST"));
        QCOMPARE(f.server.requests().last().method, QByteArray("GET"));
    }

    // Calls wrapRuntimeHttpError directly, with no server, to reach combinations of kind, status
    // and description that are awkward to provoke over a socket.
    void errorMappingOfClientDescriptions()
    {
        // Below 500 without a better message: the client's own description, else the fallback.
        const HttpClientException rejected(Kind::badResponse, QStringLiteral("status 409"), 409,
                                           Json{{"message", "ignored"}});
        // The top-level "message" in the body is passed over here as well; the exception's own
        // "status 409" is shown.
        QCOMPARE(wrapRuntimeHttpError(rejected).message(), QStringLiteral("status 409"));
        const HttpClientException bare(Kind::badResponse, QString(), 409);
        // An empty description counts as missing, so the caller's fallback is used. Without one,
        // as in the next check, a general text takes its place.
        QCOMPARE(
            wrapRuntimeHttpError(bare, QStringLiteral("Failed to save metrics config")).message(),
            QStringLiteral("Failed to save metrics config"));
        QCOMPARE(wrapRuntimeHttpError(bare).message(), QStringLiteral("Runtime request failed"));
        // A connect time-out means the daemon is not there, whatever the fallback.
        const HttpClientException connect(Kind::connectionTimeout, QStringLiteral("slow"));
        QCOMPARE(wrapRuntimeHttpError(connect, QStringLiteral("other")).message(), notRunningText);
        const HttpClientException cancelled(Kind::cancel, QString());
        // A cancelled request has neither status nor description here, and unlike a connect
        // time-out it must not claim that the daemon is down.
        QCOMPARE(wrapRuntimeHttpError(cancelled, QStringLiteral("other")).message(),
                 QStringLiteral("other"));
    }

    // Uses its own server and client instead of Fixture, because the client needs a short receive
    // limit. The hanging replies keep the connection open without an answer, so each such call
    // ends only when the 400 ms have passed.
    void receiveTimeout()
    {
        FakeHttpServer server;
        server.setDefault("GET", QStringLiteral("/api/v1/alerts"), FakeReply::hanging());
        RuntimeApiClient client(createHttpClient({.receiveTimeout = 400ms}));
        const RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("t")};
        const QString message = apiFailure(client.getAlerts(config));
        // The limit in the message must be the configured one; a fixed text or another unit would
        // not contain "400 ms".
        QVERIFY2(message.contains(QLatin1String("400 ms")), qPrintable(message));

        // A save sent but never answered may have been made; one that never left was not.
        const auto failureOf = [](QCoro::Task<QString> task) {
            // Keeps the exception itself, since outcomeUnknown() needs the original object and
            // apiFailure() would reduce it to text. A task that succeeds gives a null pointer,
            // which the QVERIFY on the pointer catches before outcomeUnknown() is asked.
            try {
                await(std::move(task));
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        };
        server.setDefault("POST", QStringLiteral("/api/v1/workflows"), FakeReply::hanging());
        const std::exception_ptr unanswered = failureOf(
            client.createWorkflow(config, QStringLiteral("c"), Json::object(), {}, u"W"_qs));
        QVERIFY(unanswered);
        // Callers can use this distinction to decide whether a save may simply be repeated: after
        // a time-out the workflow may already exist, so a repeat could create a second one.
        QVERIFY(outcomeUnknown(unanswered));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Takes the port while the probe is still listening, then closes it, so that the
        // connection fails before any request is sent.
        const RuntimeConfig closed{true,
                                   QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()),
                                   QStringLiteral("t")};
        probe.close();
        const std::exception_ptr refused = failureOf(
            client.createWorkflow(closed, QStringLiteral("c"), Json::object(), {}, u"W"_qs));
        QVERIFY(refused);
        QVERIFY(!outcomeUnknown(refused));
    }

    // Ids are data, so characters with a meaning in URLs have to be escaped before they enter the
    // path. For "../../users" the dots stay as they are, but with both slashes as %2F the whole id
    // is one segment and climbs nowhere.
    void pathIdsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("rawPath");
        QTest::newRow("slash") << QStringLiteral("a/b")
                               << QByteArray("/api/v1/alerts/a%2Fb/acknowledge");
        QTest::newRow("query") << QStringLiteral("x?admin=1")
                               << QByteArray("/api/v1/alerts/x%3Fadmin%3D1/acknowledge");
        QTest::newRow("climbing") << QStringLiteral("../../users")
                                  << QByteArray("/api/v1/alerts/..%2F..%2Fusers/acknowledge");
        QTest::newRow("fragment and percent")
            << QStringLiteral("a#b%") << QByteArray("/api/v1/alerts/a%23b%25/acknowledge");
    }

    void pathIdsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, rawPath);
        Fixture f;
        await(f.client.acknowledgeAlert(f.config, id));
        const RecordedRequest got = f.server.lastRequest();
        // The raw path shows the escaping as sent; the decoded path further down shows that the
        // server gets the exact id back. Escaping twice would pass neither check: "a/b" would
        // travel as a%252Fb.
        QCOMPARE(got.rawPath, rawPath);
        // An unescaped "?" in "x?admin=1" would end the path and turn the rest into a query.
        QVERIFY(!got.hasQuery);
        QCOMPARE(got.path, QStringLiteral("/api/v1/alerts/%1/acknowledge").arg(id));
    }

    void pathIdsThatWouldMoveThePathAreRefused()
    {
        Fixture f;
        // Escaping cannot help with these ids. Dots are not changed by percent-encoding, so "."
        // and ".." would still be resolved as path steps, and an empty id would leave an empty
        // segment, addressing a different endpoint.
        for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            QVERIFY_THROWS_EXCEPTION(ArgumentError, await(f.client.revokeShare(f.config, id)));
            QVERIFY_THROWS_EXCEPTION(ArgumentError, await(f.client.runWorkflow(f.config, id)));
        }
        // The refusal has to come before anything is sent, so the server must have seen neither
        // the DELETE nor the POST attempts.
        QCOMPARE(f.server.requests().size(), 0);
    }

    // Pins the wire format of the endpoints in one table. Bodies are compared byte for byte, so
    // the order of members counts as well as their values; a reordering in the client fails here
    // even though the JSON means the same.
    void endpointRequests()
    {
        Fixture f;
        const RuntimeConfig c = f.config;
        RuntimeApiClient &api = f.client;
        // Has members in a fixed order, "when" before "then", which must come out unchanged inside
        // the expected bodies.
        const Json definition{{"when", "x"}, {"then", Json::array()}};

        struct Expected
        {
            // Wraps one awaited client call and discards its result; the lambdas capture by
            // reference, so the table must not outlive api, c and definition.
            std::function<void()> call;
            QByteArray method;
            // Path and query as sent, without the /api/v1 prefix. Query values are escaped too:
            // the "+" of +05:30 has to travel as %2B, because a bare plus in a query is widely
            // read as a space.
            QByteArray target;
            // Empty for GET and DELETE. A POST that has no parameters still sends "{}".
            QByteArray body;
        };
        const QList<Expected> table{
            {[&] { await(api.getHealth(c)); }, "GET", "/health", ""},
            {[&] { await(api.getRegistry(c)); }, "GET", "/registry", ""},
            {[&] { await(api.getProviders(c)); }, "GET", "/providers", ""},
            {[&] { await(api.getResources(c)); }, "GET", "/resources", ""},
            {[&] { await(api.getTopologyRelationships(c)); }, "GET", "/topology/relationships", ""},
            {[&] { await(api.getEvents(c, QStringLiteral("2024-05-01T10:00:00.000+05:30"))); },
             "GET", "/events?limit=100&since=2024-05-01T10%3A00%3A00.000%2B05%3A30", ""},
            {[&] { await(api.getAlerts(c)); }, "GET", "/alerts", ""},
            {[&] {
                 // The resource id is the last argument but the first member of the body, so
                 // swapping arguments here would show up at once.
                 await(api.executeAction(c, QStringLiteral("power.on"), Json{{"level", 3}},
                                         QStringLiteral("res-1")));
             },
             "POST", "/actions",
             R"({"resource_id":"res-1","action":"power.on","params":{"level":3}})"},
            {[&] { await(api.acknowledgeAlert(c, QStringLiteral("al-1"))); }, "POST",
             "/alerts/al-1/acknowledge", "{}"},
            {[&] {
                 await(api.setAlertPriority(c, QStringLiteral("al-1"), QStringLiteral("high")));
             },
             "POST", "/alerts/al-1/priority", R"({"priority":"high"})"},
            {[&] { await(api.getResourceControls(c, QStringLiteral("r 1"))); }, "GET",
             "/resources/r%201/controls", ""},
            {[&] { await(api.rescanResource(c, QStringLiteral("r1"))); }, "POST",
             "/resources/r1/rescan", "{}"},
            {[&] { await(api.getResourceImpact(c, QStringLiteral("r1"))); }, "GET",
             "/resources/r1/impact", ""},
            {[&] {
                 await(api.createResourceMonitoringRules(
                     c, QStringLiteral("ctx"), QStringLiteral("r1"), {Json{{"metric", "cpu"}}}));
             },
             "POST", "/resources/r1/monitoring-rules",
             R"({"rules":[{"metric":"cpu"}],"context_id":"ctx"})"},
            {[&] { await(api.listRules(c)); }, "GET", "/rules", ""},
            {[&] { await(api.listRules(c, QStringLiteral("a+b"))); }, "GET",
             "/rules?context_id=a%2Bb", ""},
            {[&] {
                 // Without a context the context_id member is left out altogether, not sent as
                 // null; enabled is true unless the caller says otherwise.
                 await(api.upsertRule(c, std::nullopt, definition, QStringLiteral("ru1"),
                                      QStringLiteral("Hot")));
             },
             "POST", "/rules",
             R"({"id":"ru1","name":"Hot","definition":{"when":"x","then":[]},"enabled":true})"},
            {[&] {
                 // With a context, context_id goes between definition and enabled, and an explicit
                 // false must reach the body.
                 await(api.upsertRule(c, QStringLiteral("ctx"), definition, QStringLiteral("ru1"),
                                      QStringLiteral("Hot"), false));
             },
             "POST", "/rules",
             R"({"id":"ru1","name":"Hot","definition":{"when":"x","then":[]},"context_id":"ctx","enabled":false})"},
            {[&] { await(api.deleteRule(c, QStringLiteral("ru1"))); }, "DELETE", "/rules/ru1", ""},
            {[&] { await(api.listWorkflows(c)); }, "GET", "/workflows", ""},
            {[&] { await(api.listWorkflows(c, QStringLiteral("ctx"))); }, "GET",
             "/workflows?context_id=ctx", ""},
            {[&] {
                 // Without an id the member is omitted; an id that is given, as in the next row,
                 // comes first. Note that context_id stands before definition here, the reverse of
                 // the order used for rules.
                 await(api.createWorkflow(c, QStringLiteral("ctx"), definition, std::nullopt,
                                          QStringLiteral("Flow")));
             },
             "POST", "/workflows",
             R"({"name":"Flow","context_id":"ctx","definition":{"when":"x","then":[]},"enabled":true})"},
            {[&] {
                 await(api.createWorkflow(c, QStringLiteral("ctx"), Json::object(),
                                          QStringLiteral("wf1"), QStringLiteral("Flow")));
             },
             "POST", "/workflows",
             R"({"id":"wf1","name":"Flow","context_id":"ctx","definition":{},"enabled":true})"},
            {[&] { await(api.runWorkflow(c, QStringLiteral("wf1"))); }, "POST",
             "/workflows/wf1/run", "{}"},
            {[&] { await(api.getAuditLog(c)); }, "GET", "/audit?limit=100", ""},
            {[&] { await(api.exportAuditLogJson(c)); }, "GET",
             "/audit/export?format=json&limit=10000", ""},
            {[&] { await(api.purgeAuditLog(c, QStringLiteral("2024-06-01T00:00:00.000Z"))); },
             "POST", "/audit/purge", R"({"before":"2024-06-01T00:00:00.000Z","confirm":true})"},
            {[&] { await(api.getUsers(c)); }, "GET", "/users", ""},
            {[&] { await(api.getShares(c)); }, "GET", "/shares", ""},
            {[&] {
                 // The permission is the second argument but the last member. Both are plain
                 // strings, so a mix-up of permission and scope would compile and only be caught
                 // by this body.
                 await(api.createShare(c, QStringLiteral("u2"), QStringLiteral("write"),
                                       QStringLiteral("provider"), QStringLiteral("p1")));
             },
             "POST", "/shares",
             R"({"grantee_user_id":"u2","scope":"provider","target_id":"p1","permission":"write"})"},
            {[&] { await(api.revokeShare(c, QStringLiteral("s1"))); }, "DELETE", "/shares/s1", ""},
        };
        for (const Expected &row : table) {
            // Drops the requests of earlier rows, so that the count of one below belongs to this
            // call alone and would reveal a call that sends two.
            f.server.clear();
            row.call();
            QCOMPARE(f.server.requests().size(), 1);
            const RecordedRequest got = f.server.lastRequest();
            // Names the row in failure messages, because a loop has no data tags. The first
            // mismatch ends the test, and later rows are then not checked.
            const QByteArray where = row.method + " " + row.target;
            QVERIFY2(got.method == row.method, where.constData());
            QVERIFY2(got.target == "/api/v1" + row.target,
                     (where + " got " + got.target).constData());
            QVERIFY2(got.body == row.body, (where + " got " + got.body).constData());
        }
    }

    // Covers the three shapes of the suppress body. The UTC row holds only where local time is
    // five and a half hours ahead of UTC, so the test process has to run in such a zone.
    void suppressBodies_data()
    {
        QTest::addColumn<bool>("indefinite");
        QTest::addColumn<bool>("withUntil");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("indefinite wins over an end time")
            << true << true << QByteArray(R"({"indefinite":true})");
        QTest::newRow("until, sent in UTC")
            << false << true << QByteArray(R"({"until":"2024-03-01T04:30:00.000Z"})");
        // Sends an empty object, leaving out both members instead of sending indefinite as false
        // or until as null.
        QTest::newRow("neither") << false << false << QByteArray("{}");
    }

    void suppressBodies()
    {
        QFETCH(bool, indefinite);
        QFETCH(bool, withUntil);
        QFETCH(QByteArray, body);
        Fixture f;
        // 10:00 in Kolkata is 04:30 UTC.
        const std::optional<DateTime> until =
            withUntil ? std::optional(DateTime::local(2024, 3, 1, 10, 0)) : std::nullopt;
        await(f.client.suppressAlert(f.config, QStringLiteral("a1"), indefinite, until));
        QCOMPARE(f.server.lastRequest().rawPath, QByteArray("/api/v1/alerts/a1/suppress"));
        QCOMPARE(f.server.lastRequest().body, body);
    }

    // Replies are read leniently: entries of the wrong kind are skipped and the good ones kept in
    // their order, so one bad entry does not cost the user the whole list.
    void listReplies()
    {
        Fixture f;
        f.answer("GET", QStringLiteral("/providers"),
                 FakeReply::json(Json{{"providers", Json::array({Json{{"id", "p1"}}, 5, "x",
                                                                 Json{{"id", "p2"}}})}}));
        f.answer("GET", QStringLiteral("/resources"),
                 FakeReply::json(Json{{"resources", Json{{"id", "not a list"}}}}));
        f.answer("GET", QStringLiteral("/resources/r1/impact"),
                 FakeReply::json(Json{{"resource_ids", Json::array({"a", 1, nullptr, "b"})}}));
        f.answer("GET", QStringLiteral("/resources/r1/controls"),
                 FakeReply::json(Json{
                     {"controls",
                      Json::array({Json{{"key", "power"}, {"label", "Power"}, {"writable", true}},
                                   Json{{"label", "No key"}}})}}));
        f.answer("POST", QStringLiteral("/resources/r1/rescan"),
                 FakeReply::json(
                     Json{{"metrics",
                           Json::array({Json{{"key", ""}}, Json{{"key", "cpu"}, {"value", 4}}})}}));
        f.answer("POST", QStringLiteral("/resources/r1/monitoring-rules"),
                 FakeReply::json(Json{{"rule_ids", Json::array({"m1", "m2"})}}));

        const QList<Json> providers = await(f.client.getProviders(f.config));
        // Of the four entries, 5 and "x" are not objects and are dropped, which leaves p1 and p2.
        QVERIFY(providers == (QList<Json>{Json{{"id", "p1"}}, Json{{"id", "p2"}}}));
        // The member exists but is an object, not a list; it reads as an empty list and not as an
        // error.
        QVERIFY(await(f.client.getResources(f.config)).isEmpty());
        QCOMPARE(await(f.client.getResourceImpact(f.config, QStringLiteral("r1"))),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        const auto controls = await(f.client.getResourceControls(f.config, QStringLiteral("r1")));
        // A control without a key cannot be addressed, so "No key" is dropped. For metrics an
        // empty key is dropped in the same way.
        QCOMPARE(controls.size(), 1);
        QCOMPARE(controls.first().key, QStringLiteral("power"));
        QVERIFY(controls.first().writable);
        const auto metrics = await(f.client.rescanResource(f.config, QStringLiteral("r1")));
        QCOMPARE(metrics.size(), 1);
        QCOMPARE(metrics.first().key, QStringLiteral("cpu"));
        // The JSON integer 4 must be accepted where a double is wanted.
        QCOMPARE(metrics.first().value, std::optional<double>(4.0));
        // The ids come from the reply, not from the rules passed in; the empty rule list here
        // still leads to a request.
        QCOMPARE(await(f.client.createResourceMonitoringRules(f.config, QStringLiteral("c"),
                                                              QStringLiteral("r1"), {})),
                 (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    }

    void emptyBodiesGiveEmptyResults()
    {
        Fixture f;
        // Removes the scripted replies before installing a 200 without any body, where the fixture
        // would otherwise have answered "{}".
        f.server.clearScript();
        f.server.setDefault(Route::prefix("", QStringLiteral("/")), FakeReply::withStatus(200));
        QVERIFY(await(f.client.getAlerts(f.config)).isEmpty());
        QVERIFY(await(f.client.getEvents(f.config, QStringLiteral("1970-01-01T00:00:00.000Z")))
                    .isEmpty());
        QVERIFY(await(f.client.listWorkflows(f.config)).isEmpty());
        QVERIFY(await(f.client.getResourceImpact(f.config, QStringLiteral("r"))).isEmpty());
        // Calls that return a JSON object give an empty object here and not null, so callers can
        // look up members directly.
        QCOMPARE_JSON(await(f.client.getHealth(f.config)), Json::object());
        QCOMPARE_JSON(await(f.client.executeAction(f.config, QStringLiteral("a"), Json::object(),
                                                   QStringLiteral("r"))),
                      Json::object());
        // A missing id becomes an empty string, so callers must check for that before they use the
        // result. An id of the wrong type is treated differently and raises TypeError.
        QCOMPARE(await(f.client.createWorkflow(f.config, QStringLiteral("c"), Json::object(),
                                               std::nullopt, QStringLiteral("n"))),
                 QString());
        QCOMPARE(await(f.client.createShare(f.config, QStringLiteral("u"), QStringLiteral("read"),
                                            QStringLiteral("resource"), QStringLiteral("t"))),
                 QString());
        QCOMPARE(await(f.client.purgeAuditLog(f.config, QStringLiteral("x"))), qint64(0));
        // A JSON null reads like an empty body.
        f.answer("GET", QStringLiteral("/users"), FakeReply::jsonText("null"));
        QVERIFY(await(f.client.getUsers(f.config)).isEmpty());
    }

    // The two purge replies share a route and are consumed in order. The count is cut, not
    // rounded: 3.9 gives 3.
    void scalarResults()
    {
        Fixture f;
        f.answer("POST", QStringLiteral("/audit/purge"), FakeReply::json(Json{{"deleted", 3.9}}));
        f.answer("POST", QStringLiteral("/audit/purge"), FakeReply::json(Json{{"deleted", 12}}));
        f.answer("POST", QStringLiteral("/workflows"), FakeReply::json(Json{{"id", "wf-9"}}));
        f.answer("GET", QStringLiteral("/health"),
                 FakeReply::json(Json{{"status", "ok"}, {"version", "1.2.3"}}));
        QCOMPARE(await(f.client.purgeAuditLog(f.config, QStringLiteral("x"))), qint64(3));
        QCOMPARE(await(f.client.purgeAuditLog(f.config, QStringLiteral("x"))), qint64(12));
        QCOMPARE(await(f.client.createWorkflow(f.config, QStringLiteral("c"), Json::object(),
                                               std::nullopt, QStringLiteral("n"))),
                 QStringLiteral("wf-9"));
        QCOMPARE_JSON(await(f.client.getHealth(f.config)),
                      (Json{{"status", "ok"}, {"version", "1.2.3"}}));
    }

    // Missing members get a default, but members of the wrong type are refused instead of
    // converted: 42 does not become "42", and "3" is not parsed as a count.
    void wrongMemberTypesAreTypeErrors()
    {
        Fixture f;
        f.answer("POST", QStringLiteral("/workflows"), FakeReply::json(Json{{"id", 42}}));
        f.answer("POST", QStringLiteral("/audit/purge"), FakeReply::json(Json{{"deleted", "3"}}));
        f.answer("POST", QStringLiteral("/shares"), FakeReply::json(Json{{"id", true}}));
        QVERIFY_THROWS_EXCEPTION(
            TypeError, await(f.client.createWorkflow(f.config, QStringLiteral("c"), Json::object(),
                                                     std::nullopt, QStringLiteral("n"))));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 await(f.client.purgeAuditLog(f.config, QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(
            TypeError,
            await(f.client.createShare(f.config, QStringLiteral("u"), QStringLiteral("read"),
                                       QStringLiteral("resource"), QStringLiteral("t"))));
    }

    // These calls have no result to inspect, so a swallowed error would look like success. The
    // first reply also shows that a 404 with its own text keeps it instead of the endpoint
    // message.
    void operationsWithoutResultStillFail()
    {
        Fixture f;
        f.answer("POST", QStringLiteral("/alerts/a1/acknowledge"),
                 FakeReply::json(Json{{"error", "Alert not found"}}, 404));
        f.answer("DELETE", QStringLiteral("/shares/s1"), FakeReply::withStatus(500));
        QCOMPARE(apiFailure(f.client.acknowledgeAlert(f.config, QStringLiteral("a1"))),
                 QStringLiteral("Alert not found"));
        QCOMPARE(apiFailure(f.client.revokeShare(f.config, QStringLiteral("s1"))), internalText);
    }

    void containerEntry()
    {
        Container container;
        const auto first = container.read(runtimeApiClientProvider);
        QVERIFY(first);
        QVERIFY(first->http());
        // Both reads must give the same client, so users of the container share one HTTP client
        // instead of each opening their own.
        QCOMPARE(container.read(runtimeApiClientProvider), first);
    }
};

// The .moc include that follows is required because a Q_OBJECT class defined in a .cpp file needs
// its generated meta-object code compiled into the same file.
KESTRUNE_TEST(TestRuntimeApiClient)
#include "tst_runtime_api_client.moc"
