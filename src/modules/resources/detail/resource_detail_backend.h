#pragma once

#include "core/common/json.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/resource_control_model.h"
#include "core/models/resource_model.h"
#include "core/runtime/runtime_config.h"
#include "core/session/runtime_connection_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQuickItem;

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;
class HttpClient;
class KestruneCameraPlayer;

/// What the resource detail page and its panels use of the rest of the console. The product
/// fills it from the state container; tests may replace single members.
struct ResourceDetailBackend
{
    /// The current user's connection configuration.
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// Pulls the daemon's data into the store; reports its own failures in the connection
    /// state, never to the caller.
    std::function<QCoro::Task<>(RuntimeConfig)> sync;
    std::function<QCoro::Task<std::optional<ResourceModel>>(QString id)> resourceById;
    /// Runs an action in the current connection mode and gives its result map.
    std::function<QCoro::Task<Json>(QString resourceId, QString action, Json params)> executeAction;
    std::function<QCoro::Task<>(EventModel event)> insertEvent;
    /// "all", "personal" or "work".
    std::function<QString()> activeContext;
    std::function<RuntimeConnectionStatus()> connectionStatus;
    /// Calls back on every change of the connection state, until the returned object is
    /// released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listenConnection;
    /// The top bar's title override.
    std::function<std::optional<QString>()> shellTitle;
    std::function<void(std::optional<QString>)> setShellTitle;

    /// Every area by name.
    std::function<QCoro::Task<QList<AreaModel>>()> loadAreas;
    std::function<QCoro::Task<QStringList>(QString resourceId)> areaIdsForResource;
    std::function<QCoro::Task<>(QString areaId, QString resourceId)> assignResource;
    std::function<QCoro::Task<>(QString areaId, QString resourceId)> unassignResource;

    /// Targets of the stored relationships whose source is the resource, in row order.
    std::function<QCoro::Task<QStringList>(QString resourceId)> relationshipTargets;
    /// The daemon's list of resources that depend on this one.
    std::function<QCoro::Task<QStringList>(RuntimeConfig, QString resourceId)> resourceImpact;
    std::function<QCoro::Task<QList<ResourceControlModel>>(RuntimeConfig, QString resourceId)>
        resourceControls;

    /// Hands a URL to the system's default handler.
    std::function<bool(QUrl)> openUrl;

    // The camera views.
    /// The connection state's message.
    std::function<std::optional<QString>()> connectionMessage;
    /// Starts the hosted daemon when it is not running.
    std::function<QCoro::Task<>()> ensureRuntimeStarted;
    /// The synchronisation of the current mode for the given user.
    std::function<QCoro::Task<>(std::optional<QString> userId)> syncIfConfigured;
    std::function<std::optional<QString>()> activeUserId;
    /// A new Tuya sign-in by QR code shown over `context`'s window; true when streams are
    /// authorised again.
    std::function<QCoro::Task<bool>(QQuickItem *context)> reconnectTuya;
    /// The newest events of a resource, newest first.
    std::function<QCoro::Task<QList<EventModel>>(int limit, QString resourceId)> resourceEvents;
    /// The shared camera player.
    std::function<KestruneCameraPlayer *()> cameraPlayer;
    /// The folder of the camera media cache ("camera-timeline" in the data directory).
    std::function<QCoro::Task<QString>()> cameraCacheRoot;
    /// Downloads the media of a timeline event.
    std::shared_ptr<HttpClient> mediaClient;

    static ResourceDetailBackend fromContainer(Container &container);
};

/// The backend the detail page uses; set once by the application root (or a test).
void setResourceDetailBackend(ResourceDetailBackend backend);
const ResourceDetailBackend &resourceDetailBackend();

} // namespace kestrune
