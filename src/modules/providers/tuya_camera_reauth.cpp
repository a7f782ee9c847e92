/*
 * Renews a Tuya sign-in from a camera view: it finds or asks for the user code, requests a QR
 * session, shows the code and polls until the login is confirmed. The timer, the modal and the
 * detached polls share one ReauthWait, and whichever ends it first decides the result that
 * reconnectTuyaViaQr is waiting for. After a confirmed login the connection is synchronised and
 * the stream health checked before the wait ends. The outside effects go through TuyaReauthHooks,
 * and the view is held by a QPointer because it can vanish during a wait.
 */
#include "modules/providers/tuya_camera_reauth.h"

#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/session/runtime_connection_notifier.h"
#include "shared/widgets/kestrune_messenger.h"
#include "shared/widgets/qr_scan_modal_handle.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace kestrune {

namespace {

const QString qrInstruction =
    QStringLiteral("Scan with Smart Life or Tuya Smart (+ \u2192 Scan), then confirm login.");

/// One QR sign-in wait: it ends once, with a flag or a failure.
struct ReauthWait
{
    // True while the sign-in is still open. Polls and signal handlers test it and do nothing once
    // it is false, which can be well before the wait has ended.
    bool active = false;
    bool ended = false;
    bool result = false;
    std::exception_ptr error;
    /// The program closes the modal itself (a poll), so its closing is no Cancel.
    bool closingByProgram = false;
    // Both pointers are non-owning. The timer's connections hold the shared wait, so owning
    // pointers here would form a cycle.
    QPointer<QrScanModalHandle> modal;
    QPointer<QTimer> timer;
    detail::SharedCompletion done;

