#pragma once

#include "core/auth/local_user_account.h"
#include "core/common/errors.h"
#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// "users.json" exists but cannot be read as the account list. The message names the file and
/// the cause, for the page to show as it is; the file itself is left untouched.
class UserRegistryException : public KestruneException
{
public:
    UserRegistryException(const QString &path, const QString &cause);
};

/// The local accounts, kept in "users.json" of the data directory in the order they were
/// first stored. Holds no state: every operation reads the file again.
class UserRegistry
{
public:
    /// The accounts in file order; a missing file, or JSON that is not an array, gives none.
    /// Elements that are not objects are skipped. A file that cannot be read, text that is not
    /// JSON, or an object that LocalUserAccount::fromJson refuses fails the call with a
    /// UserRegistryException.
    QCoro::Task<QList<LocalUserAccount>> listUsers() const;
    /// Replaces the file with the accounts (compact JSON and a newline, written atomically).
    QCoro::Task<> saveUsers(QList<LocalUserAccount> accounts) const;
    /// Reads the list, applies `change` and writes it back, all under a lock file beside
    /// "users.json", so that another process's change in between is never lost. A file that
    /// is there but is not an account list fails with UserRegistryException and stays as is.
    QCoro::Task<> update(std::function<void(QList<LocalUserAccount> &)> change) const;
    /// Replaces the first account with the same id in place, or appends the account (through
    /// update).
    QCoro::Task<> upsertUser(LocalUserAccount account) const;
    /// Drops every account with the id (through update).
    QCoro::Task<> removeUser(QString id) const;
    QCoro::Task<bool> hasUsers() const;
    /// The first account whose stored name, lower-cased, equals the given name trimmed and
    /// lower-cased.
    QCoro::Task<std::optional<LocalUserAccount>> findByUsername(QString username) const;

    /// The path of "users.json".
    static QCoro::Task<QString> filePath();
};

inline const Provider<std::shared_ptr<UserRegistry>> userRegistryProvider{
    "userRegistryProvider", [](Ref &) { return std::make_shared<UserRegistry>(); }};

} // namespace kestrune
