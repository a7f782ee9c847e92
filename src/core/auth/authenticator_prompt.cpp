/*
 * Holds the one prompt the interface draws and carries each PIN answer to the coroutine waiting
 * for it. askPin publishes the Pin stage and sleeps until pinAnswered fires, through submitPin,
 * cancel or a newer askPin. In the other waits cancel only emits cancelled, and the stage stays
 * until clear.
 */
#include "core/auth/authenticator_prompt.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QPointer>

#include <tuple>

namespace kestrune {

AuthenticatorPrompt::AuthenticatorPrompt(QObject *parent)
    : QObject(parent)
{}

AuthenticatorPrompt *AuthenticatorPrompt::instance()
{
    static AuthenticatorPrompt *prompt = [] {
        auto *p = new AuthenticatorPrompt(QCoreApplication::instance());
        return p;
    }();
    return prompt;
}

void AuthenticatorPrompt::set(Stage stage, QString title, QString message, QString error)
{
    m_stage = stage;
    m_title = std::move(title);
    m_message = std::move(message);
    m_error = std::move(error);
    emit changed();
}

QCoro::Task<std::optional<QString>> AuthenticatorPrompt::askPin(QString message, QString error)
{
    // Ends an older request before its stage and texts are overwritten.
    if (m_stage == Pin)
        emit pinAnswered(false, QString());
    QPointer<AuthenticatorPrompt> self(this);
    set(Pin, QStringLiteral("Enter your security key's PIN"), std::move(message), std::move(error));
    auto answered = qCoro(this, &AuthenticatorPrompt::pinAnswered);
    const auto answer = co_await answered;
    const bool submitted = std::get<0>(answer);
    QString pin = std::get<1>(answer);
    // The object may be gone after the wait, or the stage may have moved on; only a PIN request
    // still open is closed.
    if (self && m_stage == Pin)
        set(Idle, {}, {}, {});
    if (!submitted)
        co_return std::nullopt;
    co_return pin;
}

void AuthenticatorPrompt::showWaiting(Stage stage, QString title, QString message)
{
    set(stage, std::move(title), std::move(message), {});
}

void AuthenticatorPrompt::clear()
{
    if (m_stage != Idle)
        set(Idle, {}, {}, {});
}

void AuthenticatorPrompt::submitPin(const QString &pin)
{
    // A late answer, after the request closed, is dropped.
    if (m_stage != Pin)
        return;
    emit pinAnswered(true, pin);
}

void AuthenticatorPrompt::cancel()
{
    const Stage stage = m_stage;
    if (stage == Idle)
        return;
    if (stage == Pin)
        emit pinAnswered(false, QString());
    else
        emit cancelled();
}

} // namespace kestrune
