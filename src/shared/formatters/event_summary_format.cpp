/*
 * Builds an event's title from the resource name or a shortened id, and its subtitle from a type
 * label and a payload text. The event type selects state, action or generic payload wording, and
 * the first two fall back to the generic list when the members they look for are absent. Payload
 * members travel as pairs of a key and a pointer into the event's JSON, so the event must outlive
 * these lists. An empty payload text means there is nothing to add to the type label.
 */
#include "shared/formatters/event_summary_format.h"

#include "core/models/event_model.h"
#include "core/models/resource_model.h"
#include "shared/formatters/wording_rules.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace kestrune {

namespace {

const QString kEventSeparator = QStringLiteral(" · ");
const QString kMissing = QStringLiteral("—");

using Entry = std::pair<QString, const Json *>;

QString shortId(const QString &id)
{
    // Up to 12 characters stay whole; a 13-character id becomes its first 8 plus "…".
    if (id.size() > 12)
        return id.left(8) + QChar(0x2026);
    return id;
}

QString typeLabel(const QString &type)
{
    if (type == QLatin1String("state.changed"))
        return QStringLiteral("State changed");
    if (type == QLatin1String("action.executed"))
        return QStringLiteral("Action executed");
    // Underscores become blanks before the split on dots, so just the first letter of each dotted
    // part is raised: "device.low_battery" gives "Device Low battery".
    QString text = type;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList parts;
    for (const QString &part : text.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts << part.left(1).toUpper() + part.mid(1);
    return parts.join(QLatin1Char(' '));
}

QString actionLabel(const QString &action)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("container.start"), QStringLiteral("Started container")},
        {QStringLiteral("container.stop"), QStringLiteral("Stopped container")},
        {QStringLiteral("container.restart"), QStringLiteral("Restarted container")},
        {QStringLiteral("container.kill"), QStringLiteral("Killed container")},
        {QStringLiteral("container.pause"), QStringLiteral("Paused container")},
        {QStringLiteral("container.unpause"), QStringLiteral("Unpaused container")},
        {QStringLiteral("container.status"), QStringLiteral("Refreshed container status")},
        {QStringLiteral("switch.on"), QStringLiteral("Turned on")},
        {QStringLiteral("light.on"), QStringLiteral("Turned on")},
        {QStringLiteral("switch.off"), QStringLiteral("Turned off")},
        {QStringLiteral("light.off"), QStringLiteral("Turned off")},
        {QStringLiteral("switch.toggle"), QStringLiteral("Toggled")},
        {QStringLiteral("light.toggle"), QStringLiteral("Toggled")},
        {QStringLiteral("camera.stream"), QStringLiteral("Refreshed stream")},
        {QStringLiteral("camera.snapshot"), QStringLiteral("Captured snapshot")},
        {QStringLiteral("sensor.read"), QStringLiteral("Read sensor")},
        {QStringLiteral("device.status"), QStringLiteral("Refreshed status")},
    };
    const auto it = labels.constFind(action);
    // An action outside the table is worded from its key.
    return it != labels.constEnd() ? *it : wording::humanizeEventKey(action);
}

