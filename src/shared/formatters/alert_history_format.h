#pragma once

#include <QString>

namespace kestrune {

struct AlertHistoryEntry;

/// Wording of one item of an alert's history; the alerts page joins label and subtitle with
/// " · ".
class AlertHistoryFormat
{
public:
    /// "Alert raised", "Suppressed until Mar 5 at 3:07 PM", "Priority changed from low to
    /// high"...; an unknown action with its "_" read as blanks.
    static QString label(const AlertHistoryEntry &entry);
    /// When the item happened.
    static QString subtitle(const AlertHistoryEntry &entry);
};

} // namespace kestrune
