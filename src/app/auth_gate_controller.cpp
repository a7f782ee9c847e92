/*
 * Works out what the login page opens with. start() clears the last outcome and launches
 * resolveEntry(), which prepares the accounts through the installed backend, fills either m_setup
 * or m_users and emits changed() so that the page reads the getters again. A failure fills
 * m_errorText instead, and that text is also what lets start() run again.
 */
#include "app/auth_gate_controller.h"

#include "app/auth_page_backend.h"
#include "core/common/async.h"

#include <QPointer>

namespace kestrune {

QVariantMap accountToVariant(const LocalUserAccount &account)
{
    return {{QStringLiteral("id"), account.id},
            {QStringLiteral("username"), account.username},
            {QStringLiteral("displayName"), account.displayName},
            {QStringLiteral("imagePath"), account.imagePath.value_or(QString())},
            {QStringLiteral("biometricsEnabled"), account.biometricsEnabled}};
}

QVariantMap AuthGateController::setupAccount() const
{
    return m_setup ? accountToVariant(*m_setup) : QVariantMap();
}

QVariantList AuthGateController::users() const
{
    QVariantList list;
    for (const auto &user : m_users)
        list << accountToVariant(user);
    return list;
}

void AuthGateController::start()
{
    // The text is cleared below, so a second call during a retry returns here too.
    if (m_started && m_errorText.isEmpty())
        return;
    m_started = true;
    m_errorText.clear();
    m_loaded = false;
    emit changed();
    detach(resolveEntry());
}

QCoro::Task<> AuthGateController::resolveEntry()
{
    QPointer<AuthGateController> self(this);
    const AuthPageBackend &backend = authPageBackend();
    try {
        co_await backend.migrateLegacyInstallIfNeeded();
        co_await backend.syncWithRuntime();
        const QList<LocalUserAccount> users = co_await backend.listUsers();
        std::optional<LocalUserAccount> setup;
        // The first account in list order with neither password nor PIN wins. If A has a PIN and B
        // and C have nothing, the loop stops at B: m_setup becomes B and m_users is emptied.
        for (const auto &user : users) {
            const bool password = co_await backend.hasPassword(user.id);
            const bool pin = co_await backend.hasPin(user.id);
            if (!password && !pin) {
                setup = user;
                break;
            }
        }
        // The controller may have been destroyed during an await; up to here only locals were
        // touched.
        if (!self)
            co_return;
        if (setup) {
            m_setup = setup;
            m_users.clear();
        } else {
            m_setup.reset();
            m_users = users;
        }
        m_loaded = true;
        emit changed();
    } catch (...) {
        if (!self)
            co_return;
        // A failed preparation must not leave a blank page: show why, with a retry.
        m_errorText = authErrorText(std::current_exception());
        emit changed();
    }
}

} // namespace kestrune
