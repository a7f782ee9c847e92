#pragma once

#include <QString>

/// Built-in values of one installation. They come from the build's configuration (CMake cache
/// variables of the same names), so a deployment changes them in one place.
namespace kestrune::installation {

/// The hosted daemon's bearer token while server mode is off, the last fallback bearer of the
/// account and kiosk registrations, and the daemon token of a migrated owner account.
QString developmentToken();

/// The fixed start of every generated server-mode bootstrap token.
QString strongTokenPrefix();

/// The Apple developer team identifier given to the daemon when the environment names none.
QString defaultAppleTeamId();

} // namespace kestrune::installation
