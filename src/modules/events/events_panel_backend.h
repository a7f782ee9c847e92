#pragma once

#include "core/models/event_model.h"
#include "core/models/resource_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the events panel uses of the rest of the console. The product fills it from the state
/// container; tests may replace single members.
struct EventsPanelBackend
{
    /// "all", "personal" or "work".
    std::function<QString()> activeContext;
    /// At most `limit` events of every context, newest first.
    std::function<QCoro::Task<QList<EventModel>>(int limit)> loadEvents;
    /// The resources among `ids` of a context, or of every context for none.
    std::function<QCoro::Task<QList<ResourceModel>>(QStringList ids,
                                                    std::optional<QString> contextId)>
        loadResources;
    std::function<QCoro::Task<std::optional<QString>>(QString key)> readSetting;
    std::function<QCoro::Task<>(QString key, QString value)> writeSetting;
    /// Calls back when the active context changes or the store is replaced (another user),
    /// until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static EventsPanelBackend fromContainer(Container &container);
};

/// The backend the events panels use; set once by the application root (or a test).
void setEventsPanelBackend(EventsPanelBackend backend);
const EventsPanelBackend &eventsPanelBackend();

} // namespace kestrune
