/*
 * Reads and rewrites the account list as one whole JSON file. Queries go through listUsers, which
 * reads the text with readListText and decodes it, so they see what is on disk at that moment.
 * Changes go through update, which takes the lock file, reads, applies the change and lets
 * saveUsers write the list back. Failures while reading or decoding are turned into
 * UserRegistryException, so that the message names the file.
 */
#include "core/auth/user_registry.h"

#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

#include <QLockFile>

namespace kestrune {

QCoro::Task<QString> UserRegistry::filePath()
{
    return AppFiles::kestruneSupportPath(QStringLiteral("users.json"));
}

// The two-argument arg() fills both places in one pass, so a path that happens to contain "%2" is
// not altered by the cause.
UserRegistryException::UserRegistryException(const QString &path, const QString &cause)
    : KestruneException(QStringLiteral("The account list \"%1\" cannot be read: %2. It was left "
                                       "as it is: repair it or restore it from a backup, then "
                                       "retry.")
                            .arg(path, cause))
{}

namespace {

// The longest time tryLock may block the calling thread before update gives up.
constexpr int lockWaitMs = 5000;

// Adds no path to its errors: faults in the JSON or in an account pass through to the callers,
// which know the file and wrap them. The lenient empty result for anything but an array suits
// reading; update rules that case out before it calls this.
QList<LocalUserAccount> decodeAccounts(const QString &text)
{
    QList<LocalUserAccount> accounts;
    const Json decoded = json::parse(text);
    if (!decoded.is_array())
        return accounts;
    for (const Json &element : decoded) {
        if (element.is_object())
            accounts.append(LocalUserAccount::fromJson(element));
    }
    return accounts;
}

// The system's own text is optional; where present it follows in brackets, as in "cannot open
// (Permission denied)".
QString causeOf(const FileSystemException &error)
{
    return error.osError()
               ? error.message() + QStringLiteral(" (") + *error.osError() + QLatin1Char(')')
               : error.message();
}

/// The file's text; a fault in it is reported with its cause, never repaired or replaced on
/// the user's behalf (the file holds every account).
QCoro::Task<std::optional<QString>> readListText(QString path)
{
    try {
        std::optional<QString> text =
            co_await appfiles::readStringAtMost(path, appfiles::maxSmallFileBytes);
        // A list written before it was kept private is tightened on its first read.
        if (text)
            appfiles::restrictToOwner(path);
        // An empty optional passes through as it is, so callers can tell a missing file from an
        // empty one.
        co_return text;
    } catch (const FileSystemException &error) {
        throw UserRegistryException(path, causeOf(error));
    } catch (const KestruneException &error) {
        throw UserRegistryException(path, error.message());
    }
}

} // namespace

QCoro::Task<QList<LocalUserAccount>> UserRegistry::listUsers() const
{
    const QString path = co_await filePath();
    const std::optional<QString> text = co_await readListText(path);
    if (!text)
        co_return QList<LocalUserAccount>{};
    try {
        QList<LocalUserAccount> accounts = decodeAccounts(*text);
        co_return accounts;
    } catch (const KestruneException &error) {
        throw UserRegistryException(path, error.message());
    }
}

// Takes no lock itself. A read-change-write sequence belongs in update, which holds the lock
// around this call; a direct call replaces whatever another process has just written.
QCoro::Task<> UserRegistry::saveUsers(QList<LocalUserAccount> accounts) const
{
    // Starts as an array so that an empty list is written as "[]", a form update accepts on its
    // next read.
    Json list = Json::array();
    for (const LocalUserAccount &account : accounts)
        list.push_back(account.toJson());
    const QString path = co_await filePath();
    const QString text = json::compact(list) + QLatin1Char('\n');
    co_await appfiles::writeOwnerOnlyString(path, text);
}

QCoro::Task<> UserRegistry::update(std::function<void(QList<LocalUserAccount> &)> change) const
{
    const QString path = co_await filePath();
    // Another process changing the list between our read and our write would lose its
    // account, or ours.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Zero turns off the rule that a lock is stale after a certain age, so a slow holder doesn't
    // lose it. QLockFile can still recognise a lock left by a process that has ended.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(lockWaitMs)) {
        throw UserRegistryException(path, lock.error() == QLockFile::LockFailedError
                                              ? QStringLiteral("another process holds its lock")
                                              : QStringLiteral("its lock file cannot be created"));
    }
    const std::optional<QString> text = co_await readListText(path);
    QList<LocalUserAccount> accounts;
    // A missing or blank file counts as an empty list, so the first account can be added to it.
    if (text && !text->trimmed().isEmpty()) {
        try {
            // Written back whole: anything but a list would be replaced by one.
            if (!json::parse(*text).is_array())
                throw FormatException(QStringLiteral("the text is not a JSON list"));
            accounts = decodeAccounts(*text);
        } catch (const KestruneException &error) {
            throw UserRegistryException(path, error.message());
        }
    }
    // Runs before anything is written: if it throws, the file stays as it was and the lock is
    // released.
    change(accounts);
    // The lock lives in this frame, so it is held until the write has finished.
    co_await saveUsers(std::move(accounts));
}

QCoro::Task<> UserRegistry::upsertUser(LocalUserAccount account) const
{
    // The account is captured by value, so the change owns its data while update is suspended.
    std::function<void(QList<LocalUserAccount> &)> change =
        [account](QList<LocalUserAccount> &accounts) {
            auto it = std::find_if(accounts.begin(), accounts.end(),
                                   [&](const LocalUserAccount &s) { return s.id == account.id; });
            if (it != accounts.end())
                *it = account;
            else
                accounts.append(account);
        };
    auto task = update(std::move(change));
    co_await task;
}

QCoro::Task<> UserRegistry::removeUser(QString id) const
{
    std::function<void(QList<LocalUserAccount> &)> change =
        [id](QList<LocalUserAccount> &accounts) {
            // An unknown id removes nothing, but the list is still written back.
            accounts.removeIf([&](const LocalUserAccount &a) { return a.id == id; });
        };
    auto task = update(std::move(change));
    co_await task;
}

// A file that cannot be read or parsed throws here instead of giving false. The migration relies
// on this, or it would take a damaged list for a new install.
QCoro::Task<bool> UserRegistry::hasUsers() const
{
    const QList<LocalUserAccount> accounts = co_await listUsers();
    co_return !accounts.isEmpty();
}

QCoro::Task<std::optional<LocalUserAccount>> UserRegistry::findByUsername(QString username) const
{
    // The given name " Ann " finds a stored "ANN"; the stored name is lower-cased but not trimmed.
    const QString key = username.trimmed().toLower();
    const QList<LocalUserAccount> accounts = co_await listUsers();
    for (const LocalUserAccount &account : accounts) {
        if (account.username.toLower() == key) {
            // The loop variable refers into a list that ends with this coroutine, so the caller
            // gets a copy.
            std::optional<LocalUserAccount> found = account;
            co_return found;
        }
    }
    co_return std::nullopt;
}

} // namespace kestrune
