/*
 * Catches what an event handler throws, hands it to the error hook and returns false, so the event
 * loop carries on.
 */
#include "app/kestrune_application.h"

#include "core/common/unhandled_error_hook.h"

namespace kestrune {

KestruneApplication::KestruneApplication(int &argc, char **argv)
    : QGuiApplication(argc, argv)
{}

bool KestruneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        reportUnhandledError(std::current_exception(), "event loop");
        return false;
    }
}

} // namespace kestrune
