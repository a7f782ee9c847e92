/*
 * Runs passkey registration and sign-in through PasskeyAuthService and Fido2PasskeyAuthenticator
 * against a software security key and a real test daemon. One daemon serves the whole class, while
 * init() registers a fresh account before each test function and data row, and the account's id,
 * token and name are what the ceremonies then use. The tests steer two sides at once: the key's
 * state, through SoftFido2Authenticator, and the user's answers, through the shared
 * AuthenticatorPrompt. Since that prompt is a single object for the process, cleanup() clears it
 * between tests. Refusals, cancels and removals are told apart by the exact message or by an empty
 * token.
 */
#include "await.h"
#include "seeded_daemon.h"
#include "soft_fido2_authenticator.h"
#include "test_main.h"

#include "core/auth/authenticator_prompt.h"
#include "core/auth/fido2_passkey_authenticator.h"
#include "core/auth/passkey_auth_service.h"
#include "core/common/errors.h"
#include "core/runtime/http_client.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QUuid>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The PIN the software key is given; tests enter "0000" where they need a wrong one.
const QString pin = QStringLiteral("4821");

/// Answers the prompt's PIN requests from a list, as the user would: a null entry cancels.
/// Records what each request showed.
class PinAnswers : public QObject
{
public:
    // Only one of these should be alive at a time, because every live object answers the same
    // shared prompt. Tests that need several lists put each in its own block.
    explicit PinAnswers(QStringList answers)
        : m_answers(std::move(answers))
    {
        // With this object as the context, the connection ends when it is destroyed, so a later
        // list is not mixed with an earlier one.
        connect(AuthenticatorPrompt::instance(), &AuthenticatorPrompt::changed, this, [this] {
            AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance();
            if (prompt->stage() != AuthenticatorPrompt::Pin)
                return;
            // Noted before the answer goes out, so the list holds one entry per PIN request and
            // its size is the number of requests. The first request of a ceremony has an empty
            // error.
            errors << prompt->error();
            // An exhausted list also gives a null string, so a request nobody planned for is
            // cancelled instead of leaving the ceremony waiting.
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            // The answer waits for the next turn of the event loop. Given directly, it would call
            // back into the prompt while the prompt is still emitting changed().
            QTimer::singleShot(0, prompt, [prompt, answer] {
                if (answer.isNull())
                    prompt->cancel();
                else
                    prompt->submitPin(answer);
            });
        });
    }

    // The error text shown with each PIN request, in order.
    QStringList errors;

private:
    QStringList m_answers;
};

// Polls the condition for up to ten seconds and keeps the event loop running meanwhile, which
// pending coroutines need to make progress.
template<typename F> bool waitFor(F condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true just as the time ran out still
    // counts.
    return condition();
}

} // namespace

/// The passkey ceremonies through libfido2 against a software security key, with the test
/// daemon as the relying party checking the attestation and the assertion.
class TestFido2PasskeyAuthenticator : public QObject
{
    Q_OBJECT

    std::unique_ptr<SeededDaemon> m_daemon;
    QString m_url;
    QString m_userId;
    QString m_token;
    QString m_username;

    // The key is taken by reference, so what a test changes on it after this call is what the
    // authenticator meets.
    std::shared_ptr<Fido2PasskeyAuthenticator> authenticatorFor(SoftFido2Authenticator &key)
    {
        return std::make_shared<Fido2PasskeyAuthenticator>(key.source());
    }

    PasskeyAuthService serviceFor(SoftFido2Authenticator &key)
    {
        return PasskeyAuthService(createHttpClient(), authenticatorFor(key), m_url);
    }

    /// A new account on the daemon for each test, so passkeys of one do not meet another's.
    void newAccount()
    {
        // The id is a plain UUID, and its first eight characters make the user name, for example
        // "user-1b9d6bcd".
        m_userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_username = QStringLiteral("user-") + m_userId.left(8);
        HttpRequest request;
        request.method = "POST";
        request.url = m_url + QStringLiteral("/api/v1/auth/register");
        // The request is authorised by the daemon's seeded token. The account's own token travels
        // in the body as auth_token and is the one registerPasskey() is later given.
        request.headers = {{"Authorization", "Bearer " + SeededDaemon::token().toUtf8()}};
        request.json = Json{{"id", json::ss(m_userId)},
                            {"username", json::ss(m_username)},
                            {"display_name", "Operator"},
                            {"auth_token", json::ss(m_token)}};
        const HttpResponse response = await(createHttpClient()->send(request));
        // A failed check returns from this helper alone, but as init() is the caller, Qt Test then
        // skips the test function.
        QCOMPARE(response.statusCode, 200);
    }

