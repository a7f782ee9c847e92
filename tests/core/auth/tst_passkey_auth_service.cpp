#include "await.h"
#include "fake_http_server.h"
#include "test_main.h"

#include "core/auth/format_auth_error.h"
#include "core/auth/local_auth_service.h"
#include "core/auth/passkey_auth_service.h"
#include "core/common/errors.h"
#include "core/container/container.h"

#include <QTcpServer>

#include <functional>
#include <stdexcept>

using namespace kestrune;
using namespace kestrune::test;

using ErrorFactory = std::function<std::exception_ptr()>;
// Needed for QTest columns and QFETCH to carry these types. The macro has to stand at global
// scope, outside any namespace.
Q_DECLARE_METATYPE(ErrorFactory)
Q_DECLARE_METATYPE(kestrune::Json)

namespace {

using Kind = PasskeyAuthenticatorException::Kind;

/// A scripted platform authenticator: each ceremony answers or fails as told, and records the
/// options it was given.
class FakePasskeyAuthenticator : public PlatformPasskeyAuthenticator
{
public:
    // Both parts of the report are positive by default, which counts as supported.
    PasskeyAvailability available{true, true};
    // While one of these two errors is set, the matching call throws it in place of answering.
    std::exception_ptr availabilityError;
    std::exception_ptr ceremonyError;
    Json answer{{"id", "cred-1"}, {"type", "public-key"}};
    // Options of every ceremony that was started, including those that then fail. An empty list
    // shows that the authenticator was not reached.
    QList<Json> optionsSeen;
    // Counts the questions about availability, which is how the tests see whether an answer was
    // cached.
    int availabilityCalls = 0;

    QCoro::Task<PasskeyAvailability> availability() override
    {
        ++availabilityCalls;
        // Thrown inside a coroutine, the error is kept in the task and reaches whoever awaits it.
        if (availabilityError)
            std::rethrow_exception(availabilityError);
        co_return available;
    }
    QCoro::Task<Json> registerCredential(Json options) override { return ceremony(options); }
    QCoro::Task<Json> authenticate(Json options) override { return ceremony(options); }

private:
    // Shared by registration and sign-in. The options are recorded before any error is thrown, so
    // a failed ceremony still leaves its trace.
    QCoro::Task<Json> ceremony(Json options)
    {
        optionsSeen.append(options);
        if (ceremonyError)
            std::rethrow_exception(ceremonyError);
        co_return answer;
    }
};

// Lies at the root of the server, outside the /api/v1 prefix that answer() adds to its paths.
const QString associationPath = QStringLiteral("/.well-known/apple-app-site-association");
const QString notConfigured = QStringLiteral(
    "Passkeys are not configured for this Kestrune runtime. Quit and reopen the app so "
    "kestruned can pick up your Apple Team ID, or set KESTRUNE_APPLE_TEAM_ID in the runtime "
    "environment. Use password sign-in until then.");
// Starts with a space because it is appended to another message.
const QString teamIdAdvice =
    QStringLiteral(" Set KESTRUNE_APPLE_TEAM_ID for the runtime, quit and reopen the app, or use "
                   "password sign-in instead.");

// The scripted daemon together with the service under test. The member order matters: the service
// is built last, from the server's address and the authenticator, and is destroyed first.
struct Daemon
{
    FakeHttpServer server;
    std::shared_ptr<FakePasskeyAuthenticator> authenticator =
        std::make_shared<FakePasskeyAuthenticator>();
    PasskeyAuthService service{createHttpClient(), authenticator, server.baseUrl().toString()};

