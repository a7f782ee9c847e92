/*
 * Checks a fingerprint through fprintd with D-Bus calls that suspend a coroutine instead of
 * blocking. The three public checks start from defaultDevice, where an empty path means there is
 * no reader to use, and D-Bus errors turn into false. A verification runs in a fixed order: claim
 * the reader, listen for status, start, wait for VerifyWatch to end, stop, release.
 */
#include "core/auth/fprintd_biometric_authenticator.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace kestrune {

namespace {

const QString service = QStringLiteral("net.reactivated.Fprint");
const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
/// The user the console runs as.
const QString currentUser;

/// Calls a method and waits for its reply without blocking the event loop; a D-Bus error
/// comes back as an error message.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method,
                               QVariantList arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The limit is 10000 milliseconds; a reply that has not come by then is reported as an error
    // message, which failed() catches.
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, 10000));
    // A call can be finished already, for example when it failed at once. Waiting for the signal
    // only while the call is pending avoids waiting for one that has gone by.
    if (!watcher.isFinished()) {
        auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await finished;
    }
    QDBusMessage reply = watcher.reply();
    co_return reply;
}

bool failed(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

/// Follows one verification: VerifyStatus signals, the time-out and the prompt's cancel all
/// end it once.
class VerifyWatch : public QObject
{
    Q_OBJECT
public:
    // A time-out counts as NoMatch, a cancel or a failed start as Stopped. authenticate only tells
    // Matched from the rest.
    enum Outcome { Matched, NoMatch, Stopped };

    bool isEnded() const { return m_ended; }
    Outcome outcome() const { return m_outcome; }

    // The first outcome wins: a match that arrives after the time-out changes nothing. Both fields
    // are set before the signal, so whoever it wakes reads the final outcome.
    void end(Outcome outcome)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_outcome = outcome;
        emit ended();
    }

signals:
    void ended();
    void retry(const QString &result);

public slots:
    // Called by name through SLOT, so the signature must stay in step with the strings in
    // authenticate. A match ends the watch whatever done says; another result ends it only when
    // done is true. So "verify-swipe-too-short" with false asks for a retry, and "verify-no-match"
    // with true gives NoMatch.
    void onStatus(const QString &result, bool done)
    {
        if (result == QLatin1String("verify-match"))
            end(Matched);
        else if (done)
            end(NoMatch);
        else
            emit retry(result);
    }

private:
    bool m_ended = false;
    // Starting from Stopped means a watch that has not ended can't be read as a match.
    Outcome m_outcome = Stopped;
};

QString retryText(const QString &result)
{
    if (result == QLatin1String("verify-swipe-too-short"))
        return QStringLiteral("Swipe too short. Try again.");
    if (result == QLatin1String("verify-finger-not-centered"))
        return QStringLiteral("Center your finger on the reader and try again.");
    if (result == QLatin1String("verify-remove-and-retry"))
        return QStringLiteral("Lift your finger and try again.");
    return QStringLiteral("The reader could not read your finger. Try again.");
}

} // namespace

FprintdBiometricAuthenticator::FprintdBiometricAuthenticator(
    QDBusConnection bus, AuthenticatorPrompt *prompt, std::chrono::milliseconds verifyTimeout)
    : m_bus(std::move(bus))
    , m_prompt(prompt)
    , m_verifyTimeout(verifyTimeout)
{}

QCoro::Task<QString> FprintdBiometricAuthenticator::defaultDevice()
{
    if (!m_bus.isConnected())
        co_return QString();
    const QDBusConnection bus = m_bus;
    const QString method = QStringLiteral("GetDefaultDevice");
    const QDBusMessage reply = co_await call(bus, managerPath, managerInterface, method);
    if (failed(reply) || reply.arguments().isEmpty())
        co_return QString();
    // An argument that is not an object path converts to an empty one, which callers treat as no
    // reader.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    co_return path;
}

QCoro::Task<bool> FprintdBiometricAuthenticator::isDeviceSupported()
{
    const QString device = co_await defaultDevice();
    co_return !device.isEmpty();
}

