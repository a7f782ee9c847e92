/*
 * Builds the store's models from the daemon's parsed JSON, one object at a time and without
 * touching the database. Each mapper reads its required ids first, so an item lacking one throws
 * before anything else is read; the other members go through small helpers that supply a default.
 * Words for states and severities become enum values through fromName, and times go through
 * timeMember. The sync service also calls timeMember directly to work out its cursor. The last two
 * functions answer questions about a resource already mapped.
 */
#include "core/sync/runtime_mappers.h"

namespace kestrune {

namespace {

// The fallback stands in for an absent member only; a member of another kind throws instead of
// taking it.
QString textOr(const Json &map, std::string_view key, const QString &fallback)
{
    return json::optionalString(map, key).value_or(fallback);
}

Json objectCopy(const Json &map, std::string_view key)
{
    return json::objectOrEmpty(map, key);
}

} // namespace

// The zone of the text is kept, so callers that store UTC convert the result themselves. The sync
// service passes list items here unchecked, which is why a value that is not an object gives none.
std::optional<DateTime> RuntimeMappers::timeMember(const Json &map, std::string_view key)
{
    if (!map.is_object())
        return std::nullopt;
    auto it = map.find(key);
    // The kind is tested before get_ref, which throws when the value is not a string.
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return DateTime::tryParse(json::qs(it->get_ref<const std::string &>()));
}

// Only these three exact plurals are changed: "services" gives "service", while "Services" or an
// unknown word goes on to fromName as it is. A missing category counts as a device.
QString RuntimeMappers::normaliseCategory(const std::optional<QString> &category)
{
    if (!category)
        return QStringLiteral("device");
    if (*category == u"devices")
        return QStringLiteral("device");
    if (*category == u"services")
        return QStringLiteral("service");
    if (*category == u"workflows")
        return QStringLiteral("workflow");
    return *category;
}

ProviderModel RuntimeMappers::toProvider(const Json &map)
{
    ProviderModel p;
    p.id = json::requiredString(map, "id");
    p.name = textOr(map, "name", QStringLiteral("Unknown provider"));
    p.type = textOr(map, "type", QStringLiteral("unknown"));
    p.status = fromName<ProviderStatus>(textOr(map, "state", QStringLiteral("unconfigured")));
    p.pluginId = textOr(map, "plugin_id", QString());
    // The last sync also dates the row: "2024-05-01T10:00:00+02:00" sets all three times to 08:00
    // UTC. Without a readable one, lastSync stays empty and the other two take the present time.
    if (auto lastSync = timeMember(map, "last_sync"))
        p.lastSync = lastSync->toUtc();
    const DateTime stamp = p.lastSync ? *p.lastSync : DateTime::nowUtc();
    p.createdAt = stamp;
    p.updatedAt = stamp;
    return p;
}

// A change to what this gives for the same item needs a new kResourceMapping: the pull mixes that
// number into its digest of the item's text and skips items whose digest it has already written.
ResourceModel RuntimeMappers::toResource(const Json &map)
{
    ResourceModel r;
    r.id = json::requiredString(map, "id");
    r.providerId = json::requiredString(map, "provider_id");
    // Falls back on the id read above, so the id has to be set first.
    r.externalId = textOr(map, "external_id", r.id);
    r.contextId = textOr(map, "context_id", QStringLiteral("personal"));
    r.name = textOr(map, "name", QStringLiteral("Unknown resource"));
    r.type = textOr(map, "type", QStringLiteral("unknown"));
    r.category =
        fromName<ResourceCategory>(normaliseCategory(json::optionalString(map, "category")));
    // Entries that are not text are passed over: ["switch.toggle", 5] gives one capability. A
    // member that is not an array leaves the list empty.
    if (auto it = map.find("capabilities"); it != map.end() && it->is_array()) {
        for (const Json &item : *it) {
            if (item.is_string())
                r.capabilities.append(json::qs(item.get_ref<const std::string &>()));
        }
    }
    r.metadata = objectCopy(map, "metadata");
    r.state = objectCopy(map, "state");
    r.healthStatus =
        fromName<ResourceHealthStatus>(textOr(map, "health_status", QStringLiteral("unknown")));
    r.healthSummary = objectCopy(map, "health_summary");
    // One reading of the clock serves both times, so they are equal. The item's own "updated_at"
    // is not used here; the pull reads it separately for the cursor.
    const DateTime now = DateTime::nowUtc();
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

EventModel RuntimeMappers::toEvent(const Json &map)
{
    EventModel e;
    e.id = json::requiredString(map, "id");
    e.resourceId = json::requiredString(map, "resource_id");
    e.contextId = textOr(map, "context_id", QStringLiteral("personal"));
    e.providerId = textOr(map, "provider_id", QString());
    e.type = textOr(map, "type", QStringLiteral("unknown"));
    e.severity = fromName<EventSeverity>(textOr(map, "severity", QStringLiteral("info")));
    e.data = objectCopy(map, "data");
    // An event without a readable time is dated at its mapping, and retention then counts from
    // that moment.
    const std::optional<DateTime> at = timeMember(map, "timestamp");
    e.createdAt = at ? at->toUtc() : DateTime::nowUtc();
    return e;
}

AlertModel RuntimeMappers::toAlert(const Json &map)
{
    AlertModel a;
    a.id = json::requiredString(map, "id");
    a.contextId = textOr(map, "context_id", QStringLiteral("personal"));
    // Absent becomes empty text, which syncAll takes as an alert without a provider and keeps when
    // it removes those of vanished providers.
    a.providerId = textOr(map, "provider_id", QString());
    // Stays optional, unlike the provider above, so that an alert about no resource differs from
    // one with an empty id. The source event and assignee below do the same.
    a.resourceId = json::optionalString(map, "resource_id");
    a.severity = fromName<AlertSeverity>(textOr(map, "severity", QStringLiteral("medium")));
    a.status = fromName<AlertStatus>(textOr(map, "status", QStringLiteral("open")));
    a.title = textOr(map, "title", QStringLiteral("Alert"));
    a.summary = textOr(map, "summary", QString());
    a.sourceEventId = json::optionalString(map, "source_event_id");
    a.assignedTo = json::optionalString(map, "assigned_to");
    // No fallback for these two: an absent time means not acknowledged or not suppressed, and the
    // present time would say otherwise.
    a.acknowledgedAt = timeMember(map, "acknowledged_at");
    a.suppressedUntil = timeMember(map, "suppressed_until");
    a.createdAt = timeMember(map, "created_at").value_or(DateTime::nowUtc());
    a.updatedAt = timeMember(map, "updated_at").value_or(DateTime::nowUtc());
    // History entries that are not objects are dropped and the rest keep their order.
    if (auto it = map.find("history"); it != map.end() && it->is_array()) {
        for (const Json &item : *it) {
            if (item.is_object())
                a.history.append(AlertHistoryEntry::fromJson(item));
        }
    }
    return a;
}

bool ResourceModelRuntime::isOn(const ResourceModel &resource)
{
    if (!resource.state.is_object())
        return false;
    auto it = resource.state.find("on");
    // The kind is tested before get<bool>, which throws on anything else; so "on": 1 and "on":
    // "true" both read as off.
    return it != resource.state.end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> ResourceModelRuntime::primaryToggleAction(const ResourceModel &resource)
{
    // The order of this list is the preference: a resource with both capabilities gets
    // "switch.toggle".
    for (const QString &action : {QStringLiteral("switch.toggle"), QStringLiteral("light.toggle")}) {
        if (resource.capabilities.contains(action))
            return action;
    }
    return std::nullopt;
}

} // namespace kestrune