    // Queues a document that names one app, which is enough for a registration to go ahead. It
    // serves a single request, so every registration that should get past this point needs its own
    // call.
    void associated()
    {
        server.enqueue("GET", associationPath,
                       FakeReply::json(Json{{"webcredentials", {{"apps", {"TEAM.app"}}}}}));
    }
    // The path comes without the API prefix. The status can differ from 200 to let an error body
    // arrive with a failing response.
    void answer(const QString &path, const Json &body, int status = 200)
    {
        server.enqueue("POST", QStringLiteral("/api/v1") + path, FakeReply::json(body, status));
    }
};

// Turns a failure into its message, so a test can compare it in one line. A run that succeeds
// gives "(no failure)", which matches no expected text, and an exception of another type passes
// through to the test.
template<typename T> QString passkeyFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const PasskeyAuthException &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// Keeps a copy of the error and makes an exception from it when called. The template parameter
// preserves the concrete type, so the code under test can catch it as exactly that type.
template<typename E> ErrorFactory raise(E error)
{
    return [error] { return std::make_exception_ptr(error); };
}

/// A wrapper that is none of the console's own kinds and carries another error.
struct Wrapper : std::runtime_error, std::nested_exception
{
    // The nested_exception base captures the exception being handled at this moment, so a Wrapper
    // must be constructed inside a catch block to carry anything.
    Wrapper()
        : std::runtime_error("wrapper")
    {}
};

std::exception_ptr wrapped(std::exception_ptr inner)
{
    try {
        // Throwing the inner error makes it the current exception, which the Wrapper created in
        // the handler then picks up. The second catch merely obtains a pointer to the Wrapper.
        std::rethrow_exception(inner);
    } catch (...) {
        try {
            throw Wrapper();
        } catch (...) {
            return std::current_exception();
        }
    }
}

} // namespace

