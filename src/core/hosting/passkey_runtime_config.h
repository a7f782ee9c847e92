#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

/// Settings of the passkey association that the hosted daemon serves.
class PasskeyRuntimeConfig
{
public:
    /// Looks up an environment variable; none when it is not set.
    using EnvironmentLookup = std::function<std::optional<QString>(const QString &)>;

    /// "KESTRUNE_APPLE_TEAM_ID" of the program's environment, trimmed; none when unset or
    /// blank.
    static QCoro::Task<std::optional<QString>>
    resolveAppleTeamId(EnvironmentLookup environment = {});
};

} // namespace kestrune
