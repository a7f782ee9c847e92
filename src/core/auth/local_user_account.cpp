/*
 * Converts a local account to and from its JSON entry, with the creation time normalised to UTC in
 * both directions. Both directions handle the same six keys, so other keys in an entry do not
 * survive a read and write.
 */
#include "core/auth/local_user_account.h"

#include "core/common/errors.h"

namespace kestrune {

LocalUserAccount LocalUserAccount::fromJson(const Json &json)
{
    LocalUserAccount account;
    account.id = json::requiredString(json, "id");
    account.username = json::requiredString(json, "username");
    account.displayName = json::requiredString(json, "display_name");
    // A stamp with an offset is shifted, so "2024-01-02T05:04:05+02:00" is held as 03:04:05 UTC.
    account.createdAt = DateTime::parse(json::requiredString(json, "created_at")).toUtc();
    account.imagePath = json::optionalString(json, "image_path");
    // An entry without the flag reads as switched off.
    account.biometricsEnabled = json::optionalBool(json, "biometrics_enabled").value_or(false);
    return account;
}

Json LocalUserAccount::toJson() const
{
    Json json = Json::object();
    json["id"] = json::ss(id);
    json["username"] = json::ss(username);
    json["display_name"] = json::ss(displayName);
    json["created_at"] = json::ss(utcStamp(createdAt));
    // Written as null when absent, so the key is present in each entry.
    json["image_path"] = imagePath ? Json(json::ss(*imagePath)) : Json(nullptr);
    json["biometrics_enabled"] = biometricsEnabled;
    return json;
}

LocalUserAccount LocalUserAccount::withBiometricsEnabled(bool enabled) const
{
    LocalUserAccount copy = *this;
    copy.biometricsEnabled = enabled;
    return copy;
}

QString utcStamp(const DateTime &at)
{
    return at.toUtc().toIso8601String();
}

} // namespace kestrune
