#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The system clipboard, for QML's copy buttons.
class KestruneClipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static void setText(const QString &text);
    Q_INVOKABLE static QString text();
};

} // namespace kestrune
