#include "kestrune_keys.h"

namespace kestrune {

KestruneKeys::KestruneKeys(QObject *parent)
    : QObject(parent)
{}

void KestruneKeys::press(QQuickItem *button)
{
    if (!button || !button->isEnabled() || !button->isVisible())
        return;
    if (button->property("checkable").toBool())
        QMetaObject::invokeMethod(button, "toggle");
    // A button's type is private to the toolkit: its click is reached by name.
    QMetaObject::invokeMethod(button, "clicked");
}

} // namespace kestrune
