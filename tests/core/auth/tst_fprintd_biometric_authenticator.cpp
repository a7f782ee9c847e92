/*
 * Checks fingerprint unlock through LocalAuthService and FprintdBiometricAuthenticator against a
 * mock of the fprintd D-Bus service. A private dbus-daemon lives for the whole class, and
 * startMock() replaces the mock on it whenever a test needs a reader that behaves differently. The
 * mock writes the calls it receives to a log, which is how the tests see that the reader was
 * claimed and given back. What the user would see is read from the shared AuthenticatorPrompt.
 */
#include "await.h"
#include "test_main.h"

#include "core/auth/authenticator_prompt.h"
#include "core/auth/fprintd_biometric_authenticator.h"
#include "core/auth/local_auth_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// dbusmock is a Debian package for the system's Python, whatever python3 comes first on PATH.
const QString python = QStringLiteral("/usr/bin/python3");

// Asks the process to end, and kills it if it is still there after five seconds. Calling it on a
// process that was not started, or has already ended, does nothing.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

/// Fingerprint unlock over fprintd, played by python-dbusmock on a private bus of the test's
/// own.
class TestFprintdBiometricAuthenticator : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_mock;
    // Address of the private bus, read from dbus-daemon's output and handed to both the mock and
    // the test's own connection.
    QString m_address;
    QTemporaryDir m_dir;
    // The mock's call log. startMock() deletes it first, so it covers the current mock alone.
    QString m_log;

    // Qt keeps connections by name: the first call connects, and later calls with the same name
    // return that connection until cleanupTestCase() disconnects it.
    QDBusConnection connection()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("fprintd-test"));
    }

    /// Starts the stand-in with the given template parameters and waits until it owns its name.
    bool startMock(const QByteArray &parameters)
    {
        // The previous mock has to go first, as it would still own the service name and the wait
        // below would succeed at once.
        stop(m_mock);
        QFile::remove(m_log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With --session, dbusmock goes to the bus this variable names. Without it the mock would
        // land on the desktop's session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        // Python's errors pass through to the test output, which helps when the mock does not come
        // up.
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                              QStringLiteral("--session"), QStringLiteral("--template"),
                              QStringLiteral(KESTRUNE_FPRINTD_TEMPLATE), QStringLiteral("-l"),
                              m_log, QStringLiteral("-p"), QString::fromUtf8(parameters)});
        QDBusConnection bus = connection();
        QDeadlineTimer deadline(15000);
        // Gives up after 15 seconds, or as soon as the mock process ends, for example because the
        // module is not installed.
        while (!deadline.hasExpired() && m_mock.state() != QProcess::NotRunning) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("net.reactivated.Fprint")))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // A log that does not exist reads as an empty string, in which no call will be found.
    QString calls() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The check is limited to 500 milliseconds, which keeps the time-out row short.
    LocalAuthService service()
    {
        return LocalAuthService(std::make_shared<FprintdBiometricAuthenticator>(
            connection(), AuthenticatorPrompt::instance(), std::chrono::milliseconds(500)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("calls.log"));
        // With --nofork the daemon stays a child of the test, so stop() can end it. The address
        // goes to file descriptor 1, the standard output that is read below.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        QVERIFY2(m_bus.waitForStarted(5000), "dbus-daemon is needed (package dbus)");
        QDeadlineTimer deadline(10000);
        // Waits for a complete line, so that a partly written address is not taken.
        while (!m_bus.canReadLine() && !deadline.hasExpired())
            m_bus.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        QVERIFY(connection().isConnected());
    }

    void cleanupTestCase()
    {
        // The bus goes last: the mock and the test's connection both depend on it.
        stop(m_mock);
        QDBusConnection::disconnectFromBus(QStringLiteral("fprintd-test"));
        stop(m_bus);
    }

    void verifiesAndReleasesTheReader_data()
    {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("passes");
        // An empty object leaves the template at its defaults, which must describe a reader with
        // an enrolled finger and a matching scan.
        QTest::newRow("match") << QByteArray(R"({})") << true << true;
        // Each status is a pair of the result and whether the check is done. The retry carries
        // false, so the check goes on to the match that follows.
        QTest::newRow("retry, then match")
            << QByteArray(R"({"statuses": [["verify-retry-scan", false], ["verify-match", true]]})")
            << true << true;
        // From here on the reader is usable but the check does not pass, so the two expectations
        // differ.
        QTest::newRow("no match") << QByteArray(R"({"statuses": [["verify-no-match", true]]})")
                                  << true << false;
        QTest::newRow("reader unplugged")
            << QByteArray(R"({"statuses": [["verify-disconnected", true]]})") << true << false;
        // No status is sent, so the authenticator's own 500 millisecond limit has to end the
        // check.
        QTest::newRow("time-out") << QByteArray(R"({"statuses": []})") << true << false;
    }

    void verifiesAndReleasesTheReader()
    {
        QFETCH(QByteArray, parameters);
        QFETCH(bool, usable);
        QFETCH(bool, passes);
        QVERIFY(startMock(parameters));
        LocalAuthService local = service();
        QCOMPARE(await(local.canUseBiometrics()), usable);

        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance();
        QStringList shown;
        // The prompt is back to idle by the time the result arrives, so its messages are collected
        // while it changes.
        const auto watching = connect(prompt, &AuthenticatorPrompt::changed, this, [&] {
            if (prompt->stage() == AuthenticatorPrompt::Fingerprint)
                shown << prompt->message();
        });
        QCOMPARE(await(local.authenticate(QStringLiteral("Unlock Kestrune as Ada"))), passes);
        // The lambda refers to locals of this function but is tied to the test object, which
        // outlives them, so it has to be disconnected here.
        disconnect(watching);
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first(), QStringLiteral("Unlock Kestrune as Ada"));
        QCOMPARE(prompt->stage(), AuthenticatorPrompt::Idle);

        // Whatever the outcome, the reader is claimed, verified, stopped and released in turn.
        const QString log = calls();
        // A call missing from the log has index -1. Claim must be at 0 or later and the rest
        // strictly after one another, so any missing call breaks the chain.
        const qsizetype claim = log.indexOf(QLatin1String("Claim"));
        const qsizetype start = log.indexOf(QLatin1String("VerifyStart"));
        const qsizetype stopped = log.indexOf(QLatin1String("VerifyStop"));
        const qsizetype release = log.indexOf(QLatin1String("Release"));
        QVERIFY2(claim >= 0 && claim < start && start < stopped && stopped < release,
                 qPrintable(log));
    }

    void cancellingThePromptStopsTheCheck()
    {
        QVERIFY(startMock(R"({"statuses": []})"));
        // The limit is 30 seconds while the test waits 10, so the running time-out cannot be what
        // ends the check; the cancel has to.
        auto authenticator = std::make_shared<FprintdBiometricAuthenticator>(
            connection(), AuthenticatorPrompt::instance(), std::chrono::seconds(30));
        AuthenticatorPrompt *prompt = AuthenticatorPrompt::instance();
        const auto cancelling = connect(prompt, &AuthenticatorPrompt::changed, this, [prompt] {
            // The cancel comes 50 milliseconds after the fingerprint stage appears, when the check
            // is already under way.
            if (prompt->stage() == AuthenticatorPrompt::Fingerprint)
                QTimer::singleShot(50, prompt, &AuthenticatorPrompt::cancel);
        });
        QVERIFY(!await(authenticator->authenticate(QStringLiteral("Unlock")),
                       std::chrono::seconds(10)));
        disconnect(cancelling);
        // A cancelled check must still give the reader back.
        QVERIFY(calls().contains(QLatin1String("Release")));
    }

    void withoutAReaderOrPrintsNothingIsOffered_data()
    {
        QTest::addColumn<QByteArray>("parameters");
        QTest::newRow("no reader") << QByteArray(R"({"device": false})");
        QTest::newRow("no enrolled finger") << QByteArray(R"({"fingers": []})");
        // Empty parameters mean that no mock runs at all, so the service name has no owner on the
        // bus.
        QTest::newRow("no fprintd") << QByteArray();
    }

    void withoutAReaderOrPrintsNothingIsOffered()
    {
        QFETCH(QByteArray, parameters);
        if (parameters.isEmpty()) {
            // A mock from an earlier test may still be running and would answer in place of the
            // absent service.
            stop(m_mock);
            QFile::remove(m_log);
        } else {
            QVERIFY(startMock(parameters));
        }
        LocalAuthService local = service();
        QVERIFY(!await(local.canUseBiometrics()));
        // Asking anyway is answered with false, not with an exception, and leaves no prompt
        // behind.
        QVERIFY(!await(local.authenticate(QStringLiteral("Unlock Kestrune as Ada"))));
        QCOMPARE(AuthenticatorPrompt::instance()->stage(), AuthenticatorPrompt::Idle);
    }
};

KESTRUNE_TEST(TestFprintdBiometricAuthenticator)

#include "tst_fprintd_biometric_authenticator.moc"
