#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestrune {

enum class ThemeMode {
    system,
    light,
    dark,
};

/// The stored text: "system", "light" or "dark".
QString name(ThemeMode mode);
/// "light" and "dark" exactly; anything else, absent included, is system.
ThemeMode decodeThemeMode(const std::optional<QString> &text);

/// The active user's theme, stored under "appearance.theme_mode"; system without a user.
/// Rebuilt on every change of user, loading until that user's choice is read.
class ThemeModeNotifier : public AsyncNotifier<ThemeMode>
{
public:
    static const QString settingsKey;

    explicit ThemeModeNotifier(Container &container);

    /// Shows the mode at once, then stores it. A failed store fails the call; the mode stays
    /// shown for the session.
    QCoro::Task<> setThemeMode(ThemeMode mode);
    /// Reads the current user's stored mode.
    QCoro::Task<> load();
    void setSystemDefault() { setValue(ThemeMode::system); }

private:
    Container &m_container;
    bool m_chosen = false;
};

extern const NotifierProvider<ThemeModeNotifier> themeModeProvider;

} // namespace kestrune
