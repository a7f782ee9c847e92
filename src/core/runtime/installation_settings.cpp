/*
 * Turns three build-time macros into QStrings, and stops the build if one of them is undefined.
 */
#include "core/runtime/installation_settings.h"

#ifndef KESTRUNE_DEVELOPMENT_TOKEN
#error "KESTRUNE_DEVELOPMENT_TOKEN must come from the build configuration"
#endif
#ifndef KESTRUNE_STRONG_TOKEN_PREFIX
#error "KESTRUNE_STRONG_TOKEN_PREFIX must come from the build configuration"
#endif
#ifndef KESTRUNE_DEFAULT_APPLE_TEAM_ID
#error "KESTRUNE_DEFAULT_APPLE_TEAM_ID must come from the build configuration"
#endif

namespace kestrune::installation {

// sizeof counts the terminating null, so "" gives 1 and fails while a one-character literal gives
// 2 and passes.
static_assert(sizeof(KESTRUNE_DEVELOPMENT_TOKEN) > 1, "the development token must not be empty");
static_assert(sizeof(KESTRUNE_DEFAULT_APPLE_TEAM_ID) > 1, "the default team id must not be empty");

QString developmentToken()
{
    // The macro must expand to a quoted literal, since QStringLiteral builds its data at compile
    // time.
    return QStringLiteral(KESTRUNE_DEVELOPMENT_TOKEN);
}

QString strongTokenPrefix()
{
    return QStringLiteral(KESTRUNE_STRONG_TOKEN_PREFIX);
}

QString defaultAppleTeamId()
{
    return QStringLiteral(KESTRUNE_DEFAULT_APPLE_TEAM_ID);
}

} // namespace kestrune::installation
