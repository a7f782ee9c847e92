#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// Keys every control of the console answers alike.
class KestruneKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KestruneKeys(QObject *parent = nullptr);

    /// Presses a focused button from the keyboard as Space does (Enter and Return, which the
    /// toolkit's buttons ignore): a checkable one toggles, then it reports its click.
    /// Nothing happens to a disabled button.
    Q_INVOKABLE void press(QQuickItem *button);
};

} // namespace kestrune
