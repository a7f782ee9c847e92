/*
 * Translates between stored rows and the models the program works with, in both directions.
 * Enumerations travel as their names and nested data as JSON text, so each to/from pair has to
 * agree on the same columns and spellings. Reading is the tolerant side: JSON that is not an
 * object becomes an empty one, and an alert history that cannot be read becomes an empty list.
 * Nothing here touches the database; callers fetch the rows and store the records.
 */
#include "core/database/model_mappers.h"

namespace kestrune {

// Capabilities are not part of the resource row, so the caller supplies them; fromResource
// likewise leaves them out, and storing a model's capabilities takes a separate write.
ResourceModel ModelMappers::toResource(const db::Resource &row, QStringList capabilities)
{
    ResourceModel model;
    model.id = row.id;
    model.providerId = row.providerId;
    model.externalId = row.externalId;
    model.contextId = row.contextId;
    model.name = row.name;
    model.type = row.resourceType;
    model.category = fromName<ResourceCategory>(row.category);
    model.capabilities = std::move(capabilities);
    model.metadata = decodeMetadata(row.metadataJson);
    model.state = decodeMetadata(row.stateJson);
    // Older daemons kept the state inside the metadata.
    if (model.state.empty()) {
        // With state "{}" and metadata {"state":{"on":true}}, the model's state becomes
        // {"on":true}. The metadata keeps its own copy, and fromResource then writes the lifted
        // value to the state column as well. A "state" that is not an object is ignored, leaving
        // the state empty.
        const auto state = model.metadata.find("state");
        if (state != model.metadata.end() && state->is_object())
            model.state = *state;
    }
    model.healthStatus = fromName<ResourceHealthStatus>(row.healthStatus);
    model.healthSummary = decodeMetadata(row.healthSummaryJson);
    model.createdAt = row.createdAt;
    model.updatedAt = row.updatedAt;
    return model;
}

ProviderModel ModelMappers::toProvider(const db::Provider &row)
{
    ProviderModel model;
    model.id = row.id;
    model.name = row.name;
    model.type = row.type;
    model.status = fromName<ProviderStatus>(row.status);
    model.createdAt = row.createdAt;
    model.updatedAt = row.updatedAt;
    model.pluginId = row.pluginId;
    model.lastSync = row.lastSync;
    return model;
}

EventModel ModelMappers::toEvent(const db::Event &row)
{
    EventModel model;
    model.id = row.id;
    model.contextId = row.contextId;
    model.providerId = row.providerId;
    model.resourceId = row.resourceId;
    model.type = row.eventType;
    model.severity = fromName<EventSeverity>(row.severity);
    model.data = decodeMetadata(row.payloadJson);
    model.createdAt = row.createdAt;
    return model;
}

// The history goes through historyFromJson rather than decodeMetadata, because it is an array and
// because damaged history text should cost only the history, not the whole alert.
AlertModel ModelMappers::toAlert(const db::Alert &row)
{
    AlertModel model;
    model.id = row.id;
    model.contextId = row.contextId;
    model.providerId = row.providerId;
    model.resourceId = row.resourceId;
    model.severity = fromName<AlertSeverity>(row.severity);
    model.status = fromName<AlertStatus>(row.status);
    model.title = row.title;
    model.summary = row.summary;
    model.sourceEventId = row.sourceEventId;
    model.assignedTo = row.assignedTo;
    model.acknowledgedAt = row.acknowledgedAt;
    model.suppressedUntil = row.suppressedUntil;
    model.history = historyFromJson(row.historyJson);
    model.createdAt = row.createdAt;
    model.updatedAt = row.updatedAt;
    return model;
}

AreaModel ModelMappers::toArea(const db::Area &row)
{
    return AreaModel{row.id, row.name, row.description};
}

FavoriteModel ModelMappers::toFavorite(const db::Favorite &row)
{
    // Filled by position: the sort order comes before the context id, unlike in fromFavorite, so a
    // change in the model's member order has to be followed here.
    return FavoriteModel{row.resourceId, row.sortOrder, row.contextId};
}

SceneModel ModelMappers::toScene(const db::Scene &row)
{
    SceneModel model;
    model.id = row.id;
    model.contextId = row.contextId;
    model.name = row.name;
    model.description = row.description;
    model.areaId = row.areaId;
    model.steps = SceneModel::stepsFromJson(row.stepsJson);
    model.createdAt = row.createdAt;
    model.updatedAt = row.updatedAt;
    return model;
}

// Callers can look up keys without checking the type first: "[1,2]", "5" and "null" all give {}.
Json ModelMappers::decodeMetadata(const QString &text)
{
    Json value = json::parse(text);
    return value.is_object() ? value : Json::object();
}

// The enumeration names written here are what toResource later passes to fromName, so renaming a
// value affects rows already stored.
db::ResourcesCompanion ModelMappers::fromResource(const ResourceModel &model)
{
    db::ResourcesCompanion record;
    record.id = model.id;
    record.providerId = model.providerId;
    record.externalId = model.externalId;
    record.contextId = model.contextId;
    record.name = model.name;
    record.resourceType = model.type;
    record.category = name(model.category);
    record.metadataJson = json::compact(model.metadata);
    record.stateJson = json::compact(model.state);
    record.healthStatus = name(model.healthStatus);
    record.healthSummaryJson = json::compact(model.healthSummary);
    record.createdAt = model.createdAt;
    record.updatedAt = model.updatedAt;
    return record;
}

db::ProvidersCompanion ModelMappers::fromProvider(const ProviderModel &model)
{
    db::ProvidersCompanion record;
    record.id = model.id;
    record.pluginId = model.pluginId;
    record.name = model.name;
    record.type = model.type;
    record.status = name(model.status);
    record.lastSync = model.lastSync;
    record.createdAt = model.createdAt;
    record.updatedAt = model.updatedAt;
    return record;
}

db::EventsCompanion ModelMappers::fromEvent(const EventModel &model)
{
    db::EventsCompanion record;
    record.id = model.id;
    record.contextId = model.contextId;
    record.providerId = model.providerId;
    record.resourceId = model.resourceId;
    record.eventType = model.type;
    record.severity = name(model.severity);
    record.payloadJson = json::compact(model.data);
    record.createdAt = model.createdAt;
    return record;
}

// An alert whose stored history was unreadable arrives with an empty list, so a record made from
// that model carries an empty array in place of the old text.
db::AlertsCompanion ModelMappers::fromAlert(const AlertModel &model)
{
    db::AlertsCompanion record;
    record.id = model.id;
    record.contextId = model.contextId;
    record.providerId = model.providerId;
    record.resourceId = model.resourceId;
    record.severity = name(model.severity);
    record.status = name(model.status);
    record.title = model.title;
    record.summary = model.summary;
    record.sourceEventId = model.sourceEventId;
    record.assignedTo = model.assignedTo;
    record.acknowledgedAt = model.acknowledgedAt;
    record.suppressedUntil = model.suppressedUntil;
    record.historyJson = json::compact(historyToJson(model.history));
    record.createdAt = model.createdAt;
    record.updatedAt = model.updatedAt;
    return record;
}

db::AreasCompanion ModelMappers::fromArea(const AreaModel &model)
{
    db::AreasCompanion record;
    record.id = model.id;
    record.name = model.name;
    record.description = model.description;
    return record;
}

db::FavoritesCompanion ModelMappers::fromFavorite(const FavoriteModel &model)
{
    db::FavoritesCompanion record;
    record.resourceId = model.resourceId;
    record.contextId = model.contextId;
    record.sortOrder = model.sortOrder;
    return record;
}

// The steps are serialised by the model itself, the counterpart of the stepsFromJson call in
// toScene, so their format is defined there and not in this class.
db::ScenesCompanion ModelMappers::fromScene(const SceneModel &model)
{
    db::ScenesCompanion record;
    record.id = model.id;
    record.contextId = model.contextId;
    record.name = model.name;
    record.description = model.description;
    record.areaId = model.areaId;
    record.stepsJson = model.stepsJson();
    record.createdAt = model.createdAt;
    record.updatedAt = model.updatedAt;
    return record;
}

// Text that does not parse, or parses to something other than an array, gives an empty list. Items
// that are not objects are skipped: [1, {...}] yields one entry when the object is valid.
QList<AlertHistoryEntry> ModelMappers::historyFromJson(const QString &text)
{
    const std::optional<Json> value = json::tryParse(text.toUtf8());
    if (!value || !value->is_array())
        return {};
    QList<AlertHistoryEntry> history;
    try {
        for (const Json &item : *value) {
            if (item.is_object())
                history.append(AlertHistoryEntry::fromJson(item));
        }
    } catch (...) {
        // All or nothing once an object fails to convert: if the second of three throws, the
        // first, already appended, is dropped too, so a partial history is not shown as if it were
        // complete.
        return {};
    }
    return history;
}

// Writes the array that historyFromJson reads, in the same order as the list; an empty history
// gives an empty array, not null.
Json ModelMappers::historyToJson(const QList<AlertHistoryEntry> &history)
{
    Json array = Json::array();
    for (const AlertHistoryEntry &entry : history) {
        Json object = Json::object();
        object["id"] = entry.id.toStdString();
        object["action"] = entry.action.toStdString();
        // Without an actor the key is left out rather than written as null.
        if (entry.actorId)
            object["actor_id"] = entry.actorId->toStdString();
        object["payload"] = entry.payload;
        // Converted to UTC first, so 14:00 at +02:00 is stored as 12:00 UTC and the text does not
        // depend on the zone the entry was made in.
        object["created_at"] = entry.createdAt.toUtc().toIso8601String().toStdString();
        array.push_back(std::move(object));
    }
    return array;
}

} // namespace kestrune
