/*
 * Creates a QrScanModal from inline QML, opens it and ties it to a C++ handle that a coroutine can
 * await. The popup's finished signal and the destruction of the window both end in onPopupClosed,
 * which emits closed and schedules the handle's deletion; the popup, its child, goes with it.
 * showQrScanModal joins show and waitClosed into one task, which completes at once if the modal
 * could not be created.
 */
#include "qr_scan_modal_handle.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {

QrScanModalHandle *QrScanModalHandle::show(QQuickItem *context, const QString &text,
                                           const QString &instruction)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    QQuickWindow *window = context ? context->window() : nullptr;
    if (!engine || !window)
        return nullptr;
    QQmlComponent component(engine);
    component.setData("import Kestrune.Shared\nQrScanModal {}", QUrl());
    QObject *popup = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
         {QStringLiteral("text"), text},
         {QStringLiteral("instruction"), instruction}},
        qmlContext(context));
    if (!popup) {
        qWarning() << "QR modal:" << component.errorString();
        return nullptr;
    }
    auto *handle = new QrScanModalHandle(popup);
    // A window that goes away takes the modal with it.
    connect(window, &QObject::destroyed, handle, &QrScanModalHandle::onPopupClosed);
    QMetaObject::invokeMethod(popup, "open");
    return handle;
}

QrScanModalHandle::QrScanModalHandle(QObject *popup)
    : m_popup(popup)
{
    // The popup lives as long as its handle, and the handle until the popup has closed.
    popup->setParent(this);
    // Keeps the JavaScript garbage collector from deleting an object the handle owns.
    QJSEngine::setObjectOwnership(popup, QJSEngine::CppOwnership);
    connect(popup, SIGNAL(finished()), this, SLOT(onPopupClosed()));
}

void QrScanModalHandle::onPopupClosed()
{
    if (m_closed)
        return;
    // Set before the signal, so a second call or a dismiss() from a slot of closed does nothing.
    // The deletion is deferred because this can run inside a signal of the popup, which dies with
    // the handle.
    m_closed = true;
    Q_EMIT closed();
    deleteLater();
}

void QrScanModalHandle::dismiss()
{
    if (!m_closed && m_popup)
        QMetaObject::invokeMethod(m_popup, "dismiss");
}

QCoro::Task<> QrScanModalHandle::waitClosed()
{
    // The signal does not come twice, so a wait begun after it would never end.
    if (m_closed)
        co_return;
    co_await qCoro(this, &QrScanModalHandle::closed);
}

QCoro::Task<> showQrScanModal(QQuickItem *context, QString text, QString instruction,
                              QPointer<QrScanModalHandle> *opened)
{
    QPointer<QrScanModalHandle> handle = QrScanModalHandle::show(context, text, instruction);
    if (opened)
        *opened = handle;
    if (!handle)
        co_return;
    co_await handle->waitClosed();
}

} // namespace kestrune
