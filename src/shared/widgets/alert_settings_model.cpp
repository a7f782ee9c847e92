/*
 * Connects the alert settings chips to the two stored context sets through a replaceable set of
 * functions. A tap runs a toggle as a detached task; the stored set then changes, the subscription
 * calls reload, and changed tells QML to read the chips again. The backend is one shared object,
 * and it has to be set before a model is constructed, because the model subscribes only once, in
 * its constructor.
 */
#include "shared/widgets/alert_settings_model.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/services/alert_contexts.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QPointer>

namespace kestrune {

namespace {

AlertSettingsBackend &storage()
{
    // Until a backend is set its functions are empty, which is why the model tests each one before
    // calling it.
    static AlertSettingsBackend backend;
    return backend;
}

} // namespace

AlertSettingsBackend AlertSettingsBackend::fromContainer(Container &container)
{
    // The functions below keep this bare pointer, so the container must outlive every copy of the
    // backend.
    Container *c = &container;
    AlertSettingsBackend b;
    b.visibility = [c] { return c->read(alertVisibilityContextsProvider); };
    b.notifications = [c] { return c->read(alertNotificationContextsProvider); };
    // The context is taken by value so that the coroutine holds its own copy while it is
    // suspended.
    b.toggleVisibility = [c](QString context) -> QCoro::Task<> {
        auto notifier = c->notifier(alertVisibilityContextsProvider);
        co_await notifier->toggle(context);
    };
    b.toggleNotification = [c](QString context) -> QCoro::Task<> {
        auto notifier = c->notifier(alertNotificationContextsProvider);
        co_await notifier->toggle(context);
    };
    b.listen = [c](std::function<void()> onChange) -> std::shared_ptr<void> {
        // Both subscriptions live in one vector. shared_ptr<void> remembers how to destroy it, so
        // releasing the last copy ends both.
        auto subscriptions = std::make_shared<std::vector<Subscription>>();
        subscriptions->push_back(c->listen(alertVisibilityContextsProvider,
                                           [onChange](const QStringList &) { onChange(); }));
        subscriptions->push_back(c->listen(alertNotificationContextsProvider,
                                           [onChange](const QStringList &) { onChange(); }));
        return subscriptions;
    };
    return b;
}

void setAlertSettingsBackend(AlertSettingsBackend backend)
{
    storage() = std::move(backend);
}

const AlertSettingsBackend &alertSettingsBackend()
{
    return storage();
}

AlertSettingsModel::AlertSettingsModel(QObject *parent)
    : QObject(parent)
{
    const AlertSettingsBackend &backend = alertSettingsBackend();
    if (backend.listen) {
        QPointer<AlertSettingsModel> self(this);
        m_subscription = backend.listen([self] {
            if (self)
                self->reload();
        });
    }
    // Comes after the subscription, so a change made in between is not missed.
    reload();
}

void AlertSettingsModel::reload()
{
    const AlertSettingsBackend &backend = alertSettingsBackend();
    // Both sets are read into locals first; if the second read throws, the members still hold a
    // matching pair.
    QStringList visibility;
    QStringList notifications;
    try {
        if (backend.visibility)
            visibility = backend.visibility();
        if (backend.notifications)
            notifications = backend.notifications();
    } catch (...) {
        // Without a signed-in user there are no sets to show.
        return;
    }
    // The lists compare in order, so the same contexts in another order also count as a change.
    if (visibility == m_visibility && notifications == m_notifications)
        return;
    m_visibility = visibility;
    m_notifications = notifications;
    emit changed();
}

void AlertSettingsModel::run(const std::function<QCoro::Task<>(QString)> &toggle,
                             const QString &context)
{
    if (!toggle)
        return;
    // The toggle may finish after the flyout has closed and the model is gone; its error is then
    // dropped.
    QPointer<AlertSettingsModel> self(this);
    detach(toggle(context), [self](std::exception_ptr error) {
        // The set stays as stored; say why the chip did not change.
        if (self)
            KestruneMessenger::instance()->showSnackBar(errorText(error));
    });
}

void AlertSettingsModel::toggleVisibility(const QString &context)
{
    run(alertSettingsBackend().toggleVisibility, context);
}

void AlertSettingsModel::toggleNotification(const QString &context)
{
    run(alertSettingsBackend().toggleNotification, context);
}

} // namespace kestrune
