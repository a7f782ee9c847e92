#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class QQuickItem;

namespace kestrune {

/// An open QR modal (QrScanModal.qml) shown from C++. It closes by its "Cancel" button or by
/// dismiss(); either way `closed` is emitted once and the handle deletes itself afterwards.
/// dismiss() closes this modal only, never whatever else lies on top.
class QrScanModalHandle : public QObject
{
    Q_OBJECT

public:
    /// Opens the modal over the window of context, showing a QR code of text and the
    /// instruction below it. Null when context is not in a window of a QML engine.
    static QrScanModalHandle *show(QQuickItem *context, const QString &text,
                                   const QString &instruction);

    bool isOpen() const { return !m_closed; }
    /// Closes the modal if it is still open.
    void dismiss();
    /// Completes when the modal has closed (at once when it already has).
    QCoro::Task<> waitClosed();

Q_SIGNALS:
    void closed();

private Q_SLOTS:
    void onPopupClosed();

private:
    explicit QrScanModalHandle(QObject *popup);

    QPointer<QObject> m_popup;
    bool m_closed = false;
};

/// Shows the QR modal and completes when it closes; the handle, when wanted, arrives through
/// `opened` before the first suspension so the caller can dismiss it.
QCoro::Task<> showQrScanModal(QQuickItem *context, QString text, QString instruction,
                              QPointer<QrScanModalHandle> *opened = nullptr);

} // namespace kestrune
