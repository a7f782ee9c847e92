#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace kestrune {

/// A refusal of the page itself: shown as written, never through the account error texts.
struct AuthPageRefusal
{
    QString text;
};

/// What a sign-in form shows while it submits.
struct AuthSubmitState
{
    bool busy = false;
    QString errorText;
};

/// The submit path the sign-in pages share (login, kiosk mode, account creation): one at a
/// time, the error cleared, `body` run, then `succeeded` (the page navigates on) or the
/// failure's text on the page, while the page is still shown.
QCoro::Task<> submitAuthForm(QObject *page, AuthSubmitState &state, std::function<void()> changed,
                             std::function<void()> succeeded, std::function<QCoro::Task<>()> body);

} // namespace kestrune
