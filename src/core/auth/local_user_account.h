#pragma once

#include "core/common/date_time.h"
#include "core/common/json.h"

#include <QString>

#include <optional>

namespace kestrune {

/// One local account of the console; its id is the one the daemon gave it at registration.
struct LocalUserAccount
{
    QString id;
    QString username;
    QString displayName;
    /// Held in UTC.
    DateTime createdAt;
    std::optional<QString> imagePath;
    bool biometricsEnabled = false;

    /// Reads the six keys of users.json. A missing required key or a key of another type
    /// throws TypeError; an unparsable "created_at" (no zone = local time) throws
    /// FormatException.
    static LocalUserAccount fromJson(const Json &json);
    /// The six keys in file order; "created_at" as a UTC stamp, "image_path" null when absent.
    Json toJson() const;
    /// A copy with only the biometrics flag replaced.
    LocalUserAccount withBiometricsEnabled(bool enabled) const;

    bool operator==(const LocalUserAccount &) const = default;
};

/// The UTC stamp of users.json and the session unlock key: "2024-01-02T03:04:05.123Z", with
/// three more digits of microseconds only when they are not zero.
QString utcStamp(const DateTime &at);

} // namespace kestrune
