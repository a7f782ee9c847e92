/*
 * Reads one setting from the injected lookup, or from the process environment when the lookup is
 * empty, and turns an unset and a blank value alike into none.
 */
#include "core/hosting/passkey_runtime_config.h"

#include "core/platform/process_env.h"

namespace kestrune {

QCoro::Task<std::optional<QString>>
PasskeyRuntimeConfig::resolveAppleTeamId(EnvironmentLookup environment)
{
    const std::optional<QString> value =
        environment ? environment(QStringLiteral("KESTRUNE_APPLE_TEAM_ID"))
                    : ProcessEnv::get(QStringLiteral("KESTRUNE_APPLE_TEAM_ID"));
    if (!value || value->trimmed().isEmpty())
        co_return std::nullopt;
    const QString trimmed = value->trimmed();
    co_return trimmed;
}

} // namespace kestrune
