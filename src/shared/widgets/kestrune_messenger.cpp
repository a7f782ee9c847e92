/*
 * Relays snack-bar requests as signals through one instance shared by C++ and QML. Hosts must pair
 * attachHost with detachHost, because showSnackBar uses their count to decide whether to emit.
 */
#include "kestrune_messenger.h"

#include <QJSEngine>

#include <algorithm>

namespace kestrune {

KestruneMessenger *KestruneMessenger::instance()
{
    static KestruneMessenger *messenger = new KestruneMessenger;
    return messenger;
}

KestruneMessenger *KestruneMessenger::create(QQmlEngine *, QJSEngine *)
{
    KestruneMessenger *messenger = instance();
    // Keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(messenger, QJSEngine::CppOwnership);
    return messenger;
}

bool KestruneMessenger::showSnackBar(const QString &text, int durationMs)
{
    if (m_hosts == 0)
        return false;
    Q_EMIT snackBarRequested(text, durationMs);
    return true;
}

void KestruneMessenger::attachHost()
{
    if (++m_hosts == 1)
        Q_EMIT hasHostChanged();
}

void KestruneMessenger::detachHost()
{
    if (m_hosts > 0 && --m_hosts == 0)
        Q_EMIT hasHostChanged();
}

void KestruneMessenger::setBottomClearance(qreal clearance)
{
    clearance = std::max<qreal>(0, clearance);
    // qFuzzyCompare is unreliable near zero, so both sides are shifted by 1.
    if (qFuzzyCompare(clearance + 1, m_bottomClearance + 1))
        return;
    m_bottomClearance = clearance;
    Q_EMIT bottomClearanceChanged();
}

} // namespace kestrune
