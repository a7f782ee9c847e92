#pragma once

#include "app/kestrune_app.h"

namespace kestrune {

class Container;
class SystemTheme;

/// The root's services over the real container entries: the session and the kiosk preview
/// for the redirect, sign-out, the preview switch and the bootstrap's steps.
KestruneApp::Services containerServices(Container &container);

/// Keeps the router and the shell up to date with the container: refreshes the router on
/// every session change and every change of the preview flag, and feeds the shell's inputs
/// and the theme. Subscriptions end with the returned object.
std::shared_ptr<void> bindContainer(Container &container, KestruneApp &app, SystemTheme *theme);

} // namespace kestrune
