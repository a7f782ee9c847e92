#pragma once

#include <QStringList>

namespace kestrune {

/// The application's snack-bar host, reachable from code outside any page. Messages go to the
/// mounted KestruneSnackBarHost; with none mounted nothing is shown. What was shown is kept,
/// newest last, for those who check.
class SnackBarService
{
public:
    /// True when a host was mounted to show it.
    bool show(const QString &text, int durationMs = 4000);
    const QStringList &shown() const { return m_shown; }
    void clearHistory() { m_shown.clear(); }

private:
    QStringList m_shown;
};

/// The one process-wide snack-bar service.
SnackBarService &kestruneScaffoldMessengerKey();

} // namespace kestrune
