#pragma once

#include "core/common/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrune {

/// The text of the bell's badge: none below 1, the count up to 99, "99+" from 100.
QString alertBadgeText(int count);

/// The end of a custom suppression: the picked day and time read in `zone`, in UTC; none when
/// that moment is not after `now` (the picker then asks for a time in the future).
std::optional<DateTime> resolveSuppressUntil(const DateTime &now, QDate date, int hour, int minute,
                                             const QTimeZone &zone);

/// "indefinitely", "now", or "until " + the end as the lists show a time.
QString describeSuppressUntil(bool indefinite, const std::optional<DateTime> &until);

/// What the alert building blocks ask of C++: the menu's labels, the summary's wording and the
/// custom end of a suppression, read in the desktop's time zone.
class KestruneAlertControls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The labels of the suppression menu, in menu order; the index is the duration's value.
    Q_INVOKABLE static QStringList suppressLabels();
    /// The menu index of "Custom".
    Q_INVOKABLE static int customChoice();
    /// {text, raw}: the summary's sentence and its pretty JSON ("" when it was no JSON object).
    Q_INVOKABLE static QVariantMap summary(const QString &summary);
    /// The picked local day and time as a UTC date-time, or null when it is not after `now`.
    Q_INVOKABLE static QVariant suppressUntil(const QDateTime &now, int year, int month, int day,
                                              int hour, int minute);
    /// describeSuppressUntil over a date-time, or null for none.
    Q_INVOKABLE static QString describe(bool indefinite, const QVariant &until);
};

} // namespace kestrune
