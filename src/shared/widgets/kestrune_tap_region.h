#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Reports presses anywhere in its window outside its own bounds, without taking them, so
/// open controls can close when the user taps elsewhere. Watches only while active.
class KestruneTapRegion : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit KestruneTapRegion(QQuickItem *parent = nullptr);
    ~KestruneTapRegion() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void activeChanged();
    void tappedOutside();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void watch(QQuickWindow *window);

    bool m_active = false;
    QPointer<QQuickWindow> m_watched;
};

} // namespace kestrune
