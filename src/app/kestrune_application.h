#pragma once

#include <QGuiApplication>

namespace kestrune {

/// The console's application object: an exception that escapes an event handler is reported
/// as an unhandled failure (log and crash reporter) instead of unwinding through Qt's event
/// loop, which Qt does not support.
class KestruneApplication : public QGuiApplication
{
public:
    KestruneApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace kestrune