class TestPasskeyAuthService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Drops the authenticator and the cached answer a test may have left in the static state.
    void cleanup() { PasskeyPlatform::resetForTesting(nullptr); }

    void unconfiguredDaemonIsRefusedBeforeAnyOptions_data()
    {
        // Five ways in which the document fails to name an app, from an empty list to a reply that
        // is not JSON. They must all lead to the same advice.
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("no apps") << FakeReply::json(
            Json{{"webcredentials", {{"apps", Json::array()}}}});
        QTest::newRow("apps not a list")
            << FakeReply::json(Json{{"webcredentials", {{"apps", "x"}}}});
        QTest::newRow("no webcredentials") << FakeReply::json(Json{{"applinks", Json::object()}});
        QTest::newRow("not found") << FakeReply::withStatus(404);
        QTest::newRow("not JSON") << FakeReply::withStatus(200, "hello");
    }
    void unconfiguredDaemonIsRefusedBeforeAnyOptions()
    {
        QFETCH(FakeReply, reply);
        Daemon d;
        d.server.enqueue("GET", associationPath, reply);
        QCOMPARE(
            passkeyFailure(d.service.registerPasskey(QStringLiteral("tok"), QStringLiteral("u1"))),
            notConfigured);
        // The one request is for the association document. Neither the options nor the
        // authenticator may be reached afterwards.
        QCOMPARE(d.server.requests().size(), 1);
        QVERIFY(d.authenticator->optionsSeen.isEmpty());
    }

    void registrationRunsBothSteps()
    {
        Daemon d;
        d.associated();
        const Json options{{"challenge", "abc"}, {"rp", {{"id", "kestrune"}}}};
        d.answer(QStringLiteral("/auth/passkey/register/options"), Json{{"options", options}});
        d.answer(QStringLiteral("/auth/passkey/register/verify"), Json{{"verified", true}});

        await(d.service.registerPasskey(QStringLiteral("tok"), QStringLiteral("u1")));

        // Recorded in order: association document, options, verify.
        const QList<RecordedRequest> &requests = d.server.requests();
        QCOMPARE(requests.size(), 3);
        // The association document is fetched without the account's token; the two API calls below
        // carry it.
        QVERIFY(!requests.at(0).hasHeader("Authorization"));
        QCOMPARE(requests.at(1).body, QByteArray(R"({"user_id":"u1"})"));
        QCOMPARE(requests.at(1).header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(requests.at(1).header("Accept"), QByteArray("application/json"));
        // The options must reach the authenticator unchanged. If no ceremony ran, value(0) gives
        // an empty Json, so the comparison fails without reading past the list.
        QCOMPARE(json::compact(d.authenticator->optionsSeen.value(0)), json::compact(options));
        // The authenticator's whole answer goes under "response", next to the user id.
        QCOMPARE(requests.at(2).body,
                 QByteArray(R"({"user_id":"u1","response":{"id":"cred-1","type":"public-key"}})"));
        QCOMPARE(requests.at(2).header("Authorization"), QByteArray("Bearer tok"));
    }

    void registrationRefusedByTheDaemon()
    {
        Daemon d;
        d.associated();
        // The reply has status 200, yet its error text is enough to end the registration.
        d.answer(QStringLiteral("/auth/passkey/register/options"), Json{{"error", "No such user"}});
        QCOMPARE(passkeyFailure(d.service.registerPasskey(QString(), QStringLiteral("u1"))),
                 QStringLiteral("No such user"));
        // An empty token sends no Authorization header.
        QVERIFY(!d.server.lastRequest().hasHeader("Authorization"));

        d.associated();
        d.answer(QStringLiteral("/auth/passkey/register/options"),
                 Json{{"options", Json::object()}});
        // Not verified, and without a reason from the daemon, so the general message has to stand
        // in.
        d.answer(QStringLiteral("/auth/passkey/register/verify"), Json{{"verified", false}});
        QCOMPARE(
            passkeyFailure(d.service.registerPasskey(QStringLiteral("t"), QStringLiteral("u1"))),
            QStringLiteral("Passkey registration failed"));

        d.associated();
        // With a failing status, too, the daemon's own text is preferred to a general one.
        d.answer(QStringLiteral("/auth/passkey/register/options"), Json{{"error", "Expired"}}, 400);
        QCOMPARE(
            passkeyFailure(d.service.registerPasskey(QStringLiteral("t"), QStringLiteral("u1"))),
            QStringLiteral("Expired"));
    }

    // Pairs each ceremony error with the text the user should read. Errors come in two forms, the
    // authenticator's with a kind and the platform's with a string code, and where both can say
    // the same thing they must end in the same wording.
    void registrationCeremonyFailures_data()
    {
        QTest::addColumn<ErrorFactory>("error");
        QTest::addColumn<QString>("message");
        const auto authenticator = [](Kind kind, std::optional<QString> message = {},
                                      QString code = {}) {
            return raise(PasskeyAuthenticatorException(kind, std::move(message), std::move(code)));
        };
        const auto platform = [](QString code, std::optional<QString> message = {}) {
            return raise(PlatformException(std::move(code), std::move(message)));
        };
        const QString timedOut =
            QStringLiteral("Passkey registration timed out. Please try again.");

        QTest::newRow("cancelled") << authenticator(Kind::cancelled)
                                   << QStringLiteral("Passkey registration was cancelled");
        QTest::newRow("not supported")
            << authenticator(Kind::deviceNotSupported)
            << QStringLiteral("Passkeys are not supported on this device");
        // The message is trimmed first and then followed by the advice, giving "Not associated.
        // Set KESTRUNE_APPLE_TEAM_ID..." with a single space between.
        QTest::newRow("domain, message")
            << authenticator(Kind::domainNotAssociated, QStringLiteral(" Not associated. "))
            << QStringLiteral("Not associated.") + teamIdAdvice;
        // Without a message of its own, the error gets a standard sentence before the same advice.
        QTest::newRow("domain, no message")
            << authenticator(Kind::domainNotAssociated)
            << QStringLiteral("Passkeys require Associated Domains on macOS.") + teamIdAdvice;
        QTest::newRow("time-out, message")
            << authenticator(Kind::timeout, QStringLiteral("Too slow"))
            << QStringLiteral("Too slow");
        QTest::newRow("time-out") << authenticator(Kind::timeout) << timedOut;
        QTest::newRow("bad Base64url")
            << authenticator(Kind::malformedBase64url, QStringLiteral("bad challenge"))
            << QStringLiteral("bad challenge");
        // A usable message wins, trimmed from " Boom " to "Boom", and the code E7 is not shown.
        QTest::newRow("unhandled, message")
            << authenticator(Kind::unhandled, QStringLiteral(" Boom "), QStringLiteral("E7"))
            << QStringLiteral("Boom");
        // Two spaces count as no message, so this time the code E7 is put into the general text.
        QTest::newRow("unhandled, no message")
            << authenticator(Kind::unhandled, QStringLiteral("  "), QStringLiteral("E7"))
            << QStringLiteral("Passkey registration failed (E7). Please try again.");
        QTest::newRow("no provider")
            << authenticator(Kind::noCreateOption)
            << QStringLiteral("No passkey provider is available on this device. Use password "
                              "sign-in instead.");
        // For this kind the message "x" is not passed on.
        QTest::newRow("other") << authenticator(Kind::other, QStringLiteral("x"))
                               << QStringLiteral("Passkey registration failed. Please try again.");
        QTest::newRow("platform domain")
            << platform(QStringLiteral("domain-not-associated"), QStringLiteral("No AASA"))
            << QStringLiteral("No AASA") + teamIdAdvice;
        // The code decides here; the message "x" is ignored.
        QTest::newRow("platform cancelled")
            << platform(QStringLiteral("cancelled"), QStringLiteral("x"))
            << QStringLiteral("Passkey registration was cancelled");
        QTest::newRow("platform not supported")
            << platform(QStringLiteral("deviceNotSupported"))
            << QStringLiteral("Passkeys are not supported on this device");
        QTest::newRow("platform key time-out")
            << platform(QStringLiteral("ios-security-key-timeout")) << timedOut;
        // An unknown code with a message shows the trimmed message alone.
        QTest::newRow("platform message")
            << platform(QStringLiteral("E1"), QStringLiteral(" Broken "))
            << QStringLiteral("Broken");
        // The code is the same E1 as in the row before, so it is the words "Application
        // Identifier" that bring up the advice on signing. The original message follows in
        // brackets, without its trailing space.
        QTest::newRow("platform application identifier")
            << platform(QStringLiteral("E1"), QStringLiteral("Missing Application Identifier "))
            << QStringLiteral("Passkeys require a signed Kestrune build with Associated Domains. "
                              "Rebuild the macOS app (cmake --build build --target kestrune && "
                              "open build/src/kestrune.app), quit and reopen, or use password "
                              "sign-in instead. (Missing Application Identifier)");
        QTest::newRow("platform, no message")
            << platform(QStringLiteral("E9"))
            << QStringLiteral("Passkey registration failed (E9). Please try again.");
    }
    void registrationCeremonyFailures()
    {
        QFETCH(ErrorFactory, error);
        QFETCH(QString, message);
        Daemon d;
        d.associated();
        d.answer(QStringLiteral("/auth/passkey/register/options"),
                 Json{{"options", Json::object()}});
        // The factory is called here, so every row throws an exception object of its own.
        d.authenticator->ceremonyError = error();
        QCOMPARE(
            passkeyFailure(d.service.registerPasskey(QStringLiteral("t"), QStringLiteral("u1"))),
            message);
        // Association document and options, but no verify: a failed ceremony sends nothing more to
        // the daemon.
        QCOMPARE(d.server.requests().size(), 2);
    }

    // The whole sign-in, in two requests and with no association document before them. Neither
    // carries an Authorization header, as the token is what the sign-in is meant to obtain.
    void signIn()
    {
        Daemon d;
        const Json options{{"challenge", "c"}, {"rpId", "kestrune"}};
        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"options", options}});
        d.answer(QStringLiteral("/auth/passkey/login/verify"),
                 Json{{"verified", true}, {"auth_token", "daemon-token"}});

        // The leading space is deliberate: both requests must send the name exactly as it was
        // given.
        QCOMPARE(await(d.service.authenticateWithPasskey(QStringLiteral(" Alice"))),
                 QStringLiteral("daemon-token"));
        const QList<RecordedRequest> &requests = d.server.requests();
        QCOMPARE(requests.at(0).body, QByteArray(R"({"username":" Alice"})"));
        QVERIFY(!requests.at(0).hasHeader("Authorization"));
        QCOMPARE(
            requests.at(1).body,
            QByteArray(R"({"username":" Alice","response":{"id":"cred-1","type":"public-key"}})"));
        QVERIFY(!requests.at(1).hasHeader("Authorization"));
        QCOMPARE(json::compact(d.authenticator->optionsSeen.value(0)), json::compact(options));
    }

    // Outcomes that end in an empty result and not in an exception. A row sets either a ceremony
    // error or a verify reply; a row with neither stands for a verify reply with an empty body.
    void signInThatDoesNotComplete_data()
    {
        QTest::addColumn<ErrorFactory>("ceremonyError");
        QTest::addColumn<Json>("verifyReply");
        QTest::newRow("cancelled")
            << raise(PasskeyAuthenticatorException(Kind::cancelled)) << Json();
        QTest::newRow("no credentials")
            << raise(PasskeyAuthenticatorException(Kind::noCredentialsAvailable)) << Json();
        QTest::newRow("platform error")
            << raise(PlatformException(QStringLiteral("x"), std::nullopt)) << Json();
        // The token in this reply must be disregarded, because verification did not succeed.
        QTest::newRow("not verified")
            << ErrorFactory() << Json{{"verified", false}, {"auth_token", "t"}};
        // The text "true" is not the boolean true and must not pass for it.
        QTest::newRow("verified as text") << ErrorFactory() << Json{{"verified", "true"}};
        QTest::newRow("empty body") << ErrorFactory() << Json();
    }
    void signInThatDoesNotComplete()
    {
        QFETCH(ErrorFactory, ceremonyError);
        QFETCH(Json, verifyReply);
        Daemon d;
        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"options", Json::object()}});
        // An empty std::function converts to false, so rows without a ceremony error go on to
        // script the verify reply. With an error no reply is queued, since verify is not expected.
        if (ceremonyError)
            d.authenticator->ceremonyError = ceremonyError();
        else if (verifyReply.is_null())
            d.server.enqueue("POST", QStringLiteral("/api/v1/auth/passkey/login/verify"),
                             FakeReply::withStatus(200));
        else
            d.answer(QStringLiteral("/auth/passkey/login/verify"), verifyReply);
        QCOMPARE(await(d.service.authenticateWithPasskey(QStringLiteral("a"))), std::nullopt);
        // A failed ceremony stops after the options, hence one request; otherwise verify makes it
        // two.
        QCOMPARE(d.server.requests().size(), ceremonyError ? 1 : 2);
    }

    void signInFailures()
    {
        Daemon d;
        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"options", Json::object()}});
        // Verified but with an empty token is treated as a fault of the reply and throws, unlike
        // the outcomes above that merely give no token.
        d.answer(QStringLiteral("/auth/passkey/login/verify"),
                 Json{{"verified", true}, {"auth_token", ""}});
        QCOMPARE(passkeyFailure(d.service.authenticateWithPasskey(QStringLiteral("a"))),
                 QStringLiteral("Passkey verify did not return an auth token"));

        // The error comes with status 200 and must still be raised, just as the one with status
        // 401 below.
        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"error", "Unknown user"}});
        QCOMPARE(passkeyFailure(d.service.authenticateWithPasskey(QStringLiteral("a"))),
                 QStringLiteral("Unknown user"));

        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"options", Json::object()}});
        d.answer(QStringLiteral("/auth/passkey/login/verify"), Json{{"error", "Bad signature"}},
                 401);
        QCOMPARE(passkeyFailure(d.service.authenticateWithPasskey(QStringLiteral("a"))),
                 QStringLiteral("Bad signature"));

        // Errors other than the authenticator's and the platform's reach the caller.
        d.answer(QStringLiteral("/auth/passkey/login/options"), Json{{"options", Json::object()}});
        // A plain logic_error belongs to neither family that sign-in turns into an empty result,
        // so it must arrive with its type intact.
        d.authenticator->ceremonyError = std::make_exception_ptr(std::logic_error("bug"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 await(d.service.authenticateWithPasskey(QStringLiteral("a"))));
    }

    void signInWithTheDaemonDown()
    {
        QTcpServer probe;
        // The system picks a free port, and the listener is closed again before the sign-in, so
        // the connection to it is refused.
        probe.listen(QHostAddress::LocalHost);
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        auto authenticator = std::make_shared<FakePasskeyAuthenticator>();
        PasskeyAuthService service(createHttpClient(), authenticator, url);
        QCOMPARE(passkeyFailure(service.authenticateWithPasskey(QStringLiteral("a"))),
                 QStringLiteral("Kestrune runtime is not running. Wait a moment and try again."));
        // The options could not be fetched, so there was nothing to ask the authenticator.
        QVERIFY(authenticator->optionsSeen.isEmpty());
    }

    void platformSupportIsAskedOnce()
    {
        auto authenticator = std::make_shared<FakePasskeyAuthenticator>();
        // Resetting installs the authenticator and also forgets the cached answer. The changes to
        // the fake below therefore take effect only after another reset.
        PasskeyPlatform::resetForTesting(authenticator);
        QVERIFY(await(PasskeyPlatform::isSupported()));
        QVERIFY(await(PasskeyPlatform::isSupported()));
        // Two questions, but the authenticator was asked once.
        QCOMPARE(authenticator->availabilityCalls, 1);

        // Both reports are needed.
        authenticator->available = {true, false};
        // Asks for the second time in this test, now with one of the two reports negative.
        PasskeyPlatform::resetForTesting(authenticator);
        QVERIFY(!await(PasskeyPlatform::isSupported()));

        // After an error the answer stays false, even once the platform recovers.
        authenticator->availabilityError =
            std::make_exception_ptr(PlatformException(QStringLiteral("x"), std::nullopt));
        PasskeyPlatform::resetForTesting(authenticator);
        QVERIFY(!await(PasskeyPlatform::isSupported()));
        authenticator->availabilityError = nullptr;
        authenticator->available = {true, true};
        QVERIFY(!await(PasskeyPlatform::isSupported()));
        // One call after each of the three resets. The question after the recovery was answered
        // from the cache, or this would be 4.
        QCOMPARE(authenticator->availabilityCalls, 3);

        PasskeyAuthService service(createHttpClient(), authenticator,
                                   QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(!await(service.userHasPasskey(QStringLiteral("  "))));
        // The reset matters: the cached answer was still false, so a false result for a blank name
        // would prove nothing. Now support would be found, but the count stays at 3, which shows
        // that a blank name is turned away before the platform is asked.
        PasskeyPlatform::resetForTesting(authenticator);
        QVERIFY(!await(service.userHasPasskey(QString())));
        QCOMPARE(authenticator->availabilityCalls, 3);
        // Platform support and a name that is not blank are enough for true; no daemon was set up
        // to be asked about the account.
        QVERIFY(await(service.userHasPasskey(QStringLiteral("a"))));
    }

    void platformWordingNamesFingerprintAndSecurityKey()
    {
        QCOMPARE(BiometricsPlatform::featureName(), QStringLiteral("Fingerprint"));
        QCOMPARE(BiometricsPlatform::passkeyUnlockDescription(),
                 QStringLiteral("Create a passkey on your security key"));
        QCOMPARE(BiometricsPlatform::passkeySignInDescription(),
                 QStringLiteral("Use your security key to sign in."));
    }

    // Pairs errors with the text shown to the user. Known login errors show their own message,
    // others fall back to one general sentence, and an error wrapped in another is judged by what
    // is inside.
    void formatAuthError_data()
    {
        QTest::addColumn<ErrorFactory>("error");
        QTest::addColumn<QString>("text");
        const QString generic = QStringLiteral("Something went wrong. Please try again.");
        QTest::newRow("auth") << raise(RuntimeAuthException(QStringLiteral("A")))
                              << QStringLiteral("A");
        QTest::newRow("api") << raise(RuntimeApiException(QStringLiteral("B")))
                             << QStringLiteral("B");
        QTest::newRow("passkey") << raise(PasskeyAuthException(QStringLiteral("C")))
                                 << QStringLiteral("C");
        QTest::newRow("kiosk") << raise(KioskModeException(QStringLiteral("D")))
                               << QStringLiteral("D");
        // The message appears without the "Bad state: " prefix that the error's text form has.
        QTest::newRow("bad state")
            << raise(StateError(QStringLiteral("Missing runtime token for a")))
            << QStringLiteral("Missing runtime token for a");
        // A refused connection is explained in the user's terms, and the technical "refused" is
        // left out.
        QTest::newRow("http, refused")
            << raise(HttpClientException(HttpClientException::Kind::connectionError,
                                         QStringLiteral("refused")))
            << QStringLiteral("Kestrune runtime is not running. Wait a moment and try again.");
        // The error field of the response body is preferred to the exception's own text, "400".
        QTest::newRow("http, error text")
            << raise(HttpClientException(HttpClientException::Kind::badResponse,
                                         QStringLiteral("400"), 400, Json{{"error", "Nope"}}))
            << QStringLiteral("Nope");
        QTest::newRow("platform") << raise(PlatformException(QStringLiteral("c"),
                                                             QStringLiteral(" Hi ")))
                                  << QStringLiteral("Hi");
        // A message made of spaces counts as none.
        QTest::newRow("platform, blank")
            << raise(PlatformException(QStringLiteral("c"), QStringLiteral(" "))) << generic;
        // The thrown object is a bare QString and not an exception class; its text must not be
        // shown.
        QTest::newRow("plain text object")
            << ErrorFactory([] { return std::make_exception_ptr(QStringLiteral("oops")); })
            << generic;
        // One of the console's own errors, but not of a kind whose message is meant for the user.
        QTest::newRow("other console error")
            << raise(FormatException(QStringLiteral("x"))) << generic;
        // The outer Wrapper is an unknown type, so the text has to come from the exception nested
        // in it.
        QTest::newRow("nested auth") << ErrorFactory([] {
            return wrapped(std::make_exception_ptr(RuntimeAuthException(QStringLiteral("Inner"))));
        }) << QStringLiteral("Inner");
        // Two ProviderExceptions lie around the real error, so unwrapping has to go on past the
        // first layer.
        QTest::newRow("entry in error, twice") << ErrorFactory([] {
            return std::make_exception_ptr(
                ProviderException(std::make_exception_ptr(ProviderException(
                    std::make_exception_ptr(KioskModeException(QStringLiteral("K")))))));
        }) << QStringLiteral("K");
        // Unwrapping leads to a runtime_error, whose "x" is no text for users, so the general
        // sentence is used.
        QTest::newRow("nested plain") << ErrorFactory([] {
            return wrapped(std::make_exception_ptr(std::runtime_error("x")));
        }) << generic;
    }
    void formatAuthError()
    {
        QFETCH(ErrorFactory, error);
        QFETCH(QString, text);
        // The namespace is spelled out because the test method of the same name would otherwise
        // hide the function.
        QCOMPARE(kestrune::formatAuthError(error()), text);
    }
};

