#pragma once

#include <QString>

#include <exception>

namespace kestrune {

/// The one text the sign-in, account-creation and settings pages show for a failure of an
/// account, kiosk or passkey operation. Wrappers (a failed container entry, a nested
/// exception) are unwrapped to the error they carry.
QString formatAuthError(std::exception_ptr error);

} // namespace kestrune
