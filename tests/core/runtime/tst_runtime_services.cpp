/*
 * Checks the Docker, metrics, Tuya and sharing services against a scripted HTTP server. A slot
 * queues replies, calls the service with a configuration that points at that server, and compares
 * the parsed result or the error text; where the request matters, it inspects the last one
 * recorded. Queued replies are consumed in the order they were added, so the order of the calls
 * must match the order of the setup. Plain value conversions are tested without a server.
 */
#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include "core/common/errors.h"
#include "core/runtime/docker_config_service.h"
#include "core/runtime/metrics_config_service.h"
#include "core/runtime/share_service.h"
#include "core/services/tuya_auth_service.h"

using namespace kestrune;
using namespace kestrune::test;

/// Json values compared by their compact text, which keeps member order and number kinds.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))

namespace {

// Turns an expected failure into text that can be compared. Only RuntimeApiException is caught, so
// a TypeError or another exception still fails the calling test. When the task succeeds, the
// result is a marker that matches no expected message.
template<typename T> QString runtimeFailure(QCoro::Task<T> task)
{
    try {
        // The task is handed over with a move because a coroutine task has a single owner and
        // cannot be copied.
        await(std::move(task));
    } catch (const RuntimeApiException &error) {
        QString text = error.textForm();
        return text;
    }
    return QStringLiteral("(no failure)");
}

// A fake server together with the configuration that reaches it. Each slot creates its own, so
// neither replies nor recorded requests carry over between tests.
struct Daemon
{
    // Must stay declared before config: members are initialised in declaration order, and config
    // asks the server for its base URL.
    FakeHttpServer server;
    RuntimeConfig config{true, server.baseUrl().toString(), QStringLiteral("tok")};

    // Queues one reply for one request, adding the API prefix to the path. Once the queue for a
    // path is used up, the server falls back to the reply given to setDefault(), if there is one.
    void answer(const QByteArray &method, const QString &path, const Json &reply, int status = 200)
    {
        server.enqueue(method, QStringLiteral("/api/v1") + path, FakeReply::json(reply, status));
    }
    RecordedRequest last() const { return server.lastRequest(); }
};

// Builds a list entry for providers and resources alike. Keys are left out instead of being set to
// null or false, so tests can cover entries without a name or a shared flag.
Json provider(const char *id, std::optional<const char *> name = std::nullopt, bool shared = false)
{
    Json json{{"id", id}};
    if (name)
        json["name"] = *name;
    if (shared)
        json["shared"] = true;
    return json;
}

} // namespace