// Covers LocalAuthService, which reduces a biometric authenticator to plain yes or no answers. The
// nested fake has a switch for each answer and one that makes it throw; the single test flips them
// in turn, so every check depends on the switches set before it.
class TestLocalAuthService : public QObject
{
    Q_OBJECT

    class FakeBiometrics : public BiometricAuthenticator
    {
    public:
        bool supported = true;
        bool canCheck = true;
        bool passes = true;
        bool throws = false;
        // The text last passed to authenticate(), recorded before any failure.
        QString reason;
        // Counts both capability questions together, but not authenticate().
        int asked = 0;

        QCoro::Task<bool> isDeviceSupported() override
        {
            ++asked;
            if (throws)
                throw PlatformException(QStringLiteral("NotAvailable"), std::nullopt);
            co_return supported;
        }
        QCoro::Task<bool> canCheckBiometrics() override
        {
            ++asked;
            co_return canCheck;
        }
        QCoro::Task<bool> authenticate(QString text) override
        {
            reason = text;
            if (throws)
                throw PlatformException(QStringLiteral("LockedOut"), std::nullopt);
            co_return passes;
        }
    };

private Q_SLOTS:
    void answersWithoutFailing()
    {
        auto fake = std::make_shared<FakeBiometrics>();
        LocalAuthService service(fake);
        QVERIFY(await(service.canUseBiometrics()));
        QVERIFY(await(service.canUseBiometrics()));
        // Two calls with two questions each. The answer is not cached, so later changes to the
        // switches are noticed.
        QCOMPARE(fake->asked, 4);
        fake->canCheck = false;
        // One negative answer is enough, whichever of the two questions it belongs to.
        QVERIFY(!await(service.canUseBiometrics()));
        fake->canCheck = true;
        fake->supported = false;
        QVERIFY(!await(service.canUseBiometrics()));

        QVERIFY(await(service.authenticate(QStringLiteral("Unlock Kestrune as Alice"))));
        QCOMPARE(fake->reason, QStringLiteral("Unlock Kestrune as Alice"));
        fake->passes = false;
        QVERIFY(!await(service.authenticate(QStringLiteral("r"))));

        // From here the device check and the authentication throw. The caller must see false in
        // both cases and no exception.
        fake->throws = true;
        QVERIFY(!await(service.canUseBiometrics()));
        QVERIFY(!await(service.authenticate(QStringLiteral("r"))));
    }
};

KESTRUNE_TEST(TestPasskeyAuthService)
KESTRUNE_TEST(TestLocalAuthService)

#include "tst_passkey_auth_service.moc"
