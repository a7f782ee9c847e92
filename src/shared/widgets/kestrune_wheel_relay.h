#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Hands wheel events over `target` straight from its window to it while active. A list in a
/// popup that opens over a modal sheet or dialog needs it: the window's popup overlay drops
/// every wheel event that the sheet's modality blocks, also those over the popup above it.
class KestruneWheelRelay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit KestruneWheelRelay(QObject *parent = nullptr);
    ~KestruneWheelRelay() override;

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    bool isActive() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void targetChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rewatch();

    QPointer<QQuickItem> m_target;
    QPointer<QQuickWindow> m_watched;
    QMetaObject::Connection m_windowChange;
    bool m_active = false;
};

} // namespace kestrune