    // Asks the daemon whose token this is. An answer without an id comes back as an empty string,
    // which matches no account.
    QString signedInUser(const QString &token)
    {
        HttpRequest request;
        request.url = m_url + QStringLiteral("/api/v1/auth/me");
        request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
        const HttpResponse response = await(createHttpClient()->send(request));
        return json::qs(response.body.value("id", std::string()));
    }

private slots:
    // The environment variable has to be set before start(), and the address that start() yields
    // is the base of every request in the class.
    void initTestCase()
    {
        // The daemon serves its association document only with a team identifier.
        qputenv("KESTRUNE_APPLE_TEAM_ID", "TEAM000001");
        m_daemon = std::make_unique<SeededDaemon>(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
        m_url = await(m_daemon->start());
    }

    void init() { newAccount(); }

    void cleanup() { AuthenticatorPrompt::instance()->clear(); }

    void registersAndSignsInThroughTheDaemon_data()
    {
        QTest::addColumn<bool>("builtInVerification");
        QTest::addColumn<int>("pinRequests");
        // Registration and sign-in each ask for the PIN once, hence two requests. A key that
        // verifies the user itself needs none.
        QTest::newRow("PIN") << false << 2;
        QTest::newRow("built-in verification") << true << 0;
    }

    void registersAndSignsInThroughTheDaemon()
    {
        QFETCH(bool, builtInVerification);
        QFETCH(int, pinRequests);
        SoftFido2Authenticator key;
        key.setPin(pin);
        key.setBuiltInVerification(builtInVerification);
        // One answer more than the PIN row needs up to the count below. A surplus request is thus
        // answered and shows up as a wrong count, not as a cancelled ceremony.
        PinAnswers answers({pin, pin, pin});
        PasskeyAuthService service = serviceFor(key);

        await(service.registerPasskey(m_token, m_userId));
        QCOMPARE(key.credentialCount(), 1);
        const std::optional<QString> token = await(service.authenticateWithPasskey(m_username));
        QVERIFY(token && !token->isEmpty());
        // A token that is merely present proves little, so the daemon is asked which account it
        // opens.
        QCOMPARE(signedInUser(*token), m_userId);
        QCOMPARE(answers.errors.size(), pinRequests);
        QCOMPARE(AuthenticatorPrompt::instance()->stage(), AuthenticatorPrompt::Idle);

        // The daemon excludes the account's passkey, so the key refuses to make a second one.
        try {
            await(service.registerPasskey(m_token, m_userId));
            QFAIL("a second passkey on the same key must be refused");
        } catch (const PasskeyAuthException &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("This security key already holds a passkey for this account."));
        }
        // Still the one from the first registration: the refusal left nothing new on the key.
        QCOMPARE(key.credentialCount(), 1);
    }

    void aWrongPinIsAskedAgainAndACancelStops()
    {
        SoftFido2Authenticator key;
        key.setPin(pin);
        PasskeyAuthService service = serviceFor(key);
        {
            // The wrong PIN leads to a second request, which carries the error text, and the right
            // one then completes the registration.
            PinAnswers answers({QStringLiteral("0000"), pin});
            await(service.registerPasskey(m_token, m_userId));
            QCOMPARE(answers.errors,
                     QStringList({QString(), QStringLiteral("Wrong PIN. Try again.")}));
            // The wrong entry cost one try, 8 down to 7, and the right PIN set the counter back to
            // 8.
            QCOMPARE(key.pinRetries(), 8);
        }
        {
            // Here the second request is cancelled, so the count stays at 7. A cancelled sign-in
            // gives an empty result, whereas a cancelled registration, as in the next block,
            // throws.
            PinAnswers answers({QStringLiteral("0000"), QString()});
            const std::optional<QString> token = await(service.authenticateWithPasskey(m_username));
            QVERIFY(!token);
            QCOMPARE(key.pinRetries(), 7);
        }
        {
            PinAnswers answers({QString()});
            try {
                await(service.registerPasskey(m_token, m_userId));
                QFAIL("a cancelled PIN request must fail the registration");
            } catch (const PasskeyAuthException &error) {
                QCOMPARE(error.message(), QStringLiteral("Passkey registration was cancelled"));
            }
        }
    }

