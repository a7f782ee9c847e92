/*
 * Stores secrets in the system keychain through two layers. QtKeychainStore creates one QtKeychain
 * job per call, lets JobRun start it and wait for it, and turns failures into PlatformException.
 * KeychainKestruneSecureStorage wraps such a store and swallows the failures that
 * isRecoverableSecureStorageError accepts, passing the others on. A read through the outer layer
 * can therefore give none either because nothing is stored or because the keychain could not be
 * used just then.
 */
#include "core/storage/secure_storage.h"

#include "core/common/errors.h"

#include <QDebug>
#include <QMetaObject>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kestrune {

KestruneSecureStorage::~KestruneSecureStorage() = default;

SecretServiceUnavailableException::SecretServiceUnavailableException(const QString &cause)
    : PlatformException(
          QStringLiteral("NoBackendAvailable"),
          QStringLiteral("No keyring is running to keep passwords and tokens safe. Kestrune "
                         "stores them only in a Secret Service keyring, such as GNOME Keyring "
                         "or KWallet: install one (for example the gnome-keyring package), "
                         "make sure it starts with your desktop session, then try again. "
                         "(Details: %1)")
              .arg(cause))
{}

QString SecretServiceUnavailableException::textForm() const
{
    return platformMessage().value_or(message());
}

