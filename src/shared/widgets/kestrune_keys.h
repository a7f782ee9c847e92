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

    /// Puts the items of `content` (a list view's content item) in the tab chain in the order
    /// the view shows them, top to bottom, then left to right. A view that reuses its delegates
    /// hands an item made for a row at the top to a row further down, and the chain (the
    /// order of the content's children) kept its first place: Tab left the list there.
    Q_INVOKABLE void keepTabOrder(QQuickItem *content);
};

} // namespace kestrune
