#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

/// An ordered set of the contexts "personal" and "work" (never empty), stored per user as a
/// comma-separated list. A change made in this run is never overridden by a later restore.
class AlertContextsNotifier : public StateNotifier<QStringList>
{
public:
    AlertContextsNotifier(Container &container, QString settingsKey);

    /// Adds or removes "personal" or "work"; the last member is never removed. Completes
    /// when stored.
    QCoro::Task<> toggle(QString context);
    /// Adopts the current user's stored set unless the user changed it in this run.
    QCoro::Task<> restoreSaved();

    const QString &settingsKey() const { return m_key; }

private:
    Container &m_container;
    QString m_key;
    bool m_userChanged = false;
};

/// The contexts whose alerts are shown.
class AlertVisibilityContextsNotifier : public AlertContextsNotifier
{
public:
    static const QString settingsKey;

    explicit AlertVisibilityContextsNotifier(Container &container);

    /// Both contexts for none, blank or nothing valid; else the valid names in order of first
    /// appearance.
    static QStringList parse(const std::optional<QString> &text);
    /// The valid members in order, joined with "," and no spaces.
    static QString serialize(const QStringList &contexts);
};

/// The contexts whose alerts raise desktop notifications.
class AlertNotificationContextsNotifier : public AlertContextsNotifier
{
public:
    static const QString settingsKey;

    explicit AlertNotificationContextsNotifier(Container &container);
};

extern const NotifierProvider<AlertVisibilityContextsNotifier> alertVisibilityContextsProvider;
extern const NotifierProvider<AlertNotificationContextsNotifier> alertNotificationContextsProvider;

} // namespace kestrune