QString eventValueText(const Json &value)
{
    if (value.is_null())
        return kMissing;
    if (value.is_number())
        return wording::number(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no");
    return json::textForm(value);
}

const Json *find(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    // The pointer refers into the map and is valid only while the map lives unchanged. A member
    // holding null still gives a non-null pointer, so callers that treat null as absent need
    // isNullOrAbsent.
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::optional<bool> boolMember(const Json &map, const char *key)
{
    // Absent and non-boolean members both give nullopt, which keeps "not reported" apart from
    // false.
    const Json *value = find(map, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

bool isNullOrAbsent(const Json &map, const char *key)
{
    const Json *value = find(map, key);
    return !value || value->is_null();
}

QString nonEmptyText(const Json &map, const char *key)
{
    return wording::textMember(map, key).value_or(QString());
}

// With "on" present, the map is a raw device report: its "online" flag and its raw device
// codes (keys with "_") only repeat what the state wording already says.
std::vector<Entry> displayEntries(const Json &map)
{
    std::vector<Entry> entries;
    if (!map.is_object())
        return entries;
    // The presence of "on" is enough, whatever its value. {"on": true, "online": true, "switch_1":
    // true} keeps just "on", while without "on" the other two would both be kept.
    const bool hasOn = map.contains("on");
    for (const auto &[key, value] : map.items()) {
        const QString name = json::qs(key);
        if (hasOn && (name == QLatin1String("online") || name.contains(QLatin1Char('_'))))
            continue;
        // The address is that of the element inside the map, not of a loop copy, so it stays valid
        // after the loop.
        entries.emplace_back(name, &value);
    }
    return entries;
}

QString entriesText(const std::vector<Entry> &entries)
{
    QStringList parts;
    for (const auto &[key, value] : entries)
        parts << wording::humanizeEventKey(key) + QStringLiteral(": ") + eventValueText(*value);
    return parts.join(kEventSeparator);
}

QString genericPayload(const Json &data)
{
    return entriesText(displayEntries(data));
}

QString onlineWord(bool online)
{
    return online ? QStringLiteral("Online") : QStringLiteral("Offline");
}

QString statePayload(const Json &data, const QString &resourceType)
{
    const std::optional<bool> online = boolMember(data, "online");

    // Parts keep a fixed order: {"status": "exited", "running": false} gives "Status: exited · Not
    // running". When none of the three members is usable, the container continues through the
    // general wording below.
    if (resourceType == QLatin1String("container")) {
        QStringList parts;
        const QString status = nonEmptyText(data, "status");
        if (!status.isEmpty())
            parts << QStringLiteral("Status: ") + status;
        const QString detail = nonEmptyText(data, "detail");
        if (!detail.isEmpty())
            parts << detail;
        if (const auto running = boolMember(data, "running"))
            parts << (*running ? QStringLiteral("Running") : QStringLiteral("Not running"));
        if (!parts.isEmpty())
            return parts.join(kEventSeparator);
    }

    // For a camera the online flag replaces the rest of the payload; without a boolean flag it is
    // worded like other resources.
    if (resourceType == QLatin1String("camera") && online)
        return onlineWord(*online);

    if (const auto on = boolMember(data, "on")) {
        const QString word = *on ? QStringLiteral("On") : QStringLiteral("Off");
        // Comparing the optional with false is true just for a reported false; a missing flag adds
        // nothing.
        return online == false ? word + QStringLiteral(" · offline") : word;
    }

    // A null reading counts as absent, so two nulls do not produce a line of dashes.
    if (isNullOrAbsent(data, "temperature") && isNullOrAbsent(data, "humidity")) {
        // The count includes "online" itself. {"online": true, "mode": "eco"} reads "Online", but
        // with a third member such as "level" all three are listed.
        if (online && displayEntries(data).size() <= 2)
            return onlineWord(*online);
        return genericPayload(data);
    }

    // At least one reading is present here. The other shows as a dash whether it is absent or
    // null, since eventValueText words null the same way.
    const Json *temperature = find(data, "temperature");
    const Json *humidity = find(data, "humidity");
    return QStringLiteral("Temperature ") +
           (temperature ? eventValueText(*temperature) : kMissing) +
           QStringLiteral("° · Humidity ") + (humidity ? eventValueText(*humidity) : kMissing) +
           QLatin1Char('%');
}

QString actionPayload(const Json &data)
{
    const QString action = nonEmptyText(data, "action");
    if (action.isEmpty())
        return genericPayload(data);
    const QString label = actionLabel(action);

    const Json *params = find(data, "params");
    // Non-empty parameters take precedence over the result; an empty object lets the result be
    // shown instead.
    if (params && params->is_object() && !params->empty()) {
        // Parameters are what the user asked for: every one is shown.
        std::vector<Entry> entries;
        // Filled directly rather than through displayEntries, which would drop "color_temp" from
        // {"on": true, "color_temp": 300}.
        for (const auto &[key, value] : params->items())
            entries.emplace_back(json::qs(key), &value);
        return label + QStringLiteral(" (") + entriesText(entries) + QLatin1Char(')');
    }

    const Json *result = find(data, "result");
    if (result && result->is_object() && !result->empty()) {
        // Unlike the parameters, the result is a device report and goes through the displayEntries
        // filter.
        const QString text = genericPayload(*result);
        if (!text.isEmpty())
            return label + kEventSeparator + text;
    }
    return label;
}

QString payloadText(const EventModel &event, const ResourceModel *resource)
{
    // Data that is empty or not an object yields no text, so the subtitle is the type label alone.
    if (!event.data.is_object() || event.data.empty())
        return {};
    if (event.type == QLatin1String("state.changed"))
        return statePayload(event.data, resource ? resource->type : QString());
    if (event.type == QLatin1String("action.executed"))
        return actionPayload(event.data);
    return genericPayload(event.data);
}

} // namespace

QString EventSummaryFormat::title(const EventModel &event, const ResourceModel *resource)
{
    if (resource) {
        const QString name = resource->name.trimmed();
        // A name made only of blanks counts as missing, and the title falls back to the id.
        if (!name.isEmpty())
            return name;
    }
    return shortId(event.resourceId);
}

QString EventSummaryFormat::subtitle(const EventModel &event, const ResourceModel *resource)
{
    const QString label = typeLabel(event.type);
    const QString payload = payloadText(event, resource);
    if (payload.isEmpty())
        return label;
    return label + kEventSeparator + payload;
}

} // namespace kestrune
