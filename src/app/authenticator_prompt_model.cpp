/*
 * Gives QML a view of the process-wide AuthenticatorPrompt without keeping any state of its own.
 * Getters read the prompt on each call, its changed signal is passed on as the notifier of all the
 * properties, and the user's PIN or cancellation goes straight back to it.
 */
#include "authenticator_prompt_model.h"

#include "core/auth/authenticator_prompt.h"

#include <QJSEngine>

namespace kestrune {

AuthenticatorPromptModel::AuthenticatorPromptModel(QObject *parent)
    : QObject(parent)
{
    connect(AuthenticatorPrompt::instance(), &AuthenticatorPrompt::changed, this,
            &AuthenticatorPromptModel::changed);
}

AuthenticatorPromptModel *AuthenticatorPromptModel::create(QQmlEngine *, QJSEngine *)
{
    // One object serves every engine that asks. C++ ownership keeps an engine from deleting it
    // while this static pointer still refers to it.
    static AuthenticatorPromptModel *model = new AuthenticatorPromptModel;
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

bool AuthenticatorPromptModel::active() const
{
    // Any stage but Idle counts, so asksPin() implies active().
    return AuthenticatorPrompt::instance()->stage() != AuthenticatorPrompt::Idle;
}

bool AuthenticatorPromptModel::asksPin() const
{
    return AuthenticatorPrompt::instance()->stage() == AuthenticatorPrompt::Pin;
}

QString AuthenticatorPromptModel::title() const
{
    return AuthenticatorPrompt::instance()->title();
}

QString AuthenticatorPromptModel::message() const
{
    return AuthenticatorPrompt::instance()->message();
}

QString AuthenticatorPromptModel::error() const
{
    return AuthenticatorPrompt::instance()->error();
}

QString AuthenticatorPromptModel::iconName() const
{
    switch (AuthenticatorPrompt::instance()->stage()) {
    case AuthenticatorPrompt::Pin:
        return QStringLiteral("pin");
    case AuthenticatorPrompt::Touch:
        return QStringLiteral("key");
    case AuthenticatorPrompt::Fingerprint:
        return QStringLiteral("fingerprint");
    // Idle has no icon and yields an empty string. With no default label, compilers can warn when
    // a new stage is not handled here.
    case AuthenticatorPrompt::Idle:
        break;
    }
    return {};
}

void AuthenticatorPromptModel::submitPin(const QString &pin)
{
    AuthenticatorPrompt::instance()->submitPin(pin);
}

void AuthenticatorPromptModel::cancel()
{
    AuthenticatorPrompt::instance()->cancel();
}

} // namespace kestrune
