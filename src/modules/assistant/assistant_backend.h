#pragma once

#include "core/models/alert_model.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/resource_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class AiProviderRouter;
class Container;
class KestruneSecureStorage;

/// What the assistant page and its settings panel use of the rest of the console. The product
/// fills it from the state container; tests may replace single members.
struct AssistantBackend
{
    /// The one router the page and the panel share.
    std::function<std::shared_ptr<AiProviderRouter>()> router;
    /// A fresh store over the device-wide secure storage.
    std::function<std::shared_ptr<KestruneSecureStorage>()> secureStorage;
    /// "all", "personal" or "work".
    std::function<QString()> activeContext;
    std::function<QCoro::Task<QList<ResourceModel>>(std::optional<QString> contextId)>
        loadResources;
    std::function<QCoro::Task<QList<AlertModel>>(std::optional<QString> contextId)> loadAlerts;
    /// Every area of the user, by name ascending.
    std::function<QCoro::Task<QList<AreaModel>>()> loadAreas;
    /// The newest events of every context, newest first.
    std::function<QCoro::Task<QList<EventModel>>(int limit)> loadEvents;

    static AssistantBackend fromContainer(Container &container);
};

/// The backend the assistant's controllers use; set once by the application root (or a test).
void setAssistantBackend(AssistantBackend backend);
const AssistantBackend &assistantBackend();

/// The redacted summary of the store for one request. Each read is awaited before the next;
/// when `guard` is gone after a read, the rest is skipped (its container may be gone) and the
/// text is empty.
QCoro::Task<QString> gatherOpsContext(AssistantBackend backend, QPointer<QObject> guard);

} // namespace kestrune
