#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestrune {

/// The context of a record the user creates: "personal" while looking at "all".
QString createContextId(const QString &activeContext);
/// The context filter of a query: none for "all".
std::optional<QString> filterContextId(const QString &activeContext);
/// Whether a record of `contextId` shows under the active context.
bool matchesContext(const QString &activeContext, const QString &contextId);

/// The context the user looks at: "all", "personal" or "work", stored per user under
/// "active_context". A choice made in this run is never overridden by a later restore.
class ActiveContextNotifier : public StateNotifier<QString>
{
public:
    static const QString settingsKey;

    explicit ActiveContextNotifier(Container &container);

    /// Takes only "all", "personal" and "work"; completes when stored.
    QCoro::Task<> set(QString context);
    /// Adopts the current user's stored choice unless the user chose in this run.
    QCoro::Task<> restoreSavedContext();

    static bool isValid(const QString &context);

private:
    Container &m_container;
    bool m_userChosen = false;
};

extern const NotifierProvider<ActiveContextNotifier> activeContextProvider;

} // namespace kestrune
