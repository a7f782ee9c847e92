#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "core/common/json.h"
#include "core/media/camera_zoom_label.h" // cameraZoomLabel, shared with the camera player
#include "core/models/resource_model.h"
#include "shared/themes/kestrune_color_scheme.h"
#include "shared/widgets/device_type_illustration.h"

// How a resource is presented and which of its functions the console offers. Every view
// (hub, detail, dashboard, scenes, assistant) goes through these, so they all agree. Pure
// functions: no store, no daemon, no state.

namespace kestrune {

/// The grouping of the resources grid, in display order.
enum class ResourceListSection { resources, services, applications };

/// The status a resource shows: a label and its colour.
struct ResourceStatusDescriptor
{
    QColor color;
    QString label;

    bool operator==(const ResourceStatusDescriptor &) const = default;
};

using ResourceSectionGroup = std::pair<ResourceListSection, QList<ResourceModel>>;

// Functions of a resource.

/// The button label of an action; an unknown id is its own label.
QString actionLabel(const QString &actionId);
/// The icon of an action; an unknown id gets the outlined play_arrow.
KestruneIconRef actionIcon(const QString &actionId);
/// Action ids offered as plain functions: capabilities with a dot, without those that have a
/// control of their own (PTZ, state controls, the inline stream), sorted by code unit.
QStringList executableActions(const ResourceModel &resource);
/// Parameters sent with an action: {"type": "rtsp"} for "camera.stream", else {}.
Json defaultActionParams(const QString &actionId);
QString defaultCameraStreamType();

bool showsInlineCameraStream(const ResourceModel &resource);
bool showsCameraPtz(const ResourceModel &resource);
bool cameraZoomSupported(const ResourceModel &resource);
bool hasMonitoringCapability(const ResourceModel &resource);

// Status.

/// "Offline", "Error", "Degraded", "Error" or "Online", first match wins. The scheme gives the
/// offline colour.
ResourceStatusDescriptor resourceStatusDescriptor(const KestruneColorScheme &scheme,
                                                  const ResourceModel &resource);
/// Offline, or a container whose status, health or running flag says it failed.
bool resourceStateIndicatesError(const ResourceModel &resource);
/// Unhealthy or degraded health, or resourceStateIndicatesError.
bool resourceInErrorState(const ResourceModel &resource);
/// The card colour of a resource in error state (red at 18 %); the same in both schemes.
QColor resourceErrorBackgroundColor();
/// One line describing the state ("running", "21.5° / 40%", "on", "offline", "—").
QString stateSummary(const ResourceModel &resource);

// Type and lists.

KestruneIconRef iconForResourceType(const QString &type);
/// A blank query matches all; else the lower-cased query is in the name, type, provider or id.
bool resourceMatchesSearch(const ResourceModel &resource, const QString &query);
/// Resources, services and applications, each sorted by lower-cased name; empty ones left out.
QList<ResourceSectionGroup> groupResourcesByListSection(const QList<ResourceModel> &resources);
/// The section a resource falls in.
ResourceListSection resourceListSection(const ResourceModel &resource);
/// "Resources", "Services" or "Applications".
QString resourceListSectionTitle(ResourceListSection section);

} // namespace kestrune
