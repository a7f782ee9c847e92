/*
 * Derives labels, icons, colours, status and one-line summaries from a resource's type,
 * capabilities, state and metadata. State and metadata are loose JSON, so small helpers read them
 * and cope with members that are absent or of another type. The offline test comes first in both
 * the status descriptor and the state error test, and resourceInErrorState() builds on the latter.
 * Ids returned by executableActions() can be given to actionLabel() and actionIcon(), which share
 * one lookup table. Grouping uses the numeric value of ResourceListSection as an array index, so
 * the enum order is also the display order.
 */
#include "modules/resources/resource_helpers.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/sync/runtime_mappers.h"
#include "shared/themes/kestrune_tokens.h"

namespace kestrune {

namespace {

struct ActionPresentation
{
    QString label;
    KestruneIconRef icon;
};

// The lambda fills the table on the first call and later calls return the same one. Lookups go
// through constFind(), so asking for an unknown id adds nothing to it.
const QHash<QString, ActionPresentation> &actionTable()
{
    static const QHash<QString, ActionPresentation> table = [] {
        const auto icon = [](const char *name, bool outlined = false) {
            return KestruneIconRef{QLatin1String(name), outlined};
        };
        QHash<QString, ActionPresentation> t;
        t.insert(QStringLiteral("container.start"),
                 {QStringLiteral("Start"), icon("play_arrow", true)});
        t.insert(QStringLiteral("container.stop"),
                 {QStringLiteral("Stop"), icon("stop_circle", true)});
        t.insert(QStringLiteral("container.restart"),
                 {QStringLiteral("Restart"), icon("restart_alt")});
        t.insert(QStringLiteral("container.kill"), {QStringLiteral("Kill"), icon("cancel", true)});
        t.insert(QStringLiteral("container.pause"),
                 {QStringLiteral("Pause"), icon("pause_circle_outline")});
        t.insert(QStringLiteral("container.unpause"),
                 {QStringLiteral("Unpause"), icon("play_circle_outline")});
        t.insert(QStringLiteral("container.status"),
                 {QStringLiteral("Refresh status"), icon("refresh")});
        for (const char *id : {"switch.on", "light.on"})
            t.insert(QLatin1String(id), {QStringLiteral("Turn on"), icon("power_settings_new")});
        for (const char *id : {"switch.off", "light.off"})
            t.insert(QLatin1String(id), {QStringLiteral("Turn off"), icon("power_off", true)});
        for (const char *id : {"switch.toggle", "light.toggle"})
            t.insert(QLatin1String(id), {QStringLiteral("Toggle"), icon("toggle_on", true)});
        t.insert(QStringLiteral("camera.stream"),
                 {QStringLiteral("Refresh stream"), icon("videocam", true)});
        t.insert(QStringLiteral("camera.snapshot"),
                 {QStringLiteral("Take snapshot"), icon("photo_camera", true)});
        t.insert(QStringLiteral("sensor.read"), {QStringLiteral("Read sensor"), icon("sensors")});
        t.insert(QStringLiteral("device.status"),
                 {QStringLiteral("Get status"), icon("info_outline")});
        return t;
    }();
    return table;
}

// Only a real JSON boolean counts. The number 1, the text "true" and null match neither expected
// value, so the tests for true and for false can both fail on the same member.
bool isBoolean(const Json &value, bool expected)
{
    return value.is_boolean() && value.get<bool>() == expected;
}

Json stateValue(const ResourceModel &resource, std::string_view key)
{
    return json::member(resource.state, key);
}

Json metadataValue(const ResourceModel &resource, std::string_view key)
{
    return json::member(resource.metadata, key);
}

/// Absent (or null) gives the empty text, anything else its text form.
QString stringValue(const Json &value)
{
    return value.is_null() ? QString() : json::textForm(value);
}

/// The member when it is a non-empty text.
std::optional<QString> nonEmptyText(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = json::qs(value.get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool resourceIsOffline(const ResourceModel &resource)
{
    // A camera is offline until its state says online is true; other types are online until theirs
    // says false. With no "online" member a camera is therefore offline and a sensor is not.
    const Json online = stateValue(resource, "online");
    if (resource.type == QLatin1String("camera"))
        return !isBoolean(online, true);
    return isBoolean(online, false);
}

bool actionHandledByDedicatedUi(const ResourceModel &resource, const QString &actionId)
{
    // These two ids are left out for every resource, while "camera.stream" is left out just where
    // the inline stream is shown. A resource of another type with that capability keeps it as a
    // plain function.
    if (actionId == QLatin1String("camera.ptz") || actionId == QLatin1String("device.set"))
        return true;
    return actionId == QLatin1String("camera.stream") && showsInlineCameraStream(resource);
}

} // namespace

QString actionLabel(const QString &actionId)
{
    const auto it = actionTable().constFind(actionId);
    return it == actionTable().cend() ? actionId : it->label;
}

KestruneIconRef actionIcon(const QString &actionId)
{
    const auto it = actionTable().constFind(actionId);
    return it == actionTable().cend() ? KestruneIconRef{QStringLiteral("play_arrow"), true}
                                      : it->icon;
}

QStringList executableActions(const ResourceModel &resource)
{
    QStringList actions;
    for (const QString &capability : resource.capabilities) {
        // The dot tells action ids such as "container.start" from plain capability names such as
        // "PTZ" or "monitoring".
        if (capability.contains(QLatin1Char('.')) &&
            !actionHandledByDedicatedUi(resource, capability))
            actions.append(capability);
    }
    // Sorting makes the order independent of how the capabilities were listed. Duplicates are
    // kept.
    std::sort(actions.begin(), actions.end());
    return actions;
}

Json defaultActionParams(const QString &actionId)
{
    if (actionId == QLatin1String("camera.stream"))
        return Json{{"type", json::ss(defaultCameraStreamType())}};
    return Json::object();
}

QString defaultCameraStreamType()
{
    return QStringLiteral("rtsp");
}

// Needs the camera type as well as the capability. actionHandledByDedicatedUi() relies on the same
// answer to drop the separate stream action, so a change here also changes which functions are
// offered.
bool showsInlineCameraStream(const ResourceModel &resource)
{
    return resource.type == QLatin1String("camera") &&
           resource.capabilities.contains(QStringLiteral("camera.stream"));
}

bool showsCameraPtz(const ResourceModel &resource)
{
    // One of the three signs is enough. The capability names are compared with case, so "ptz"
    // alone does not count, and the metadata flag has to be a real boolean.
    return resource.capabilities.contains(QStringLiteral("PTZ")) ||
           resource.capabilities.contains(QStringLiteral("camera.ptz")) ||
           isBoolean(metadataValue(resource, "ptz_supported"), true);
}

bool cameraZoomSupported(const ResourceModel &resource)
{
    return isBoolean(metadataValue(resource, "zoom_supported"), true);
}

bool hasMonitoringCapability(const ResourceModel &resource)
{
    // Compared in lower case, unlike the PTZ names above, so "Monitoring" and "MONITORING" both
    // count.
    return std::any_of(resource.capabilities.cbegin(), resource.capabilities.cend(),
                       [](const QString &c) { return c.toLower() == QLatin1String("monitoring"); });
}

ResourceStatusDescriptor resourceStatusDescriptor(const KestruneColorScheme &scheme,
                                                  const ResourceModel &resource)
{
    // The order of the tests decides. An offline resource shows "Offline" even when its health is
    // unhealthy, and a degraded container that has exited shows "Degraded", because the stored
    // health is asked before the container state. By the time resourceStateIndicatesError() is
    // called, offline is ruled out, so there it speaks for containers alone.
    if (resourceIsOffline(resource))
        return {scheme.onSurfaceVariant, QStringLiteral("Offline")};
    if (resource.healthStatus == ResourceHealthStatus::unhealthy)
        return {KestruneTokens::severityColor(QStringLiteral("critical"), scheme.outline),
                QStringLiteral("Error")};
    if (resource.healthStatus == ResourceHealthStatus::degraded)
        return {KestruneTokens::severityColor(QStringLiteral("high"), scheme.outline),
                QStringLiteral("Degraded")};
    if (resourceStateIndicatesError(resource))
        return {KestruneTokens::severityColor(QStringLiteral("critical"), scheme.outline),
                QStringLiteral("Error")};
    return {QColor::fromRgba(0xFF3ECF8E), QStringLiteral("Online")};
}

bool resourceStateIndicatesError(const ResourceModel &resource)
{
    if (resourceIsOffline(resource))
        return true;
    if (resource.type != QLatin1String("container"))
        return false;
    // An absent status or health becomes the empty text, which matches none of the words, and
    // "Exited" matches after lower-casing. The running flag must be an explicit false, so a
    // container without it is not taken for failed.
    const QString status = stringValue(stateValue(resource, "status")).toLower();
    const QString health = stringValue(stateValue(resource, "health")).toLower();
    return status == QLatin1String("missing") || health == QLatin1String("unhealthy") ||
           isBoolean(stateValue(resource, "running"), false) || status == QLatin1String("exited") ||
           status == QLatin1String("dead");
}

bool resourceInErrorState(const ResourceModel &resource)
{
    // True exactly when resourceStatusDescriptor() gives something other than "Online". A further
    // status added there needs its test here too, or card and label would disagree.
    return resource.healthStatus == ResourceHealthStatus::unhealthy ||
           resource.healthStatus == ResourceHealthStatus::degraded ||
           resourceStateIndicatesError(resource);
}

QColor resourceErrorBackgroundColor()
{
    QColor color = QColor::fromRgba(0xFFE53935);
    // An alpha of 0.18 is about 46 of 255, so what lies beneath the card still shows through.
    color.setAlphaF(0.18f);
    return color;
}

QString stateSummary(const ResourceModel &resource)
{
    if (resource.type == QLatin1String("container")) {
        // An empty detail counts as absent: a detail of "" with the status "running" gives
        // "running".
        if (auto detail = nonEmptyText(stateValue(resource, "detail")))
            return *detail;
        if (auto status = nonEmptyText(stateValue(resource, "status")))
            return *status;
        return QStringLiteral("unknown");
    }
    const Json online = stateValue(resource, "online");
    // The same rule as in resourceIsOffline(): without an explicit true the camera reads as
    // offline.
    if (resource.type == QLatin1String("camera"))
        return isBoolean(online, true) ? QStringLiteral("online") : QStringLiteral("offline");
    if (resource.type == QLatin1String("sensor")) {
        const Json temperature = stateValue(resource, "temperature");
        const Json humidity = stateValue(resource, "humidity");
        // One reading is enough: a temperature of 21.5 without humidity gives "21.5° / -%". A
        // sensor with neither goes on to the tests below.
        if (!temperature.is_null() || !humidity.is_null()) {
            const auto part = [](const Json &v) {
                return v.is_null() ? QStringLiteral("-") : json::textForm(v);
            };
            return part(temperature) + QStringLiteral("° / ") + part(humidity) + QLatin1Char('%');
        }
    }
    // Asked before the online flag, so a resource with a toggle action reads "on" or "off" rather
    // than "online".
    if (ResourceModelRuntime::primaryToggleAction(resource))
        return ResourceModelRuntime::isOn(resource) ? QStringLiteral("on") : QStringLiteral("off");
    if (online.is_boolean())
        return online.get<bool>() ? QStringLiteral("online") : QStringLiteral("offline");
    return QStringLiteral("—");
}

KestruneIconRef iconForResourceType(const QString &type)
{
    return DeviceTypeIllustrations::iconForResourceType(type);
}

bool resourceMatchesSearch(const ResourceModel &resource, const QString &query)
{
    // A missing provider becomes the empty text, which cannot contain a non-empty query.
    // ResourceListModel::prepare() builds its search keys from the same four fields, so a field
    // added here belongs there too.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return resource.name.toLower().contains(q) || resource.type.toLower().contains(q) ||
           stringValue(metadataValue(resource, "provider")).toLower().contains(q) ||
           resource.id.toLower().contains(q);
}

ResourceListSection resourceListSection(const ResourceModel &resource)
{
    // ResourceListModel::sectionTypes() repeats these two type names, and both places have to
    // change together.
    if (resource.type == QLatin1String("network.application"))
        return ResourceListSection::applications;
    if (resource.type == QLatin1String("network.service"))
        return ResourceListSection::services;
    return ResourceListSection::resources;
}

QString resourceListSectionTitle(ResourceListSection section)
{
    switch (section) {
    case ResourceListSection::resources:
        return QStringLiteral("Resources");
    case ResourceListSection::services:
        return QStringLiteral("Services");
    case ResourceListSection::applications:
        return QStringLiteral("Applications");
    }
    return {};
}

QList<ResourceSectionGroup> groupResourcesByListSection(const QList<ResourceModel> &resources)
{
    // Indexed by the value of the section. A fourth enum value would write past the end unless the
    // 3 is raised here, in the loop below and in the count arrays of ResourceListModel.
    std::array<QList<ResourceModel>, 3> sections;
    for (const ResourceModel &resource : resources)
        sections[static_cast<int>(resourceListSection(resource))].append(resource);
    QList<ResourceSectionGroup> groups;
    for (int i = 0; i < 3; ++i) {
        auto &list = sections[i];
        if (list.isEmpty())
            continue;
        // A stable sort, so resources whose names differ only in case keep the order they came in.
        std::stable_sort(list.begin(), list.end(),
                         [](const ResourceModel &a, const ResourceModel &b) {
                             return a.name.toLower() < b.name.toLower();
                         });
        groups.append({static_cast<ResourceListSection>(i), std::move(list)});
    }
    return groups;
}

} // namespace kestrune
