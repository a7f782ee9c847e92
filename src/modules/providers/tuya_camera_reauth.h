#pragma once

#include "core/runtime/runtime_config.h"
#include "core/services/tuya_auth_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QQuickItem;

namespace kestrune {

class Container;
class QrScanModalHandle;

/// Whether a new Tuya sign-in could cure a camera stream failing with this error text.
bool cameraStreamErrorNeedsTuyaReauth(const QString &errorText);

/// What the camera re-authentication uses; the product reads the container, tests replace
/// members (the dialogs, the poll interval).
struct TuyaReauthHooks
{
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// The daemon's present Tuya link, as the status entry holds it.
    std::function<QCoro::Task<std::optional<TuyaAuthStatus>>()> currentStatus;
    std::shared_ptr<TuyaAuthService> service;
    std::function<QCoro::Task<>(RuntimeConfig)> sync;
    std::function<void()> invalidateStatus;
    /// Asks the operator for the Smart Life user code; none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *context)> promptUserCode;
    /// Opens the QR modal over the context's window; null where none can show.
    std::function<QrScanModalHandle *(QQuickItem *context, QString payload, QString instruction)>
        showQrModal;
    std::function<void(QString text, int durationMs)> showSnackBar;
    std::chrono::milliseconds pollInterval{2000};

    static TuyaReauthHooks fromContainer(Container &container);
};

/// Runs a whole QR sign-in for a camera view: the known user code (or the operator's), the QR
/// modal, polling until the daemon links the account, a synchronisation and the stream check.
/// True when streams are authorised again; false otherwise, with a snack bar where the
/// operator should know. Ends false, silently, once `context` is gone.
QCoro::Task<bool> reconnectTuyaViaQr(QQuickItem *context, Container &container);
QCoro::Task<bool> reconnectTuyaViaQr(QQuickItem *context, TuyaReauthHooks hooks);

/// The user-code dialog ("Smart Life User Code") over the context's window.
QCoro::Task<std::optional<QString>> promptTuyaUserCode(QQuickItem *context);

} // namespace kestrune