bool SecretServiceUnavailableException::matches(const QString &code, const QString &message)
{
    // The code settles it whatever the text says; the text is searched only for failures reported
    // under another code.
    if (code == QLatin1String("NoBackendAvailable"))
        return true;
    // The texts of QtKeychain and of libsecret (GLib's D-Bus connection) when there is no
    // session bus or nobody on it owns the Secret Service name.
    static const char *const markers[] = {
        "dbus-launch",
        "autolaunch",
        "d-bus is not running",
        "no keyring daemon",
        "no keychain service available",
        "org.freedesktop.secrets",
        "could not connect",
    };
    // The text is lowered once, so markers must be written in lower case or they can never match.
    // "Could not connect: no such file" matches through "could not connect".
    const QString lower = message.toLower();
    for (const char *marker : markers) {
        if (lower.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

bool isRecoverableSecureStorageError(const PlatformException &error)
{
    // The codes built by errorCode are plain names without digits, so for failures from
    // QtKeychainStore the message check below decides. The code check serves stores that put a
    // number in the code.
    const QString &code = error.code();
    if (code.contains(QLatin1String("-128")) || code.contains(QLatin1String("-34018")))
        return true;
    const std::optional<QString> &message = error.platformMessage();
    if (!message)
        return false;
    return message->contains(QLatin1String("-34018")) ||
           message->toLower().contains(QLatin1String("user canceled"));
}

KeychainKestruneSecureStorage::KeychainKestruneSecureStorage()
    : m_platform(std::make_shared<QtKeychainStore>())
{}

// The store must not be null, since read, write and remove call through it unchecked.
KeychainKestruneSecureStorage::KeychainKestruneSecureStorage(
    std::shared_ptr<KestruneSecureStorage> platform)
    : m_platform(std::move(platform))
{}

KeychainKestruneSecureStorage::~KeychainKestruneSecureStorage() = default;

QCoro::Task<std::optional<QString>> KeychainKestruneSecureStorage::read(QString key)
{
    // The coroutine's own reference keeps the store alive while it is suspended, even if this
    // object is destroyed meanwhile. Nothing after the await touches a member.
    auto platform = m_platform;
    try {
        co_return co_await platform->read(key);
    } catch (const PlatformException &error) {
        // The bare throw rethrows the original object, so a SecretServiceUnavailableException
        // keeps its type for the caller.
        if (!isRecoverableSecureStorageError(error))
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<> KeychainKestruneSecureStorage::write(QString key, QString value)
{
    auto platform = m_platform;
    try {
        // The value is moved because it is not needed again, but the key is passed as a copy: the
        // warning below still names it.
        co_await platform->write(key, std::move(value));
    } catch (const PlatformException &error) {
        if (!isRecoverableSecureStorageError(error))
            throw;
        // Names the key only: the value may be a secret.
        qWarning().noquote() << QStringLiteral(
                                    "KestruneSecureStorage: keychain write skipped for \"%1\" "
                                    "(%2: %3)")
                                    .arg(key, error.code(),
                                         error.platformMessage().value_or(QStringLiteral("null")));
    }
}

QCoro::Task<> KeychainKestruneSecureStorage::remove(QString key)
{
    auto platform = m_platform;
    try {
        co_await platform->remove(key);
    } catch (const PlatformException &error) {
        if (!isRecoverableSecureStorageError(error))
            throw;
    }
}

namespace {

QString errorCode(QKeychain::Error error)
{
    // With no default case, the compiler can warn when QtKeychain gains an error that is not
    // listed; at run time such a value reads as "OtherError".
    switch (error) {
    case QKeychain::NoError:
        return QStringLiteral("NoError");
    case QKeychain::EntryNotFound:
        return QStringLiteral("EntryNotFound");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("CouldNotDeleteEntry");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("AccessDeniedByUser");
    case QKeychain::AccessDenied:
        return QStringLiteral("AccessDenied");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("NoBackendAvailable");
    case QKeychain::NotImplemented:
        return QStringLiteral("NotImplemented");
    case QKeychain::OtherError:
        break;
    }
    return QStringLiteral("OtherError");
}

[[noreturn]] void throwPlatformError(const QKeychain::Job &job)
{
    // These names are part of the error rules: SecretServiceUnavailableException::matches compares
    // the code with "NoBackendAvailable".
    const QString code = errorCode(job.error());
    const QString text = job.errorString();
    // Checked first so that a missing keyring gets the helpful message. An empty library text
    // falls back to the code, which gives "(Details: NoBackendAvailable)".
    if (SecretServiceUnavailableException::matches(code, text))
        throw SecretServiceUnavailableException(text.isEmpty() ? code : text);
    throw PlatformException(code, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

/// Owns one keychain job. QtKeychain's own auto-delete posts a deferred delete right after
/// `finished`, which can beat QCoro's queued resumption; so the job is deleted here once
/// finished, and handed back to auto-delete when abandoned while still running.
class JobRun
{
public:
    explicit JobRun(QKeychain::Job *job, const QString &key)
        : m_job(job)
    {
        m_job->setAutoDelete(false);
        m_job->setInsecureFallback(false);
        m_job->setKey(key);
    }
    // A copy would give the job two owners, each disposing of it.
    JobRun(const JobRun &) = delete;
    JobRun &operator=(const JobRun &) = delete;
    ~JobRun()
    {
        if (m_finished)
            m_job->deleteLater();
        else
            m_job->setAutoDelete(true);
    }

    QCoro::Task<> run()
    {
        // Started from the event loop so the connection below exists before any result.
        QMetaObject::invokeMethod(m_job, &QKeychain::Job::start, Qt::QueuedConnection);
        co_await qCoro(m_job, &QKeychain::Job::finished);
        // Reached only on resumption: if the coroutine is destroyed while waiting, this stays
        // false and the destructor leaves the running job to delete itself.
        m_finished = true;
    }

private:
    QKeychain::Job *m_job;
    bool m_finished = false;
};

} // namespace

// Entries are filed under this name together with the key, so changing it would make everything
// already stored unreachable.
const QString QtKeychainStore::serviceName = QStringLiteral("Kestrune");

QCoro::Task<std::optional<QString>> QtKeychainStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName);
    JobRun run(job, key);
    co_await run.run();
    // Must come before the general check, or reading a key that was never written would throw.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throwPlatformError(*job);
    // The text is handed to the result before the destructor of run schedules the job's deletion,
    // so job is still valid here.
    co_return job->textData();
}

QCoro::Task<> QtKeychainStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName);
    JobRun run(job, key);
    // The job needs its text before run() queues the start.
    job->setTextData(value);
    co_await run.run();
    if (job->error() != QKeychain::NoError)
        throwPlatformError(*job);
}

QCoro::Task<> QtKeychainStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName);
    JobRun run(job, key);
    co_await run.run();
    // Accepting a missing entry makes removal repeatable: a second remove of the same key succeeds
    // too.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwPlatformError(*job);
}

std::shared_ptr<KestruneSecureStorage> createKestruneSecureStorage()
{
    // Neither layer caches a value, so separate instances cannot disagree about what is stored.
    return std::make_shared<KeychainKestruneSecureStorage>();
}

} // namespace kestrune