    void theTouchPromptWaitsAndCancels()
    {
        SoftFido2Authenticator key;
        key.setBuiltInVerification(true);
        key.setWaitForTouch(true);
        PasskeyAuthService service = serviceFor(key);
        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance();

        bool done = false;
        std::exception_ptr failure;
        // Started with detach() and not awaited, because the test has to act while the ceremony is
        // still pending. The callback gets a null pointer when the task succeeds.
        detach(service.registerPasskey(m_token, m_userId), [&](std::exception_ptr e) {
            failure = e;
            done = true;
        });
        // The key has to be waiting before the prompt is examined; checked earlier, the stage
        // might not have changed yet.
        QVERIFY(waitFor([&] { return key.isWaitingForTouch(); }));
        QCOMPARE(prompt->stage(), AuthenticatorPrompt::Touch);
        QCOMPARE(prompt->title(), QStringLiteral("Touch your security key"));
        prompt->cancel();
        QVERIFY(waitFor([&] { return done; }));
        try {
            // The failure arrived as a stored exception, so it is thrown again here to be matched
            // by type and message.
            std::rethrow_exception(failure);
        } catch (const PasskeyAuthException &error) {
            QCOMPARE(error.message(), QStringLiteral("Passkey registration was cancelled"));
        }
        QCOMPARE(key.credentialCount(), 0);

        // Touched, the same ceremony completes.
        done = false;
        failure = nullptr;
        // The wrapper has no captures and takes its arguments by value, so they are copied into
        // the coroutine frame. Captures would belong to the temporary lambda, which is gone before
        // the suspended coroutine resumes.
        detach(
            [](PasskeyAuthService s, QString token, QString id, bool *flag) -> QCoro::Task<> {
                co_await s.registerPasskey(token, id);
                *flag = true;
            }(service, m_token, m_userId, &done),
            [&](std::exception_ptr e) {
                failure = e;
                done = true;
            });
        QVERIFY(waitFor([&] { return key.isWaitingForTouch(); }));
        // Sent once the key reports that it is waiting, so the touch belongs to this ceremony.
        key.touch();
        QVERIFY(waitFor([&] { return done; }));
        QVERIFY(!failure);
        QCOMPARE(prompt->stage(), AuthenticatorPrompt::Idle);
    }

    void aKeyRemovedMidCeremonyFails()
    {
        SoftFido2Authenticator key;
        key.setBuiltInVerification(true);
        PasskeyAuthService service = serviceFor(key);
        // Armed before the call, so the key disappears once the registration is already under way.
        // That gives a different message from a key that was absent from the start.
        key.removeDuringNextCeremony();
        try {
            await(service.registerPasskey(m_token, m_userId));
            QFAIL("a removed key must fail the registration");
        } catch (const PasskeyAuthException &error) {
            QCOMPARE(error.message(), QStringLiteral("The security key stopped answering. Check "
                                                     "that it is plugged in and try again."));
        }
        // A failed ceremony must take its prompt down as well.
        QCOMPARE(AuthenticatorPrompt::instance()->stage(), AuthenticatorPrompt::Idle);

        // Plugged in again, it registers; pulled out during sign-in, the sign-in gives none.
        key.setPresent(true);
        await(service.registerPasskey(m_token, m_userId));
        // The removal has to be armed again, and after the registration, so that it hits the
        // sign-in. There the failure is an empty result and not an exception.
        key.removeDuringNextCeremony();
        QVERIFY(!await(service.authenticateWithPasskey(m_username)));
    }

    void withoutAKeyPasskeysAreUnavailable()
    {
        SoftFido2Authenticator key;
        key.setPresent(false);
        auto authenticator = authenticatorFor(key);
        const PasskeyAvailability availability = await(authenticator->availability());
        QVERIFY(!availability.hasPasskeySupport);
        // PasskeyPlatform holds its authenticator statically, so the test installs its own and
        // takes it out again afterwards. Left in place, it would answer for later tests.
        PasskeyPlatform::resetForTesting(authenticator);
        QVERIFY(!await(PasskeyPlatform::isSupported()));
        PasskeyPlatform::resetForTesting(nullptr);

        PasskeyAuthService service(createHttpClient(), authenticator, m_url);
        // Sign-in reports a missing key as no token, while registration explains it in a message.
        QVERIFY(!await(service.authenticateWithPasskey(m_username)));
        try {
            await(service.registerPasskey(m_token, m_userId));
            QFAIL("registration without a key must fail");
        } catch (const PasskeyAuthException &error) {
            QCOMPARE(error.message(), QStringLiteral("No security key found. Plug in your "
                                                     "security key and try again."));
        }

        key.setPresent(true);
        // The same authenticator object notices the key coming back, so it does not hold on to its
        // earlier answer.
        QVERIFY(await(authenticator->availability()).hasPasskeySupport);
    }

    void malformedOptionsFailBeforeTheKeyIsAsked()
    {
        SoftFido2Authenticator key;
        auto authenticator = authenticatorFor(key);
        // The space and the exclamation mark in the user id lie outside the base64url alphabet,
        // while the challenge "abc" decodes. The extra braces around the algorithm make it a list
        // with one object.
        const Json options = {{"rp", {{"id", "localhost"}}},
                              {"user", {{"id", "not base64url!"}, {"name", "a"}}},
                              {"challenge", "abc"},
                              {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}}}};
        try {
            // Called on the authenticator itself, so the test sees the kind of its exception and
            // not the text the service makes of it.
            await(authenticator->registerCredential(options));
            QFAIL("malformed options must fail");
        } catch (const PasskeyAuthenticatorException &error) {
            QCOMPARE(error.kind(), PasskeyAuthenticatorException::Kind::malformedBase64url);
        }
        QCOMPARE(key.credentialCount(), 0);
    }
};

KESTRUNE_TEST(TestFido2PasskeyAuthenticator)

#include "tst_fido2_passkey_authenticator.moc"
