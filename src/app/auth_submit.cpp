/*
 * Runs one form submission from busy to done, turning whatever body throws into text for the page.
 */
#include "app/auth_submit.h"

#include "app/auth_page_backend.h"

#include <QPointer>

namespace kestrune {

QCoro::Task<> submitAuthForm(QObject *page, AuthSubmitState &state, std::function<void()> changed,
                             std::function<void()> succeeded, std::function<QCoro::Task<>()> body)
{
    if (state.busy)
        co_return;
    // `state` belongs to the page: touched only while the page exists.
    const QPointer<QObject> self(page);
    AuthSubmitState *const shown = &state;
    shown->busy = true;
    shown->errorText.clear();
    changed();
    QString failure;
    try {
        co_await body();
        // Being inside the try, an exception from succeeded also becomes the page's error. The
        // call may destroy the page too, hence the second check of self below.
        if (self)
            succeeded();
    } catch (const AuthPageRefusal &refusal) {
        failure = refusal.text;
    } catch (...) {
        failure = authErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    shown->errorText = failure;
    shown->busy = false;
    changed();
}

} // namespace kestrune
