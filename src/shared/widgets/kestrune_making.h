#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace kestrune {

/// Stops what is still being made over frames (a Loader's asynchronous item) in a part of the
/// screen about to go: a delegate, a tab's content, a page. Such a part loses its context at
/// once while its items are deleted later, and a making left running then fails with a
/// warning. Made items are left as they are.
class KestruneMaking : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Makes every Loader in `root`'s tree (`root` included) that is still loading inactive;
    /// returns how many were.
    Q_INVOKABLE static int stop(QQuickItem *root);
};

} // namespace kestrune
