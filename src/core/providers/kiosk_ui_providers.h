#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "core/session/user_session.h"

#include <memory>

namespace kestrune {

/// The configuration preview flag of a kiosk session: false hides configuration, true shows
/// it read-only. It falls back to false whenever the session leaves kiosk, so every new kiosk
/// session starts hidden.
class KioskShowDisabledNotifier : public StateNotifier<bool>
{
public:
    KioskShowDisabledNotifier()
        : StateNotifier(false)
    {}

    bool showDisabled()
    {
        setState(true);
        return true;
    }
    bool hideDisabled()
    {
        setState(false);
        return false;
    }
    /// Called with every new session.
    void sessionChanged(const UserSession &session)
    {
        if (session.state != UserSessionState::kiosk && state())
            setState(false);
    }
};

inline const NotifierProvider<KioskShowDisabledNotifier> kioskShowDisabledProvider{
    "kioskShowDisabledProvider", [](Ref &ref) {
        auto notifier = std::make_shared<KioskShowDisabledNotifier>();
        std::weak_ptr<KioskShowDisabledNotifier> weak = notifier;
        ref.listen(userSessionProvider, [weak](const UserSession &session) {
            if (auto n = weak.lock())
                n->sessionChanged(session);
        });
        return notifier;
    }};

/// Whether the session is a kiosk session; rebuilt only when that answer changes.
inline const Provider<bool> isKioskSessionProvider{
    "isKioskSessionProvider", [](Ref &ref) {
        return ref.select(userSessionProvider, [](const UserSession &session) {
            return session.state == UserSessionState::kiosk;
        });
    }};

/// Kiosk session without preview: the settings destination and the profile menu are hidden.
inline const Provider<bool> kioskConfigurationHiddenProvider{
    "kioskConfigurationHiddenProvider", [](Ref &ref) {
        const bool kiosk = ref.watch(isKioskSessionProvider);
        const bool preview = ref.watch(kioskShowDisabledProvider);
        return kiosk && !preview;
    }};

/// Kiosk session with preview: configuration is shown read-only.
inline const Provider<bool> kioskConfigurationReadOnlyProvider{
    "kioskConfigurationReadOnlyProvider", [](Ref &ref) {
        const bool kiosk = ref.watch(isKioskSessionProvider);
        const bool preview = ref.watch(kioskShowDisabledProvider);
        return kiosk && preview;
    }};

/// For a screen: whether settings may be navigated to.
inline bool kioskSettingsNavigationEnabled(Ref &ref)
{
    return !ref.watch(kioskConfigurationHiddenProvider);
}

} // namespace kestrune
