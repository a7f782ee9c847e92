#pragma once

#include <QString>

#include <optional>

#include "core/common/date_time.h"
#include "core/models/enums.h"

namespace kestrune {

/// One configured provider (a connector instance of the daemon).
struct ProviderModel
{
    QString id;
    QString name;
    QString type;
    ProviderStatus status = ProviderStatus::unconfigured;
    DateTime createdAt;
    DateTime updatedAt;
    /// Id of the daemon plugin behind the provider; empty when none.
    QString pluginId;
    std::optional<DateTime> lastSync;

    bool operator==(const ProviderModel &) const = default;
};

} // namespace kestrune