QCoro::Task<bool> FprintdBiometricAuthenticator::canCheckBiometrics()
{
    // Members are read before the first suspension, here and in authenticate, so the code after it
    // works on local copies alone.
    const QDBusConnection bus = m_bus;
    const QString device = co_await defaultDevice();
    if (device.isEmpty())
        co_return false;
    const QVariantList arguments{currentUser};
    const QString method = QStringLiteral("ListEnrolledFingers");
    const QDBusMessage reply = co_await call(bus, device, deviceInterface, method, arguments);
    if (failed(reply) || reply.arguments().isEmpty())
        co_return false;
    co_return !reply.arguments().constFirst().toStringList().isEmpty();
}

QCoro::Task<bool> FprintdBiometricAuthenticator::authenticate(QString reason)
{
    // A copy is needed for connect and disconnect as well, since both must act on the same
    // connection.
    QDBusConnection bus = m_bus;
    QPointer<AuthenticatorPrompt> prompt = m_prompt;
    const std::chrono::milliseconds timeout = m_verifyTimeout;
    const QString device = co_await defaultDevice();
    if (device.isEmpty())
        co_return false;
    const QVariantList claimArguments{currentUser};
    const QString claim = QStringLiteral("Claim");
    // Nothing is held when the claim fails, so returning here needs no release. After this point
    // every path has to run down to Release, so an early co_return below would leave the reader
    // claimed.
    const QDBusMessage claimed = co_await call(bus, device, deviceInterface, claim, claimArguments);
    if (failed(claimed))
        co_return false;

    // The watch lives in the coroutine frame and so outlasts each suspension. It is connected
    // before VerifyStart so that a status sent right after the start is not missed.
    VerifyWatch watch;
    bus.connect(service, device, deviceInterface, QStringLiteral("VerifyStatus"), &watch,
                SLOT(onStatus(QString, bool)));
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &watch,
                     [&watch] { watch.end(VerifyWatch::NoMatch); });
    if (prompt) {
        prompt->showWaiting(AuthenticatorPrompt::Fingerprint,
                            QStringLiteral("Scan your fingerprint"), reason);
        QObject::connect(prompt, &AuthenticatorPrompt::cancelled, &watch,
                         [&watch] { watch.end(VerifyWatch::Stopped); });
        QObject::connect(
            &watch, &VerifyWatch::retry, prompt, [prompt, reason](const QString &result) {
                // The prompt may be gone by the time a retry comes. The hint goes on its own line
                // under the reason, and the waiting state is shown again in full.
                if (prompt)
                    prompt->showWaiting(AuthenticatorPrompt::Fingerprint,
                                        QStringLiteral("Scan your fingerprint"),
                                        reason + QStringLiteral("\n") + retryText(result));
            });
    }

    const QVariantList verifyArguments{QStringLiteral("any")};
    const QString verifyStart = QStringLiteral("VerifyStart");
    const QDBusMessage started =
        co_await call(bus, device, deviceInterface, verifyStart, verifyArguments);
    if (failed(started))
        watch.end(VerifyWatch::Stopped);
    // A status or a cancel can end the watch while VerifyStart is still awaited. Its ended signal
    // has then already fired, and with the timer not yet running, awaiting it would hang. Starting
    // the timer here also keeps the time spent on the calls out of the time allowed for the
    // finger.
    if (!watch.isEnded()) {
        timer.start(timeout);
        auto ended = qCoro(&watch, &VerifyWatch::ended);
        co_await ended;
    }
    // Timer, status signal and prompt are shut down before the closing calls suspend again, so the
    // user does not see a waiting prompt while the reader is released.
    timer.stop();
    bus.disconnect(service, device, deviceInterface, QStringLiteral("VerifyStatus"), &watch,
                   SLOT(onStatus(QString, bool)));
    if (prompt)
        prompt->clear();
    const bool matched = watch.outcome() == VerifyWatch::Matched;

    // The reader stays claimed until released, whatever the outcome.
    if (!failed(started)) {
        // Only a verification that started is stopped, and that comes before the release. Both
        // replies are ignored because the result is already settled in matched.
        const QString verifyStop = QStringLiteral("VerifyStop");
        const QDBusMessage stopped = co_await call(bus, device, deviceInterface, verifyStop);
        Q_UNUSED(stopped);
    }
    const QString release = QStringLiteral("Release");
    const QDBusMessage released = co_await call(bus, device, deviceInterface, release);
    Q_UNUSED(released);
    co_return matched;
}

} // namespace kestrune

#include "fprintd_biometric_authenticator.moc"
