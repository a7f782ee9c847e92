/*
 * Passes texts to the messenger and records only those it accepted; the single service is built on
 * first use.
 */
#include "app/kestrune_app_keys.h"

#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

bool SnackBarService::show(const QString &text, int durationMs)
{
    if (!KestruneMessenger::instance()->showSnackBar(text, durationMs))
        return false;
    m_shown << text;
    return true;
}

SnackBarService &kestruneScaffoldMessengerKey()
{
    static SnackBarService service;
    return service;
}

} // namespace kestrune
