#include "core/auth/user_registry.h"

#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"

namespace kestrune {

QCoro::Task<QString> UserRegistry::filePath()
{
    return AppFiles::kestruneSupportPath(QStringLiteral("users.json"));
}

QCoro::Task<QList<LocalUserAccount>> UserRegistry::listUsers() const
{
    const QString path = co_await filePath();
    const std::optional<QString> text = co_await appfiles::readString(path);
    QList<LocalUserAccount> accounts;
    if (!text)
        co_return accounts;
    const Json decoded = json::parse(*text);
    if (!decoded.is_array())
        co_return accounts;
    for (const Json &element : decoded) {
        if (element.is_object())
            accounts.append(LocalUserAccount::fromJson(element));
    }
    co_return accounts;
}

QCoro::Task<> UserRegistry::saveUsers(QList<LocalUserAccount> accounts) const
{
    Json list = Json::array();
    for (const LocalUserAccount &account : accounts)
        list.push_back(account.toJson());
    const QString path = co_await filePath();
    const QString text = json::compact(list) + QLatin1Char('\n');
    co_await appfiles::writeString(path, text);
}

QCoro::Task<> UserRegistry::upsertUser(LocalUserAccount account) const
{
    QList<LocalUserAccount> accounts = co_await listUsers();
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&](const LocalUserAccount &stored) { return stored.id == account.id; });
    if (it != accounts.end())
        *it = account;
    else
        accounts.append(account);
    co_await saveUsers(std::move(accounts));
}

QCoro::Task<bool> UserRegistry::hasUsers() const
{
    const QList<LocalUserAccount> accounts = co_await listUsers();
    co_return !accounts.isEmpty();
}

QCoro::Task<std::optional<LocalUserAccount>> UserRegistry::findByUsername(QString username) const
{
    const QString key = username.trimmed().toLower();
    const QList<LocalUserAccount> accounts = co_await listUsers();
    for (const LocalUserAccount &account : accounts) {
        if (account.username.toLower() == key) {
            std::optional<LocalUserAccount> found = account;
            co_return found;
        }
    }
    co_return std::nullopt;
}

} // namespace kestrune
