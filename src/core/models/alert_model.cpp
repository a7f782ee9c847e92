#include "core/models/alert_model.h"

namespace kestrune {

AlertHistoryEntry AlertHistoryEntry::fromJson(const Json &json)
{
    AlertHistoryEntry entry;
    entry.id = json::optionalString(json, "id").value_or(QString());
    entry.action = json::optionalString(json, "action").value_or(QString());
    entry.actorId = json::optionalString(json, "actor_id");
    entry.payload = json::objectOrEmpty(json, "payload");
    const std::optional<QString> createdAt = json::optionalString(json, "created_at");
    std::optional<DateTime> parsed = createdAt ? DateTime::tryParse(*createdAt) : std::nullopt;
    entry.createdAt = parsed ? *parsed : DateTime::nowUtc();
    return entry;
}

} // namespace kestrune