// Services that share a pattern are tested alike: one good reply, one with an error text and one
// without, to cover the value, the server's message and the built-in message.
class TestRuntimeServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Four replies are queued for the same path and read by the four calls below in that order.
    void dockerStatus()
    {
        Daemon d;
        DockerConfigService docker(createHttpClient());
        d.answer("GET", QStringLiteral("/docker/config/status"),
                 Json{{"configured", true},
                      {"connected", true},
                      {"provider_state", "running"},
                      {"socket_path", "/var/run/docker.sock"},
                      {"poll_interval_seconds", 15}});
        d.answer("GET", QStringLiteral("/docker/config/status"),
                 Json{{"connected", "yes"}, {"include_stopped", false}});
        d.answer("GET", QStringLiteral("/docker/config/status"), Json{{"provider_state", 3}});
        d.answer("GET", QStringLiteral("/docker/config/status"),
                 Json{{"poll_interval_seconds", 15.5}});

        // include_stopped is absent from this reply and reads as true; only the explicit false in
        // the second reply turns it off.
        QCOMPARE(await(docker.getStatus(d.config)),
                 (DockerConfigStatus{true, QStringLiteral("/var/run/docker.sock"), true}));
        // The token from the configuration travels as a bearer token.
        QCOMPARE(d.last().header("Authorization"), QByteArray("Bearer tok"));
        // "yes" is not a boolean and counts as not connected, without an error.
        QCOMPARE(await(docker.getStatus(d.config)),
                 (DockerConfigStatus{false, std::nullopt, false}));
        // Not every field is that lenient: a numeric provider_state throws, and so does the
        // fractional poll interval of the last reply.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(docker.getStatus(d.config)));
        QVERIFY_THROWS_EXCEPTION(TypeError, await(docker.getStatus(d.config)));
    }

    // A failure may arrive as success:false with a text, as a reply without the success key, or as
    // an HTTP error; each has to end in the same exception type with the best text available.
    void dockerConnect()
    {
        Daemon d;
        DockerConfigService docker(createHttpClient());
        d.answer("POST", QStringLiteral("/docker/config/connect"), Json{{"success", true}});
        d.answer("POST", QStringLiteral("/docker/config/connect"),
                 Json{{"success", false}, {"error", "Socket not found"}});
        d.answer("POST", QStringLiteral("/docker/config/connect"), Json::object());
        d.answer("POST", QStringLiteral("/docker/config/connect"),
                 Json{{"error", "permission denied"}}, 403);
        d.server.setDefault("POST", QStringLiteral("/api/v1/docker/config/disconnect"),
                            FakeReply::withStatus(204));

        await(docker.connect(d.config, false, QStringLiteral("/run/podman.sock")));
        // Compared byte for byte, so the order of the keys counts. The caller passes no poll
        // interval; the service sends 15 itself.
        const QByteArray connectBody = R"({"socket_path":"/run/podman.sock",)"
                                       R"("include_stopped":false,"poll_interval_seconds":15})";
        QCOMPARE(d.last().body, connectBody);
        // The server's own error text is preferred to the built-in one.
        QCOMPARE(runtimeFailure(docker.connect(d.config, true, QStringLiteral("/s"))),
                 QStringLiteral("Socket not found"));
        // A 2xx reply without "success": true is still a failure.
        QCOMPARE(runtimeFailure(docker.connect(d.config, true, QStringLiteral("/s"))),
                 QStringLiteral("Failed to connect Docker"));
        // With status 403 the text still comes from the "error" key in the body, not from the
        // status.
        QCOMPARE(runtimeFailure(docker.connect(d.config, true, QStringLiteral("/s"))),
                 QStringLiteral("permission denied"));

        // An empty 204 reply is enough for success. The request itself still carries an empty JSON
        // object.
        await(docker.disconnect(d.config));
        QCOMPARE(d.last().method, QByteArray("POST"));
        QCOMPARE(d.last().rawPath, QByteArray("/api/v1/docker/config/disconnect"));
        QCOMPARE(d.last().body, QByteArray("{}"));
    }

    // Seconds are rounded to whole minutes and then kept within 1 to 60. For example, 89 / 60 is
    // about 1.48 and gives 1, 90 / 60 is 1.5 and gives 2, 10 seconds would round to 0 but is
    // raised to 1, and 7200 seconds are 120 minutes, cut to 60.
    void metricsMinutes_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::newRow("300") << qint64(300) << 5;
        QTest::newRow("89") << qint64(89) << 1;
        QTest::newRow("90 rounds half up") << qint64(90) << 2;
        QTest::newRow("10 never 0") << qint64(10) << 1;
        QTest::newRow("0") << qint64(0) << 1;
        QTest::newRow("7200 capped") << qint64(7200) << 60;
    }

    void metricsMinutes()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, minutes);
        QCOMPARE(MetricsConfig{seconds}.metricsCacheTtlMinutes(), minutes);
    }

    // The way back has the same limits: 0 minutes is raised to 1 and gives 60 seconds, while 61 is
    // lowered to 60 and gives 3600.
    void metricsConversions()
    {
        QCOMPARE(MetricsConfig::minutesToSeconds(0), qint64(60));
        QCOMPARE(MetricsConfig::minutesToSeconds(1), qint64(60));
        QCOMPARE(MetricsConfig::minutesToSeconds(7), qint64(420));
        QCOMPARE(MetricsConfig::minutesToSeconds(60), qint64(3600));
        QCOMPARE(MetricsConfig::minutesToSeconds(61), qint64(3600));

        // Reduces parsing to the one number of interest, so each line below pairs a JSON value
        // with its seconds.
        const auto read = [](const Json &json) {
            return MetricsConfig::fromJson(json).metricsCacheTtlSeconds;
        };
        QCOMPARE(read(Json{{"metrics_cache_ttl_seconds", 120}}), qint64(120));
        // Fractions round to the nearest whole number with halves going away from zero, so 150.5
        // becomes 151 and -150.5 becomes -151. Reading does not limit the range; a negative value
        // is kept as it is.
        QCOMPARE(read(Json{{"metrics_cache_ttl_seconds", 150.5}}), qint64(151));
        QCOMPARE(read(Json{{"metrics_cache_ttl_seconds", -150.5}}), qint64(-151));
        // A number written as a string is not converted. It is treated like a missing key and
        // gives the default of 300 seconds.
        QCOMPARE(read(Json{{"metrics_cache_ttl_seconds", "120"}}), qint64(300));
        QCOMPARE(read(Json::object()), qint64(300));
    }

    // The first GET takes the queued reply, and the one at the end finds the queue empty and
    // receives the default 409.
    void metricsService()
    {
        Daemon d;
        MetricsConfigService metrics(createHttpClient());
        d.answer("GET", QStringLiteral("/metrics/config"),
                 Json{{"metrics_cache_ttl_seconds", 600}});
        d.answer("PUT", QStringLiteral("/metrics/config"),
                 Json{{"metrics_cache_ttl_seconds", 420}});
        d.server.setDefault("GET", QStringLiteral("/api/v1/metrics/config"),
                            FakeReply::withStatus(409));

        QCOMPARE(await(metrics.getConfig(d.config)).metricsCacheTtlMinutes(), 10);
        // The service works in seconds, so the caller converts first: 7 minutes become 420, and
        // that is the number in the request body.
        QCOMPARE(await(metrics.saveConfig(d.config, MetricsConfig::minutesToSeconds(7))),
                 MetricsConfig{420});
        QCOMPARE(d.last().method, QByteArray("PUT"));
        QCOMPARE(d.last().body, QByteArray(R"({"metrics_cache_ttl_seconds":420})"));
        // Below 500, the client's own description of the status.
        QVERIFY(runtimeFailure(metrics.getConfig(d.config)).contains(QLatin1String("409")));
    }

    // Covers a full reply, one with almost nothing in it, and one with a wrongly typed field.
    void tuyaStatus()
    {
        Daemon d;
        TuyaAuthService tuya;
        d.answer("GET", QStringLiteral("/tuya/auth/status"),
                 Json{{"connected", true},
                      {"configured", true},
                      {"provider_state", "running"},
                      {"auth_mode", "openapi"},
                      {"uid", "u-1"},
                      {"base_url", "https://openapi.tuyaeu.com"},
                      {"access_key_configured", true},
                      {"secret_key_configured", true},
                      {"stream_auth_ok", false},
                      {"stream_auth_message", "expired"}});
        d.answer("GET", QStringLiteral("/tuya/auth/status"), Json{{"user_code", "123"}});
        d.answer("GET", QStringLiteral("/tuya/auth/status"), Json{{"stream_auth_ok", "yes"}});

        const TuyaAuthStatus full = await(tuya.getStatus(d.config));
        // The nullopt stands for the user code, which this reply does not contain. The two key
        // flags of the reply correspond to a single true in the struct.
        QCOMPARE(full,
                 (TuyaAuthStatus{true, true, QStringLiteral("running"), QStringLiteral("openapi"),
                                 std::nullopt, QStringLiteral("u-1"),
                                 QStringLiteral("https://openapi.tuyaeu.com"), true, false,
                                 QStringLiteral("expired")}));
        QVERIFY(full.usesOpenApi());
        const TuyaAuthStatus bare = await(tuya.getStatus(d.config));
        // Without a provider_state the state reads "unconfigured" instead of being empty.
        QCOMPARE(bare.providerState, QStringLiteral("unconfigured"));
        QCOMPARE(bare.userCode, QStringLiteral("123"));
        // A missing stream_auth_ok stays unknown. It must not turn into false, which would report
        // a failed stream login.
        QCOMPARE(bare.streamAuthOk, std::nullopt);
        QVERIFY(!bare.usesOpenApi());
        // Here "yes" in place of a boolean is an error, unlike the connected field of the Docker
        // status.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(tuya.getStatus(d.config)));
    }

    // A QR request succeeds only with success:true; otherwise the server's error text is used, or
    // a fixed one when there is none.
    void tuyaQrCode()
    {
        Daemon d;
        TuyaAuthService tuya;
        d.answer("POST", QStringLiteral("/tuya/auth/qr-code"),
                 Json{{"success", true}, {"qr_payload", "tuyaSmart--qrLogin?token=x"}});
        d.answer("POST", QStringLiteral("/tuya/auth/qr-code"),
                 Json{{"success", false}, {"error", "Invalid user code"}});
        d.answer("POST", QStringLiteral("/tuya/auth/qr-code"), Json{{"success", false}});

        // The first field of the session stays empty because the reply carries only the payload.
        QCOMPARE(await(tuya.requestQrCode(d.config, QStringLiteral("abc"))),
                 (TuyaQrSession{QString(), QStringLiteral("tuyaSmart--qrLogin?token=x")}));
        QCOMPARE(d.last().body, QByteArray(R"({"user_code":"abc"})"));
        QCOMPARE(runtimeFailure(tuya.requestQrCode(d.config, QStringLiteral("abc"))),
                 QStringLiteral("Invalid user code"));
        QCOMPARE(runtimeFailure(tuya.requestQrCode(d.config, QStringLiteral("abc"))),
                 QStringLiteral("Failed to create QR code"));
    }

    // A poll ends in one of three ways: success, still pending, or failure. The first two return a
    // result, the last throws. An empty failure column means that a result is expected; otherwise
    // it holds the text of the exception.
    void tuyaPoll_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("failure");
        const auto none = std::optional<QString>();
        // On success the server's message is dropped, so "done" does not appear in the result.
        QTest::newRow("success") << QByteArray(R"({"success":true,"message":"done"})") << true
                                 << none << QString();
        // While pending, the message is preferred and the error text is only a fallback. When both
        // are missing, the result has no message.
        QTest::newRow("pending with message")
            << QByteArray(R"({"pending":true,"message":"Waiting for scan","error":"e"})") << false
            << std::optional<QString>(QStringLiteral("Waiting for scan")) << QString();
        QTest::newRow("pending falls back to error")
            << QByteArray(R"({"pending":true,"error":"Discovering devices"})") << false
            << std::optional<QString>(QStringLiteral("Discovering devices")) << QString();
        QTest::newRow("pending without texts")
            << QByteArray(R"({"pending":true})") << false << none << QString();
        // For a failure the preference is reversed: with both texts present "Expired" from the
        // error key wins over "m". The message comes second and "Login failed" last.
        QTest::newRow("failed with error")
            << QByteArray(R"({"success":false,"error":"Expired","message":"m"})") << false << none
            << QStringLiteral("Expired");
        QTest::newRow("failed with message")
            << QByteArray(R"({"success":false,"message":"Rejected"})") << false << none
            << QStringLiteral("Rejected");
        QTest::newRow("failed without texts") << QByteArray(R"({"success":false})") << false << none
                                              << QStringLiteral("Login failed");
    }

    void tuyaPoll()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, failure);
        Daemon d;
        TuyaAuthService tuya;
        // The session id is one path segment.
        d.server.enqueue("GET", QStringLiteral("/api/v1/tuya/auth/login/s 1/x"),
                         FakeReply::jsonText(reply));
        // The column chooses the branch, so an exception on a row that expects a result escapes
        // and fails the test.
        if (!failure.isEmpty()) {
            QCOMPARE(runtimeFailure(tuya.pollLogin(d.config, QStringLiteral("s 1/x"))), failure);
        } else {
            const TuyaLoginPollResult result =
                await(tuya.pollLogin(d.config, QStringLiteral("s 1/x")));
            QCOMPARE(result.success, success);
            QCOMPARE(result.message, message);
        }
        // The raw path shows what was really sent: the space as %20 and the slash as %2F. An
        // unescaped slash would split the session id into two segments and address another route.
        QCOMPARE(d.last().rawPath, QByteArray("/api/v1/tuya/auth/login/s%201%2Fx"));
    }

    // The state is recognised from the message text alone, regardless of case and of where the
    // word stands. A missing message counts as not discovering.
    void tuyaDiscovering()
    {
        const auto discovering = [](std::optional<QString> message) {
            return TuyaLoginPollResult{false, std::move(message)}.isDiscovering();
        };
        QVERIFY(discovering(QStringLiteral("DISCOVERING devices")));
        QVERIFY(discovering(QStringLiteral("Still Connecting…")));
        QVERIFY(!discovering(QStringLiteral("Waiting for scan")));
        QVERIFY(!discovering(std::nullopt));
    }

    // The struct is filled by position: access key, secret key, uid and base URL.
    void tuyaOpenApi()
    {
        Daemon d;
        TuyaAuthService tuya;
        d.answer("POST", QStringLiteral("/tuya/auth/openapi"), Json{{"success", true}});
        d.answer("POST", QStringLiteral("/tuya/auth/openapi"), Json{{"success", true}});
        d.answer("POST", QStringLiteral("/tuya/auth/openapi"), Json::object());

        // Only the base URL is cleaned up. The spaces in " ak " are sent as they are, while a base
        // URL made only of blanks is left out of the body altogether.
        await(tuya.connectOpenApi(d.config, {QStringLiteral(" ak "), QStringLiteral("sk"),
                                             QStringLiteral("uid"), QStringLiteral("   ")}));
        const QByteArray untrimmed = R"({"access_key":" ak ","secret_key":"sk","uid":"uid"})";
        QCOMPARE(d.last().body, untrimmed);
        // With a real base URL the key is added at the end of the body, and its value is trimmed.
        await(tuya.connectOpenApi(d.config, {QStringLiteral("ak"), QStringLiteral("sk"),
                                             QStringLiteral("uid"),
                                             QStringLiteral(" https://openapi.tuyaus.com ")}));
        const QByteArray withBase = R"({"access_key":"ak","secret_key":"sk","uid":"uid",)"
                                    R"("base_url":"https://openapi.tuyaus.com"})";
        QCOMPARE(d.last().body, withBase);
        // The empty object queued as the third reply has no success key, so even a 200 status
        // counts as a failure.
        QCOMPARE(runtimeFailure(tuya.connectOpenApi(d.config, {})),
                 QStringLiteral("Failed to connect Tuya Open API"));
    }

    // Two flags with different meanings are involved: "success" says whether the check could be
    // run, "ok" what it found.
    void tuyaStreamHealthAndDisconnect()
    {
        Daemon d;
        TuyaAuthService tuya;
        d.answer("GET", QStringLiteral("/tuya/auth/stream-health"),
                 Json{{"success", true},
                      {"ok", false},
                      {"message", "Token expired"},
                      {"skipped", false},
                      {"device_id", "dev"}});
        d.answer("GET", QStringLiteral("/tuya/auth/stream-health"),
                 Json{{"success", false}, {"message", "No camera"}});
        d.answer("GET", QStringLiteral("/tuya/auth/stream-health"), Json::object());
        d.server.setDefault("POST", QStringLiteral("/api/v1/tuya/auth/disconnect"),
                            FakeReply::withStatus(200, "bye"));

        // The check ran and found the stream unhealthy. That is a normal result with ok set to
        // false, not an exception.
        QCOMPARE(await(tuya.checkStreamHealth(d.config)),
                 (TuyaStreamHealth{false, QStringLiteral("Token expired"), false}));
        // Here the check itself failed, so the message becomes the error text; the next reply has
        // no message and gets the fixed one.
        QCOMPARE(runtimeFailure(tuya.checkStreamHealth(d.config)), QStringLiteral("No camera"));
        QCOMPARE(runtimeFailure(tuya.checkStreamHealth(d.config)),
                 QStringLiteral("Stream health check failed"));
        // The reply is not read, so a body that is no JSON object does not fail it.
        await(tuya.disconnect(d.config));
        QCOMPARE(d.last().body, QByteArray("{}"));
    }

    void shareLists()
    {
        Daemon d;
        ShareService shares(std::make_shared<RuntimeApiClient>(createHttpClient()));
        // Serves both as the server's reply and, through fromJson, as the expected model.
        const Json grant{{"id", "s1"},
                         {"owner_user_id", "u1"},
                         {"grantee_user_id", "u2"},
                         {"scope", "provider"},
                         {"target_id", "p1"},
                         {"permission", "write"},
                         {"created_at", "2024-01-01T00:00:00Z"}};
        // The 7 is not an object and is skipped, so one grant remains. The "received" key is
        // missing and gives an empty list.
        d.answer("GET", QStringLiteral("/shares"), Json{{"granted", Json::array({grant, 7})}});
        // This entry is an object but lacks the other fields. Unlike the bare number above, it is
        // not skipped.
        d.answer("GET", QStringLiteral("/shares"),
                 Json{{"granted", Json::array({Json{{"id", "broken"}}})}});
        d.answer(
            "GET", QStringLiteral("/users"),
            Json{{"users",
                  Json::array({Json{{"id", "u2"}, {"username", "bo"}, {"display_name", "Bo"}}})}});

        const ShareGrantCollection collection = await(shares.listShares(d.config));
        QCOMPARE(collection.granted.size(), 1);
        QCOMPARE(collection.granted.first(), ShareGrantModel::fromJson(grant));
        QVERIFY(collection.received.isEmpty());
        // An unreadable share fails the whole list.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(shares.listShares(d.config)));
        QCOMPARE(await(shares.listUsers(d.config)),
                 (QList<RuntimeUserSummary>{
                     {QStringLiteral("u2"), QStringLiteral("bo"), QStringLiteral("Bo")}}));
    }

    // Creating a share returns only the new id, so a caller that needs the whole grant has to list
    // the shares.
    void shareCreateAndRevoke()
    {
        Daemon d;
        ShareService shares(std::make_shared<RuntimeApiClient>(createHttpClient()));
        d.answer("POST", QStringLiteral("/shares"), Json{{"id", "s9"}});
        d.server.setDefault("DELETE", QStringLiteral("/api/v1/shares/s%2F9"),
                            FakeReply::withStatus(204));

        QCOMPARE(await(shares.createShare(d.config, QStringLiteral("u2"), SharePermission::write,
                                          ShareScope::provider, QStringLiteral("p1"))),
                 QStringLiteral("s9"));
        // The owner is not part of the body; it names the grantee, the scope, the target and the
        // permission. The comparison works on compact text, so the order of the keys is checked
        // too.
        QCOMPARE_JSON(d.last().json(), (Json{{"grantee_user_id", "u2"},
                                             {"scope", "provider"},
                                             {"target_id", "p1"},
                                             {"permission", "write"}}));
        // The slash inside the id has to be escaped to stay within one path segment, as with the
        // login session id.
        await(shares.revokeShare(d.config, QStringLiteral("s/9")));
        QCOMPARE(d.last().rawPath, QByteArray("/api/v1/shares/s%2F9"));
    }

    // Labels and owned targets are built from the same two lists but under different rules: labels
    // cover shared entries too, while the target list leaves them out and is sorted.
    void shareTargets()
    {
        Daemon d;
        ShareService shares(std::make_shared<RuntimeApiClient>(createHttpClient()));
        // The entries are chosen for their edge cases: one shared, one whose id also occurs among
        // the resources, and one without a name.
        const Json providers{
            {"providers",
             Json::array({provider("p-beta", "beta"), provider("p-shared", "Shared", true),
                          provider("same", "Provider name"), provider("p-noname")})}};
        const Json resources{
            {"resources",
             Json::array({provider("r-Alpha", "Alpha"), provider("r-alpha", "alpha"),
                          provider("same", "Resource name"), Json{{"name", "no id"}}})}};
        // Each of the two calls below fetches both lists, so two full rounds of replies are
        // needed.
        for (int i = 0; i < 2; ++i) {
            d.answer("GET", QStringLiteral("/providers"), providers);
            d.answer("GET", QStringLiteral("/resources"), resources);
        }

        const QHash<QString, QString> labels = await(shares.loadTargetLabels(d.config));
        // For the id "same" the resource's name replaces the provider's. An entry without a name
        // is labelled with its id, and the resource without an id is passed over.
        QCOMPARE(labels, (QHash<QString, QString>{
                             {QStringLiteral("p-beta"), QStringLiteral("beta")},
                             {QStringLiteral("p-shared"), QStringLiteral("Shared")},
                             {QStringLiteral("same"), QStringLiteral("Resource name")},
                             {QStringLiteral("p-noname"), QStringLiteral("p-noname")},
                             {QStringLiteral("r-Alpha"), QStringLiteral("Alpha")},
                             {QStringLiteral("r-alpha"), QStringLiteral("alpha")},
                         }));

        // An object without "id" cannot be a target.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(shares.listOwnedShareTargets(d.config)));

        // A third round without the entry that lacks an id, so the target list can be built. It
        // also omits "same", which leaves the provider of that id as the only one.
        const Json ownResources{{"resources", Json::array({provider("r-Alpha", "Alpha"),
                                                           provider("r-alpha", "alpha")})}};
        d.answer("GET", QStringLiteral("/providers"), providers);
        d.answer("GET", QStringLiteral("/resources"), ownResources);
        const QList<ShareTargetOption> targets = await(shares.listOwnedShareTargets(d.config));
        QStringList order;
        for (const ShareTargetOption &target : targets)
            order << target.label;
        // Sorted by label with case taken into account, so capitals come before small letters:
        // "Provider name" stands ahead of "alpha". "Shared" is missing because that provider is
        // not owned by the user.
        QCOMPARE(order, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Provider name"),
                                     QStringLiteral("alpha"), QStringLiteral("beta"),
                                     QStringLiteral("p-noname")}));
        QCOMPARE(targets.first(),
                 (ShareTargetOption{QStringLiteral("r-Alpha"), QStringLiteral("Alpha"),
                                    ShareScope::resource}));
        // The second entry, "Provider name", comes from the provider list, so the scope follows
        // the list an entry was found in and not its position.
        QCOMPARE(targets.at(1).scope, ShareScope::provider);
    }

    // The entry can be read without a signed-in user, and reading it again returns the same
    // instance.
    void shareContainerEntry()
    {
        Container container;
        const auto service = container.read(shareServiceProvider);
        QVERIFY(service);
        QCOMPARE(container.read(shareServiceProvider), service);
    }
};

KESTRUNE_TEST(TestRuntimeServices)
#include "tst_runtime_services.moc"