    // Clears active before the timer goes: its destroyed handler would otherwise take the deletion
    // for a vanished view and end the wait with false.
    void stop()
    {
        active = false;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    void closeModal()
    {
        // Set before dismiss, because the closed signal may arrive during that call and must not
        // count as Cancel.
        closingByProgram = true;
        if (modal)
            modal->dismiss();
    }
    void end(bool value, std::exception_ptr failure = {})
    {
        // The first end wins; later calls change neither the result nor the error.
        if (ended)
            return;
        ended = true;
        stop();
        result = value;
        error = failure;
        // Last, so that the waiting coroutine finds result and error already stored when it
        // resumes.
        done.complete();
    }
};

// One timer tick. Arguments are taken by value because the task is detached and outlives the
// handler that started it. Ticks do not wait for each other, so several polls can be under way;
// the check of active after the answer lets only the first conclusive one go on.
QCoro::Task<> pollOnce(std::shared_ptr<ReauthWait> wait, TuyaReauthHooks hooks,
                       QPointer<QQuickItem> context, RuntimeConfig config, QString sessionId)
{
    if (!wait->active)
        co_return;
    const auto service = hooks.service;
    TuyaLoginPollResult answer;
    try {
        answer = co_await service->pollLogin(config, sessionId);
    } catch (const RuntimeApiException &) {
        if (!wait->active)
            co_return;
        wait->stop();
        wait->closeModal();
        wait->end(false, std::current_exception());
        co_return;
    } catch (...) {
        // A poll that failed otherwise is tried again at the next tick.
        co_return;
    }
    if (!wait->active)
        co_return;
    if (!context) {
        wait->end(false);
        co_return;
    }
    if (!answer.success) {
        // The modal closes as soon as discovery is reported, but the wait stays active and the
        // next ticks keep polling until success.
        if (answer.isDiscovering())
            wait->closeModal();
        co_return;
    }
    // From here the wait is inactive but not ended: no further poll or modal signal can interfere,
    // and every path below must call end, or the caller would wait forever.
    wait->stop();
    wait->closeModal();
    try {
        // The connection is synchronised before the cached status is dropped and the streams are
        // checked, so both follow the new login.
        co_await hooks.sync(config);
        if (hooks.invalidateStatus)
            hooks.invalidateStatus();
        if (!context) {
            wait->end(false);
            co_return;
        }
        const TuyaStreamHealth health = co_await service->checkStreamHealth(config);
        // A skipped check counts as success: ok false with skipped true still gives true.
        wait->end(health.ok || health.skipped);
    } catch (...) {
        wait->end(false, std::current_exception());
    }
}

void reauthSnack(const TuyaReauthHooks &hooks, const QString &text, int durationMs = 4000)
{
    if (hooks.showSnackBar)
        hooks.showSnackBar(text, durationMs);
}

// This and the next two helpers are plain functions taking the pointer as a parameter, so it is
// copied into the coroutine frame. A coroutine lambda would depend on its closure, held by the
// hooks, staying alive.
QCoro::Task<RuntimeConfig> loadConfigFrom(Container *c)
{
    const auto store = c->read(runtimeConfigStoreProvider);
    co_return co_await store->load();
}

QCoro::Task<std::optional<TuyaAuthStatus>> statusFrom(Container *c)
{
    co_return co_await c->future(tuyaAuthStatusProvider);
}

QCoro::Task<> syncWith(Container *c, RuntimeConfig config)
{
    const auto notifier = c->notifier(runtimeConnectionProvider);
    co_await notifier->sync(config);
}

} // namespace

bool cameraStreamErrorNeedsTuyaReauth(const QString &errorText)
{
    static const char *const phrases[] = {"app param is invalid",
                                          "smart life session",
                                          "scan the qr code again",
                                          "tuya session expired or is invalid",
                                          "tuya provider is not configured",
                                          "not_configured"};
    // The phrases are matched in lower case, so new ones must be written that way: "Error:
    // NOT_CONFIGURED" is lowered and matches "not_configured".
    const QString lower = errorText.toLower();
    for (const char *phrase : phrases) {
        if (lower.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

TuyaReauthHooks TuyaReauthHooks::fromContainer(Container &container)
{
    // The hooks keep this raw pointer, so the container must outlive every copy of them, including
    // those held by detached polls.
    Container *c = &container;
    TuyaReauthHooks hooks;
    hooks.loadConfig = [c] { return loadConfigFrom(c); };
    hooks.currentStatus = [c] { return statusFrom(c); };
    hooks.service = std::make_shared<TuyaAuthService>();
    hooks.sync = [c](RuntimeConfig config) { return syncWith(c, config); };
    hooks.invalidateStatus = [c] { c->invalidate(tuyaAuthStatusProvider); };
    hooks.promptUserCode = &promptTuyaUserCode;
    hooks.showQrModal = [](QQuickItem *context, QString payload, QString instruction) {
        return QrScanModalHandle::show(context, payload, instruction);
    };
    hooks.showSnackBar = [](QString text, int durationMs) {
        KestruneMessenger::instance()->showSnackBar(text, durationMs);
    };
    return hooks;
}

QCoro::Task<bool> reconnectTuyaViaQr(QQuickItem *context, Container &container)
{
    TuyaReauthHooks hooks = TuyaReauthHooks::fromContainer(container);
    co_return co_await reconnectTuyaViaQr(context, std::move(hooks));
}

QCoro::Task<bool> reconnectTuyaViaQr(QQuickItem *contextItem, TuyaReauthHooks hooks)
{
    // Wrapped before the first wait; the raw pointer must not be used after one, since the view
    // may have been destroyed.
    QPointer<QQuickItem> context(contextItem);
    const RuntimeConfig config = co_await hooks.loadConfig();
    if (!config.isConfigured())
        co_return false;
    const auto service = hooks.service;

    QString code;
    try {
        const std::optional<TuyaAuthStatus> status = co_await hooks.currentStatus();
        // A code from the current link is reused, so the operator is asked only when there is none
        // or it is blank.
        if (status && status->userCode)
            code = status->userCode->trimmed();
    } catch (...) {
        // No readable link: the operator types the code.
    }
    if (code.isEmpty() && context && hooks.promptUserCode) {
        QQuickItem *promptContext = context.data();
        const std::optional<QString> typed = co_await hooks.promptUserCode(promptContext);
        code = typed.value_or(QString()).trimmed();
    }
    // A cancelled prompt and a blank entry both arrive here as an empty code and end without a
    // message.
    if (code.isEmpty())
        co_return false;

    TuyaQrSession login;
    try {
        login = co_await service->requestQrCode(config, code);
    } catch (...) {
        if (context)
            reauthSnack(hooks, QStringLiteral("Tuya reconnect failed: ") +
                                   errorText(std::current_exception()));
        co_return false;
    }
    // The view went while the code was requested; the timer and modal below need it as their
    // parent and context.
    if (!context)
        co_return false;

    auto wait = std::make_shared<ReauthWait>();
    wait->active = true;
    // A child of the view, so it is destroyed with it. The first poll comes one interval after
    // start, not at once.
    auto *timer = new QTimer(context);
    wait->timer = timer;
    timer->setInterval(hooks.pollInterval);
    const QString sessionId = login.sessionId;
    QObject::connect(timer, &QTimer::timeout, timer, [wait, hooks, context, config, sessionId] {
        detach(pollOnce(wait, hooks, context, config, sessionId));
    });
    // The timer dies with the view: without it no poll would ever end the wait.
    QObject::connect(timer, &QObject::destroyed, [wait] {
        if (wait->active)
            wait->end(false);
    });
    timer->start();

    if (hooks.showQrModal)
        wait->modal = hooks.showQrModal(context, login.qrPayload, qrInstruction);
    if (wait->modal) {
        QObject::connect(wait->modal, &QrScanModalHandle::closed, wait->modal, [wait] {
            // Cancel: the operator closed it while the sign-in still waits.
            if (wait->active && !wait->closingByProgram)
                wait->end(false);
        });
    }

    // Resumed by a poll's outcome, by Cancel or by the timer's destruction.
    co_await wait->done.wait();
    if (wait->error) {
        if (context)
            reauthSnack(hooks, QStringLiteral("Tuya reconnect failed: ") + errorText(wait->error));
        co_return false;
    }
    // Also reached after Cancel, which ends the wait with false and no error.
    if (!wait->result && context)
        reauthSnack(hooks, QStringLiteral("Tuya reconnect did not complete. Try again."), 4000);
    co_return wait->result;
}

namespace {

/// Hears the end of the user-code dialog.
class UserCodeDialogWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // May be emitted twice, for closing and for destruction; the awaiting coroutine takes the
    // first.
    void finished();

public Q_SLOTS:
    void onClosed() { Q_EMIT finished(); }
};

} // namespace

// Gives no value when the item has no engine or window, the dialog cannot be created, it is
// destroyed, or it closes without Continue. Continue on an empty field gives an empty string,
// which the caller has to handle.
QCoro::Task<std::optional<QString>> promptTuyaUserCode(QQuickItem *contextItem)
{
    QPointer<QQuickItem> context(contextItem);
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    QQuickWindow *window = context ? context->window() : nullptr;
    if (!engine || !window)
        co_return std::nullopt;
    QQmlComponent component(engine);
    component.setData(R"(import QtQuick
import Kestrune.Shared
KestruneDialog {
    id: dialog
    objectName: "tuyaUserCodeDialog"
    property string value: ""
    property bool continued: false
    title: "Smart Life User Code"
    KestruneTextField {
        id: field
        objectName: "tuyaUserCodeField"
        width: 320
        label: "User Code"
        supportingText: "Smart Life \u2192 Me \u2192 Settings"
        focus: true
        onAccepted: continueButton.clicked()
    }
    onOpened: field.forceActiveFocus()
    actions: [
        KestruneButton {
            objectName: "tuyaUserCodeCancel"
            variant: "text"
            text: "Cancel"
            onClicked: dialog.close()
        },
        KestruneButton {
            id: continueButton
            objectName: "tuyaUserCodeContinue"
            text: "Continue"
            onClicked: {
                dialog.value = field.text.trim()
                dialog.continued = true
                dialog.close()
            }
        }
    ]
}
)",
                      QUrl());
    QObject *dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}},
        qmlContext(context));
    if (!dialog) {
        qWarning() << "User code dialog:" << component.errorString();
        co_return std::nullopt;
    }
    QPointer<QObject> guard(dialog);
    // Not a child of the dialog: a window that goes takes the dialog, and the wait ends.
    auto *watcher = new UserCodeDialogWatcher;
    // The dialog's type exists only in QML, so its signal is connected by name; this is why the
    // watcher needs a real slot and the moc include below.
    QObject::connect(dialog, SIGNAL(closed()), watcher, SLOT(onClosed()));
    QObject::connect(dialog, &QObject::destroyed, watcher, &UserCodeDialogWatcher::onClosed);
    // Opened only after both connections exist, so that no closing is missed.
    QMetaObject::invokeMethod(dialog, "open");
    co_await qCoro(watcher, &UserCodeDialogWatcher::finished);
    watcher->deleteLater();
    // If the window took the dialog with it, the raw pointer is dangling and its properties must
    // not be read.
    if (!guard)
        co_return std::nullopt;
    // Cancel and other ways of closing emit the same signal; only the Continue button sets this
    // flag.
    const bool continued = dialog->property("continued").toBool();
    const QString value = dialog->property("value").toString();
    // The field goes with the dialog once it has closed.
    dialog->deleteLater();
    if (!continued)
        co_return std::nullopt;
    co_return value;
}

} // namespace kestrune

#include "tuya_camera_reauth.moc"
